#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "App/AppState/MergeHold.h"
#include "App/Support/Binding.h"
#include "Models/Common/Uuid.h"
#include "Views/FormControls/Rows.h"

class QLabel;
class QMenu;

namespace brevant {

class ShowHistory;
class GlyphButton;
class PlaybackEngine;
class WaveformController;
struct Track;

namespace tempo {
constexpr double lowest = 40;
constexpr double highest = 300;
double clamp(double bpm);
// Typed text to a tempo of at most two decimals; none for anything that is not a finite number.
std::optional<double> parse(const QString& text);
// A drag `dy` points down from where it began at `start`: whole BPM, up is faster.
double dragged(double start, double dy);
QString format(double bpm);
} // namespace tempo

// The help text of the click button for a cue.
QString clickButtonHelp(const Track& cue);
struct MenuChoice {
    QString label;
    double value;
};
std::vector<MenuChoice> clickRateChoices(double bpm);
std::vector<MenuChoice> countInChoices(std::int64_t current);

// The compact tempo field: the value painted; a click opens a text field (typed text is taken on
// Return or focus loss, only when something was typed), a vertical drag sets whole BPM, the
// context menu doubles or halves.
class BpmField : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 58;
    // `hold` keeps one undo step open for a drag (none: no hold).
    BpmField(Binding<double> bpm, std::function<std::unique_ptr<MergeHold>()> hold, QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    void setEditable(bool editable);
    bool isEditing() const { return editor_ != nullptr; }
    FormField* editor() const { return editor_; }
    QSize sizeHint() const override;
    // The context menu's items, built when it opens.
    QMenu* buildMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void beginEditing();
    void endEditing();

    Binding<double> bpm_;
    std::function<std::unique_ptr<MergeHold>()> hold_;
    std::unique_ptr<MergeHold> dragHold_;
    QColor tint_;
    bool editable_ = true;
    QPointer<FormField> editor_;
    std::optional<QPointF> pressAt_;
    std::optional<double> dragStart_;
};

// The beat-grid group of the toolbar: grid switch, tempo detection, tempo field, "BPM", the
// click button with its menu and the grid-scale menu. Rebuilt in place by refresh().
class BeatGridControls : public QWidget {
    Q_OBJECT
public:
    BeatGridControls(ShowHistory& state, PlaybackEngine& engine, WaveformController& waveform,
                     QWidget* parent = nullptr);
    void refresh();

    GlyphButton* gridSwitch() const { return grid_; }
    GlyphButton* detectButton() const { return detect_; }
    BpmField* bpmField() const { return bpm_; }
    GlyphButton* clickButton() const { return click_; }
    QWidget* scaleButton() const { return scale_; }
    // Menus as they open.
    QMenu* buildClickMenu();
    QMenu* buildScaleMenu();

private:
    const Track* cue() const;
    bool clickLocked() const;
    void toggleGrid();
    void toggleClick();
    void detectTempo();

    ShowHistory& state_;
    PlaybackEngine& engine_;
    WaveformController& waveform_;
    GlyphButton* grid_ = nullptr;
    GlyphButton* detect_ = nullptr;
    BpmField* bpm_ = nullptr;
    GlyphButton* click_ = nullptr;
    QWidget* scale_ = nullptr;
    QLabel* scaleLabel_ = nullptr;
};

} // namespace brevant
