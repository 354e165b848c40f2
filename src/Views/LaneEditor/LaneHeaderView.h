#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "Models/Cue/GeneratedAudio.h"
#include "Models/Cue/Lane.h"
#include "Models/Common/Uuid.h"

class QDrag;
class QLineEdit;

namespace brevant {

class ShowHistory;
class LaneRoutingWarning;
class ToggleChip;
class WaveformController;

// Everything one lane header shows; the header does nothing when handed equal inputs.
struct LaneHeaderInputs {
    Uuid trackID;
    Uuid laneID;
    std::int64_t index = 0;
    std::string displayName;
    QColor tint;
    bool audible = true;
    bool muted = false;
    bool silenced = false;
    bool soloed = false;
    bool isEmpty = false;
    bool isMonoFile = false;
    bool routeStereo = true;
    bool unrouted = false;
    bool editable = true;
    bool selected = false;
    std::optional<GeneratedAudio::Kind> special;
    double rowHeight = 0;
    std::string routeLabel;
    double volume = 1.0;
    double opacity = 1.0; // the row's: half while the header is dragged
    bool operator==(const LaneHeaderInputs&) const = default;
};

// The fixed column at the left of one lane row: colour strip, name (renamed in place), mute and
// solo chips and the format chip or routing warning in edit mode; a larger name, mute face, route
// and level in show mode. A click selects the cue and the lane; a drag in edit mode reorders.
class LaneHeaderView : public QWidget {
    Q_OBJECT

public:
    using DragRunner = std::function<void(QDrag&)>;
    struct DragHooks {
        std::function<void(const Uuid& lane)> began; // selects the cue, marks the row dragged
        std::function<void()> ended; // however the drag ended
    };

    LaneHeaderView(ShowHistory& state, WaveformController* controller, QWidget* parent = nullptr);

    // False when equal to what is shown: nothing is done.
    bool setInputs(const LaneHeaderInputs& inputs);
    const LaneHeaderInputs& inputs() const { return in_; }
    int applyCount() const { return applied_; }

    void setDragRunner(DragRunner runner) { runDrag_ = std::move(runner); }
    void setDragHooks(DragHooks hooks) { dragHooks_ = std::move(hooks); }
    // The Routing window's opener; the warning stays disabled without one.
    void setRoutingOpener(std::function<void()> open);

    bool isRenaming() const;
    QLineEdit* renameField() const { return rename_; }
    ToggleChip* muteChip() const { return mute_; }
    ToggleChip* soloChip() const { return solo_; }
    LaneRoutingWarning* warning() const { return warning_; }
    LaneRoutingWarning* showWarning() const { return showWarning_; }
    QWidget* formatHintArea() const { return formatHint_; }
    // What the show layout draws as its second line; empty when it has none.
    QString detailText() const;
    // The name as drawn after eliding.
    QString shownName() const;

    void handleHeaderTap(Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void apply();
    void layoutChildren();
    void toggle(bool Lane::*field);
    void startRename();
    void commitRename();
    void beginDrag();
    QRectF nameRect() const;
    QRectF formatRect() const;

    ShowHistory& state_;
    QPointer<WaveformController> controller_;
    LaneHeaderInputs in_;
    bool first_ = true;
    int applied_ = 0;
    ToggleChip* mute_ = nullptr;
    ToggleChip* solo_ = nullptr;
    LaneRoutingWarning* warning_ = nullptr;
    LaneRoutingWarning* showWarning_ = nullptr;
    // Carries the format chip's hint over the painted chip; presses pass through to the header.
    QWidget* formatHint_ = nullptr;
    QLineEdit* rename_ = nullptr;
    std::function<void()> openRouting_;
    std::optional<QPoint> pressAt_;
    DragRunner runDrag_;
    DragHooks dragHooks_;
};

} // namespace brevant
