/*
 * Chooses the hint to show from two sources: regions reported by enter and exit, and frames
 * registered by place and tested against the pointer. Changes that may alter the winner go through
 * publishTop, which rebuilds the choice from scratch and emits hintChanged only when the value
 * differs. clearAll instead resets the hint itself.
 */
#include "App/Help/HelplineController.h"

#include <algorithm>

namespace brevant {

namespace {

// One of the two pointers is set, the other null. They point into regions_ and placed_, so a
// candidate must not outlive one publishTop pass.
struct Candidate {
    int depth;
    double rank;
    int order;
    const HelplineHint* region;
    const std::optional<HelplineHint>* placed;
};

bool beats(const Candidate& candidate, const Candidate& best)
{
    if (candidate.depth != best.depth)
        return candidate.depth > best.depth;
    if (candidate.rank != best.rank)
        return candidate.rank > best.rank;
    return candidate.order > best.order;
}

bool emptyFrame(const QRectF& frame)
{
    // The negated comparisons also reject NaN sizes.
    return frame.isNull() || !(frame.width() > 0) || !(frame.height() > 0);
}

} // namespace

HelplineController::HelplineController(QObject* parent) : QObject(parent)
{}

bool HelplineController::contains(const QRectF& frame, const QPointF& point)
{
    // QRectF::contains counts the right and bottom edges as inside; two touching frames must not
    // both hold the pointer.
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
           && point.y() < frame.bottom();
}

void HelplineController::enter(const HelplineHint& hint, const QUuid& token, int depth)
{
    const auto found =
        std::find_if(regions_.begin(), regions_.end(), [&](const Region& r) { return r.token == token; });
    if (found != regions_.end()) {
        if (found->hint == hint)
            return;
        found->hint = hint;
        publishTop();
        return;
    }
    // One region is kept per depth: entering a neighbour before the old one has exited replaces
    // it, and the late exit then finds nothing to erase.
    std::erase_if(regions_, [depth](const Region& r) { return r.depth == depth; });
    regions_.push_back({token, depth, hint});
    publishTop();
}

void HelplineController::exit(const QUuid& token)
{
    const auto found =
        std::find_if(regions_.begin(), regions_.end(), [&](const Region& r) { return r.token == token; });
    if (found == regions_.end())
        return;
    regions_.erase(found);
    publishTop();
}

void HelplineController::place(const std::optional<HelplineHint>& hint, const QUuid& token, int depth,
                               const QRectF& frame, bool covers)
{
    // A cover without a hint is kept, because it has to blank whatever lies beneath it.
    if ((!hint && !covers) || emptyFrame(frame)) {
        remove(token);
        return;
    }
    std::optional<QRectF> oldFrame;
    int order = 0;
    if (const auto it = placed_.find(token); it != placed_.end()) {
        const Placed& old = it->second;
        if (old.frame == frame && old.depth == depth && old.hint == hint)
            return;
        oldFrame = old.frame;
        // Keeping the old order stops a moved frame from jumping ahead of its equals.
        order = old.order;
    } else {
        order = nextOrder_++;
    }
    placed_[token] = Placed{frame, depth, hint, order};
    // The old frame counts too: one that moved away from the pointer must give up its hint.
    if (pointer_ && (contains(frame, *pointer_) || (oldFrame && contains(*oldFrame, *pointer_))))
        publishTop();
}

void HelplineController::remove(const QUuid& token)
{
    const auto it = placed_.find(token);
    if (it == placed_.end())
        return;
    // Copied first, since erasing destroys the record.
    const QRectF frame = it->second.frame;
    placed_.erase(it);
    if (pointer_ && contains(frame, *pointer_))
        publishTop();
}

void HelplineController::clearAll()
{
    regions_.clear();
    pointer_.reset();
    if (hint_) {
        hint_.reset();
        emit hintChanged();
    }
}

void HelplineController::setPointer(const std::optional<QPointF>& point)
{
    if (point == pointer_)
        return;
    pointer_ = point;
    publishTop();
}

void HelplineController::publishTop()
{
    std::optional<Candidate> best;
    const auto consider = [&best](const Candidate& candidate) {
        if (!best || beats(candidate, *best))
            best = candidate;
    };
    for (std::size_t i = 0; i < regions_.size(); ++i)
        consider({regions_[i].depth, double(i), 0, &regions_[i].hint, nullptr});
    if (pointer_) {
        for (const auto& [token, record] : placed_) {
            // Region ranks start at 0 and frame ranks lie below -1: at equal depth a 10 by 20
            // frame gets -201, a 5 by 4 frame gets -21 and wins, and a region beats both.
            if (contains(record.frame, *pointer_))
                consider({record.depth, -1.0 - record.frame.width() * record.frame.height(), record.order, nullptr,
                          &record.hint});
        }
    }
    std::optional<HelplineHint> next;
    if (best && best->region)
        next = *best->region;
    else if (best && best->placed)
        next = *best->placed; // a cover without a hint leaves it absent
    if (next == hint_)
        return;
    hint_ = std::move(next);
    emit hintChanged();
}

} // namespace brevant
