#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

#include "App/Help/HelplineHint.h"

class QWidget;
class QWindow;

namespace brevant {

class HelplineController;

// Hints on widgets: a hinted widget carries its hint, set only through setHint, and offers it for
// its visible frame; a cover hides every hint beneath it, also without a hint of its own; a fixed
// depth places it below every nested hint.
namespace Helpline {

// The one writer of a widget's hint: the strip shows it while the pointer is over the widget.
void setHint(QWidget* widget, const HelplineHint& hint);
// Keeps the widget hinted but offering none while empty.
void setHint(QWidget* widget, const std::optional<HelplineHint>& hint);
// The fixed hint of that name (`HelplineText`); hinted but offering none for a name the hints
// file does not hold.
void setNamedHint(QWidget* widget, const QString& name);
// The widget no longer offers a hint nor takes part.
void clearHint(QWidget* widget);
void setCover(QWidget* widget, const std::optional<HelplineHint>& hint);
// The hint the widget offers; none when it offers none (or is not hinted at all).
std::optional<HelplineHint> hintOf(const QWidget* widget);
// The hint of the widget or of the nearest widget around it in its window that carries one; none
// when that one offers none, or no widget up to the window carries one.
std::optional<HelplineHint> hintAround(const QWidget* widget);
// Whether the widget takes part: it carries a hint (even an empty one) or covers.
bool isHinted(const QWidget* widget);
bool isCover(const QWidget* widget);
// A view that names the hint of what lies under the pointer itself (a timeline strip, the
// waveform, the lane rows) registers at a fixed depth below every nested hint, so that any hinted
// widget under the pointer outranks it; hinted widgets inside it still count from 0.
void setDepth(QWidget* widget, int depth);
std::optional<int> fixedDepth(const QWidget* widget);
// The palette colour a hint's tint names; none for an unknown name.
std::optional<QColor> tintColour(const QString& name);

} // namespace Helpline

// Keeps the hinted widgets of one window registered with the controller and follows the pointer
// over that window. Geometry changes anywhere in the window schedule one coalesced pass over all
// frames (a scroll moves only an ancestor of the hinted widgets). The pointer is read from the
// window's QWindow before any widget sees it, so no widget needs mouse tracking, and a drag with
// a button held is followed too.
class HelplineTracker : public QObject {
    Q_OBJECT
public:
    // Frames are in the coordinates of `root` (the window's central widget).
    HelplineTracker(HelplineController& controller, QWidget* root, QObject* parent = nullptr);
    ~HelplineTracker() override;

    // A painted list that names the hint of the area under a point (in its own coordinates): the
    // area is placed one deeper than the list.
    void addPaintedList(QWidget* list, std::function<std::optional<QString>(const QPoint&)> hintAt);

    // Follows the pointer while on (the strip is shown); off makes the pointer absent.
    void setFollowing(bool on);
    bool following() const { return following_; }

    // Runs a scheduled frame pass now (tests and benchmarks; the event loop runs it otherwise).
    void flush();
    bool passPending() const { return pending_; }
    int passes() const { return passes_; }
    // The frame of a widget in root coordinates, cut by every ancestor; null when nothing shows.
    QRectF visibleFrame(const QWidget* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        QUuid token;
    };
    struct PaintedList {
        QPointer<QWidget> widget;
        std::function<std::optional<QString>(const QPoint&)> hintAt;
        QUuid area;
    };

    void schedule();
    void pass();
    void track(QWidget* widget);
    void placeWidget(Entry& entry);
    int depthOf(const QWidget* widget) const;
    bool inWindow(const QWidget* widget) const;
    void pointerAt(const std::optional<QPointF>& point);
    void refreshAreas(const std::optional<QPointF>& pointer);
    void attachWindow();
    void focusWindowChanged(QWindow* window);

    HelplineController& controller_;
    QPointer<QWidget> root_;
    QPointer<QWindow> window_;
    QHash<QWidget*, Entry> entries_;
    std::vector<PaintedList> lists_;
    bool following_ = false;
    bool pending_ = false;
    int passes_ = 0;
};

} // namespace brevant
