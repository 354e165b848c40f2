#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QUuid>
#include <optional>
#include <unordered_map>
#include <vector>

#include "App/Help/HelplineHint.h"

namespace brevant {

// Collects every hint on offer, knows the pointer and publishes the one hint that wins: the
// deepest registration, then the higher rank (a region beats a frame, a smaller frame a larger
// one), then the later placement. Frames and the pointer share one coordinate space (DIP of the
// main window's content). Main thread only.
class HelplineController : public QObject {
    Q_OBJECT
public:
    // Depths: hinted widgets nest from 0, a cover sits above everything outside it.
    static constexpr int coverDepth = 10000;
    static constexpr int timelineStripDepth = -1;
    static constexpr int laneEditorDepth = -2;

    explicit HelplineController(QObject* parent = nullptr);

    const std::optional<HelplineHint>& hint() const { return hint_; }

    void enter(const HelplineHint& hint, const QUuid& token, int depth);
    void exit(const QUuid& token);
    void place(const std::optional<HelplineHint>& hint, const QUuid& token, int depth, const QRectF& frame,
               bool covers);
    void remove(const QUuid& token);
    // Forgets the regions and the pointer and blanks the hint; placed frames stay registered.
    void clearAll();

    const std::optional<QPointF>& pointer() const { return pointer_; }
    void setPointer(const std::optional<QPointF>& point);

    // Left and top edges inside, right and bottom edges outside.
    static bool contains(const QRectF& frame, const QPointF& point);

    int orderCounter() const { return nextOrder_; }
    std::size_t regionCount() const { return regions_.size(); }
    std::size_t placedCount() const { return placed_.size(); }

signals:
    void hintChanged();

private:
    struct Region {
        QUuid token;
        int depth;
        HelplineHint hint;
    };
    struct Placed {
        QRectF frame;
        int depth;
        std::optional<HelplineHint> hint;
        int order;
    };
    struct TokenHash {
        std::size_t operator()(const QUuid& token) const noexcept { return qHash(token); }
    };

    void publishTop();

    std::optional<HelplineHint> hint_;
    std::vector<Region> regions_;
    std::unordered_map<QUuid, Placed, TokenHash> placed_;
    int nextOrder_ = 0;
    std::optional<QPointF> pointer_;
};

} // namespace brevant
