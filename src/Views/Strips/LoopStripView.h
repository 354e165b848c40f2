#pragma once

#include <QHash>
#include <map>
#include <memory>

#include "Views/Strips/BarStrip.h"
#include "Views/Strips/LoopStripLabel.h"

class QLineEdit;
class QTimer;
class QVariantAnimation;

namespace brevant {

struct Loop;

// The loop strip: every loop of the selected cue as a bar with its enable toggle, name and
// repeat badge; a click seeks, a drag marks a range (not with Ctrl held) or moves and resizes a
// loop, a double-click on the name renames it in place, and the bar blinks while playback
// leaves its loop.
class LoopStripView : public BarStrip {
    Q_OBJECT

public:
    static constexpr int stripHeight = 20;
    static constexpr double blinkInterval = 0.45;
    static constexpr double blinkFade = 0.4;

    explicit LoopStripView(Parts parts, QWidget* parent = nullptr);
    ~LoopStripView() override;

    // The first loop, in stored order, whose range holds the time (both ends included).
    static std::optional<Loop> loopAt(const Track& cue, double time);
    // The hint for a view x of the strip, by time alone (the waveform's margin above asks it).
    static HelplineHint helplineHint(double atViewX, const Track* cue, const WaveformController& controller);
    HelplineHint hintAt(double x) const override;

    void setEnabled(const Loop& loop, bool enabled);
    void rename(const Uuid& loopID);
    const std::optional<Uuid>& editingNameID() const { return editingNameID_; }
    QLineEdit* nameEditor() const { return nameEditor_; }
    // The toggle's circle of a bar in view x, none when the label has no room for it.
    std::optional<QRectF> toggleRect(const Bar& bar) const;
    LoopLabelLayout labelLayout(const Loop& loop, double barWidth) const;
    bool isBlinking(const Uuid& loopID) const { return blinks_.count(loopID) != 0; }
    const QTimer* blinkTimer(const Uuid& loopID) const;
    double blinkPhase(const Uuid& loopID) const;
    // The exiting loop of this cue, read from the engine.
    std::optional<Uuid> exitingLoopID() const;
    QSize sizeHint() const override { return {400, stripHeight}; }

protected:
    std::vector<Bar> items(const Track& cue) const override;
    std::optional<Bar> itemAtTime(const Track& cue, double time) const override;
    void paintBar(QPainter& painter, const Track& cue, const Bar& bar, double visibleLower,
                  double visibleUpper) const override;
    std::size_t barKey(const Track& cue, const Bar& bar, double visibleLower, double visibleUpper) const override;
    void click(const QPointF& point, const std::optional<Bar>& bar) override;
    void doubleClick(const QPointF& point, const std::optional<Bar>& bar) override;
    void openMenu(const QPoint& point, const std::optional<Bar>& bar) override;
    HelplineHint hintAtPoint(const QPointF& point) const override;
    bool marksRange(Qt::KeyboardModifiers modifiers) const override;
    std::optional<WaveformController::Range> groupSelection() const override;
    void selectForDrag(const Uuid& trackID, const Uuid& id) override;
    std::function<void(const WaveformController::LiveBar&)> commitFor(const BarDragMachine::Record& record) override;
    bool animatesItself() const override { return !blinks_.empty(); }
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Blink;
    const Loop* loopIn(const Track& cue, const Uuid& id) const;
    double advance(const QString& text) const;
    void stripClick(const QPointF& point);
    void createLoop();
    void pasteLoop();
    void copyLoop(const Loop& loop);
    void addLoopItems(QMenu& menu, const Loop& loop, bool editable);
    void endEditing();
    void placeEditor();
    void followExit();
    void stopBlinks();

    std::optional<Uuid> editingNameID_;
    QLineEdit* nameEditor_ = nullptr;
    std::map<Uuid, std::unique_ptr<Blink>> blinks_;
    mutable QHash<QString, double> advances_;
};

} // namespace brevant
