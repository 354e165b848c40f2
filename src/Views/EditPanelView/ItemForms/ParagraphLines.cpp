#include "Views/EditPanelView/ItemForms/ParagraphLines.h"

#include <QTextLayout>
#include <algorithm>

namespace brevant {

namespace {

// Characters a line break reads around itself (pairs, runs of spaces, numbers), with room to spare:
// a break this far from the end of a stretch is where the whole paragraph breaks.
constexpr int breakContext = 32;

// Characters laid out in one go after an edit, where the new lines most often meet the old ones
// within a few lines; each further stretch twice as long, up to the longest.
constexpr int firstStretch = 512;
constexpr int longestStretch = 4096;

// Runs of old lines kept across edits not laid out again since: older ones are dropped, which
// costs only the work of laying them out anew.
constexpr std::size_t keptRuns = 4;

} // namespace

ParagraphLines::ParagraphLines(const QFont& font, const QTextOption& option, qreal width)
    : font_(font), option_(option), width_(width), stretch_(longestStretch)
{}

void ParagraphLines::reset()
{
    starts_.assign(1, 0);
    runs_.clear();
    complete_ = false;
    stretch_ = longestStretch;
}

void ParagraphLines::edit(int from, int removed, int added)
{
    const int delta = added - removed;
    // A line's break reads at most about a line past its start: two lines before the edit, the
    // breaks are as they were.
    const auto holding = std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin() - 1;
    const std::size_t restart = holding >= 2 ? std::size_t(holding - 2) : 0;
    // Old lines starting past the edit and the context of their breaks lay out as they did, moved.
    const int untouched = from + removed + breakContext;
    const auto moved = [&](std::vector<int>::const_iterator begin, std::vector<int>::const_iterator end,
                           bool complete) {
        Run run;
        run.complete = complete;
        for (auto s = std::lower_bound(begin, end, untouched); s != end; ++s)
            run.starts.push_back(*s + delta);
        return run;
    };
    std::vector<Run> runs;
    Run ahead = moved(starts_.begin() + std::ptrdiff_t(restart) + 1, starts_.end(), complete_);
    if (!ahead.starts.empty())
        runs.push_back(std::move(ahead));
    for (const Run& run : runs_) {
        if (runs.size() >= keptRuns)
            break;
        Run kept = moved(run.starts.begin() + std::ptrdiff_t(run.next), run.starts.end(), run.complete);
        if (!kept.starts.empty())
            runs.push_back(std::move(kept));
    }
    runs_ = std::move(runs);
    starts_.resize(restart + 1);
    complete_ = false;
    stretch_ = firstStretch;
}

bool ParagraphLines::rejoined(int start)
{
    for (auto run = runs_.begin(); run != runs_.end(); ++run) {
        while (run->next < run->starts.size() && run->starts[run->next] < start)
            ++run->next;
        if (run->next < run->starts.size() && run->starts[run->next] == start) {
            starts_.insert(starts_.end(), run->starts.begin() + std::ptrdiff_t(run->next), run->starts.end());
            complete_ = run->complete;
            runs_.erase(runs_.begin(), run + 1);
            return true;
        }
    }
    return false;
}

void ParagraphLines::layOutMore(QStringView text)
{
    const int start = starts_.back();
    const int remaining = int(text.size()) - start;
    QTextOption option = option_;
    // A stretch takes the direction of the whole paragraph, not of its own first letters.
    if (option.textDirection() == Qt::LayoutDirectionAuto)
        option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    const int first = std::min(remaining, stretch_);
    stretch_ = std::min(stretch_ * 2, longestStretch);
    // A stretch too short to hold a line it can trust is laid out again twice as long.
    for (int length = first;; length = std::min(remaining, length * 2)) {
        const bool toEnd = length == remaining;
        QTextLayout layout(text.sliced(start, length).toString(), font_);
        layout.setTextOption(option);
        std::vector<int> lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width_);
            lines.push_back(line.textStart());
        }
        layout.endLayout();
        laidOut_ += length;
        // Short of the end, a break counts when the line after it also ends well inside the stretch:
        // the text cut off could not have changed it.
        std::size_t trusted = lines.size();
        if (!toEnd) {
            trusted = 1;
            while (trusted + 1 < lines.size() && lines[trusted + 1] <= length - breakContext)
                ++trusted;
        }
        if (trusted <= 1 && !toEnd)
            continue;
        for (std::size_t i = 1; i < trusted; ++i) {
            if (rejoined(start + lines[i]))
                return;
            starts_.push_back(start + lines[i]);
        }
        if (toEnd) {
            complete_ = true;
            runs_.clear();
        }
        return;
    }
}

int ParagraphLines::lineStart(QStringView text, int line)
{
    while (std::size_t(line) >= starts_.size() && !complete_)
        layOutMore(text);
    return std::size_t(line) < starts_.size() ? starts_[std::size_t(line)] : -1;
}

int ParagraphLines::lineAt(QStringView text, int position)
{
    while (!complete_ && starts_.back() <= position)
        layOutMore(text);
    return int(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
}

int ParagraphLines::lineCount(QStringView text)
{
    while (!complete_)
        layOutMore(text);
    return int(starts_.size());
}

int ParagraphLines::estimatedLineCount() const
{
    std::size_t lines = starts_.size();
    if (!complete_) {
        for (const Run& run : runs_)
            lines += std::size_t(
                run.starts.end()
                - std::upper_bound(run.starts.begin() + std::ptrdiff_t(run.next), run.starts.end(), starts_.back()));
    }
    return int(lines);
}

} // namespace brevant
