/*
 * Turns typed, dragged or menu-picked input into a tempo between the two limits and shows it
 * beside the other beat-grid controls of the selected cue. BpmField knows no cue: it reads and
 * writes through a Binding that BeatGridControls builds, and that binding looks the selected cue
 * up on every call. Edits to the grid, its scale and the tempo copy the whole Track, change one
 * part and set it back, while the click settings go through ShowRenders. refresh() copies cue,
 * mode and lock into the widgets, and the handlers test the lock again before they write.
 */
#include "Views/PlaybackSection/BeatGridControls.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "App/AppState/ShowTempo.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowRenders.h"
#include "App/Help/HelplineText.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/AppNumber.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Rows.h"
#include "Views/Help/Helpline.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Views/Theme/Theme.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant {

namespace tempo {

double clamp(double bpm)
{
    return std::min(std::max(bpm, lowest), highest);
}

// Accepts a decimal comma as well as a point and rounds to hundredths before clamping: "128,456"
// becomes 128.46, "12" becomes 40 and "1e3" becomes 300. Text with two separators, such as
// "1,234.5", fails the pattern because both end up as points.
std::optional<double> parse(const QString& text)
{
    QString trimmed = text;
    while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
        trimmed.chop(1);
    trimmed.replace(QLatin1Char(','), QLatin1Char('.'));
    // Digits, an optional fraction and exponent only: no "inf", "nan" or hexadecimal.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the system language. An exponent
    // too large for a double passes the pattern, so the result of the conversion has to be tested
    // as well.
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return clamp(std::round(value * 100) / 100);
}

// Four pixels make one BPM, and screen y grows downwards, hence the minus. From 120, a pull of 10
// pixels up gives 122.5, which rounds to 123; a start of 128.4 loses its fraction on the first
// step.
double dragged(double start, double dy)
{
    return clamp(std::round(start - 0.25 * dy));
}

QString format(double bpm)
{
    return AppNumber::decimal(2).format(bpm);
}

} // namespace tempo

namespace {

const QColor& secondary()
{
    return foregroundColor(Foreground::secondary);
}

// The switch alone is not enough: the cue's grid data must be usable too. The click button's
// enabled state and its help text both rest on this test, so they agree.
bool usableGrid(const Track& cue)
{
    return cue.beatgridEnabled && cue.beatGridUsable();
}

// A flat button that draws nothing but its text, so a disabled state shows only through the
// colour. The side margins leave 87 of its 99 pixels for the label.
class ScaleButton : public QAbstractButton {
public:
    explicit ScaleButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(99, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(Font::caption());
        painter.setPen(isEnabled() ? foregroundColor(Foreground::primary) : secondary());
        painter.drawText(QRectF(rect()).adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// One list serves both the menu and the label on the button, so a scale added here appears in
// both. The values are powers of two, which a double holds exactly, so comparing them with == is
// sound.
const std::vector<MenuChoice>& scaleChoices()
{
    static const std::vector<MenuChoice> choices{{QStringLiteral("1/8 bar"), 0.125}, {QStringLiteral("1/4 bar"), 0.25},
                                                 {QStringLiteral("1/2 bar"), 0.5},   {QStringLiteral("1 bar"), 1},
                                                 {QStringLiteral("2 bar"), 2},       {QStringLiteral("4 bar"), 4}};
    return choices;
}

} // namespace

// With the click on and a choice of 2 this reads "Click on · count-in 2 bars — right-click for the
// count-in". A choice of -1 names the count-in without a length, and 0 leaves it out.
QString clickButtonHelp(const Track& cue)
{
    if (!usableGrid(cue))
        return QStringLiteral("Click — needs the beat grid");
    QString text = cue.liveClickEnabled ? QStringLiteral("Click on") : QStringLiteral("Click off");
    const std::int64_t choice = cue.countInChoice();
    if (choice >= 1)
        text += QStringLiteral(" · count-in ") + QString::number(choice) + QStringLiteral(" bar")
                + (choice == 1 ? QString() : QStringLiteral("s"));
    else if (choice == -1)
        text += QStringLiteral(" · count-in");
    return text + QStringLiteral(" — right-click for the count-in");
}

// Each label shows the factor and the tempo it leads to, while the item's value is the bare
// factor. At 120 BPM the labels are "½× · 60", "1× · 120" and "2× · 240".
std::vector<MenuChoice> clickRateChoices(double bpm)
{
    std::vector<MenuChoice> items;
    for (double rate : {0.5, 1.0, 2.0}) {
        const QString factor = rate == 0.5 ? QStringLiteral("½") : QString::number(rate, 'f', 0);
        items.push_back({factor + QStringLiteral("× · ") + QString::number(bpm * rate, 'f', 0), rate});
    }
    return items;
}

// The four fixed choices, plus a row for the current setting when it is none of them, so that the
// menu can tick something. A current value of 3 adds "3 Bars"; -1 adds the pre-roll row.
std::vector<MenuChoice> countInChoices(std::int64_t current)
{
    std::vector<MenuChoice> items{{QStringLiteral("Off"), 0},
                                  {QStringLiteral("1 Bar"), 1},
                                  {QStringLiteral("2 Bars"), 2},
                                  {QStringLiteral("4 Bars"), 4}};
    if (current == -1)
        items.push_back({QStringLiteral("Pre-Roll Length"), -1});
    else if (current != 0 && current != 1 && current != 2 && current != 4)
        items.push_back({QString::number(current) + QStringLiteral(" Bars"), double(current)});
    return items;
}

BpmField::BpmField(Binding<double> bpm, std::function<std::unique_ptr<MergeHold>()> hold, QWidget* parent)
    : QWidget(parent), bpm_(std::move(bpm)), hold_(std::move(hold)), tint_(foregroundColor(Foreground::primary))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    Helpline::setHint(this, HelplineText::bpmField());
}

QSize BpmField::sizeHint() const
{
    return {fieldWidth, 22};
}

void BpmField::setTint(const QColor& tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

// Withdrawing the right to edit also closes an open text field, so it cannot stay on screen once
// the show is locked or leaves edit mode.
void BpmField::setEditable(bool editable)
{
    if (editable == editable_)
        return;
    editable_ = editable;
    if (!editable_)
        endEditing();
    setCursor(editable_ ? Qt::SizeVerCursor : Qt::ArrowCursor);
    update();
}

void BpmField::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setCursor(editable_ ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void BpmField::paintEvent(QPaintEvent*)
{
    // The open editor has no frame and covers the same rectangle; painting the value as well would
    // put two numbers on top of each other.
    if (editor_)
        return;
    QPainter painter(this);
    painter.setFont(Font::readout());
    painter.setPen(editable_ ? tint_ : secondary());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, tempo::format(bpm_.get()));
}

// A press only records where it began. Whether it becomes a drag or a click is settled later by
// mouseMoveEvent() and mouseReleaseEvent(), and pressAt_ being set is what tells them that a
// gesture is under way.
void BpmField::mousePressEvent(QMouseEvent* event)
{
    if (!editable_ || editor_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressAt_ = event->position();
    dragStart_.reset();
}

void BpmField::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return;
    // The distance is taken from the press point and applied to the tempo the drag began with, not
    // to the last one written. Rounding therefore cannot add up, and returning to the start height
    // brings back the starting tempo in whole BPM.
    const QPointF moved = event->position() - *pressAt_;
    if (!dragStart_) {
        // Movement under three pixels in any direction still counts as a click, so a slightly
        // unsteady hand opens the editor instead of changing the tempo.
        if (std::hypot(moved.x(), moved.y()) < 3)
            return;
        dragStart_ = bpm_.get();
        // One undo step for the whole drag, whatever its pauses.
        if (hold_)
            dragHold_ = hold_();
    }
    bpm_.set(tempo::dragged(*dragStart_, moved.y()));
    update();
}

void BpmField::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return;
    // Read before the resets below, since dragStart_ is the only record that the press turned into
    // a drag. Dropping dragHold_ ends the hold on the undo step.
    const bool dragged = dragStart_.has_value();
    pressAt_.reset();
    dragStart_.reset();
    dragHold_.reset();
    if (!dragged && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        beginEditing();
}

// The menu deletes itself on closing, so every opening needs a fresh one. Results are clamped,
// which means the two entries do not always undo each other: doubling 180 stops at 300, and
// halving that gives 150.
QMenu* BpmField::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Double Tempo (×2)"), this, [this] { bpm_.set(tempo::clamp(bpm_.get() * 2)); });
    menu->addAction(QStringLiteral("Halve Tempo (÷2)"), this, [this] { bpm_.set(tempo::clamp(bpm_.get() * 0.5)); });
    return menu;
}

void BpmField::contextMenuEvent(QContextMenuEvent* event)
{
    if (!editable_ || editor_)
        return;
    buildMenu()->popup(event->globalPos());
}

// While editor_ is set, painting, presses and the context menu all stand back, so it also serves
// as the editing flag. The field's setter reports false for text that is no tempo and leaves the
// bound value as it was.
void BpmField::beginEditing()
{
    if (editor_)
        return;
    editor_ = new FormField([this] { return tempo::format(bpm_.get()); },
                            [this](const QString& text) {
                                const auto value = tempo::parse(text);
                                if (value)
                                    bpm_.set(*value);
                                return value.has_value();
                            },
                            fieldWidth, this);
    editor_->setFont(Font::readout());
    editor_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    editor_->setFrame(false);
    editor_->setGeometry(rect());
    editor_->refresh();
    editor_->show();
    editor_->setFocus(Qt::MouseFocusReason);
    // After the field has taken what was typed.
    connect(editor_, &QLineEdit::editingFinished, this, &BpmField::endEditing, Qt::QueuedConnection);
    update();
}

// Clearing the pointer ends the editing state at once, although the widget itself lives until the
// event loop deletes it. Deferred deletion matters because the call can stem from the editor's own
// signal. With no editor open the call only repaints.
void BpmField::endEditing()
{
    if (editor_)
        editor_->deleteLater();
    editor_.clear();
    update();
}

BeatGridControls::BeatGridControls(ShowHistory& state, PlaybackEngine& engine, WaveformController& waveform,
                                   QWidget* parent)
    : QWidget(parent), state_(state), engine_(engine), waveform_(waveform)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    grid_ = new GlyphButton(QStringLiteral("square.grid.3x3"), this);
    grid_->setToolTip(QStringLiteral("Toggle beat grid"));
    Helpline::setHint(grid_, HelplineText::beatgridToggle());
    connect(grid_, &QAbstractButton::clicked, this, &BeatGridControls::toggleGrid);
    row->addWidget(grid_);

    detect_ = new GlyphButton(QStringLiteral("wand.and.stars"), this);
    Helpline::setHint(detect_, HelplineText::detectTempoButton());
    connect(detect_, &QAbstractButton::clicked, this, &BeatGridControls::detectTempo);
    row->addWidget(detect_);

    // The cue is looked up inside the lambdas and not captured, so the same field serves whichever
    // cue is selected. The 120 is merely what is shown when there is none.
    Binding<double> bpm(
        [this] {
            const Track* c = cue();
            return c ? c->bpm : 120.0;
        },
        [this](const double& value) {
            const Track* c = cue();
            // An equal value is not written back. Small steps of a drag often round to the same
            // whole BPM and would otherwise set the track again each time.
            if (!c || c->bpm == value)
                return;
            auto binding = state_.trackBinding(c->id);
            Track edited = binding.get();
            edited.bpm = value;
            binding.set(edited);
        });
    // The field receives a factory and not a hold, because each drag needs its own, created when
    // the movement starts and destroyed on release.
    bpm_ = new BpmField(
        bpm, [this] { return std::make_unique<MergeHold>(state_); }, this);
    row->addWidget(bpm_);

    auto* caption = new QLabel(QStringLiteral("BPM"), this);
    QFont font = Font::caption();
    font.setPointSizeF(9);
    font.setWeight(QFont::DemiBold);
    caption->setFont(font);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, secondary());
    caption->setPalette(palette);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(caption);

    click_ = new GlyphButton(QStringLiteral("metronome"), this);
    click_->setContextMenuPolicy(Qt::CustomContextMenu);
    Helpline::setHint(click_, HelplineText::clickButton());
    connect(click_, &QAbstractButton::clicked, this, &BeatGridControls::toggleClick);
    connect(click_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { buildClickMenu()->popup(click_->mapToGlobal(at)); });
    row->addWidget(click_);

    auto* scale = new ScaleButton(this);
    scale_ = scale;
    scale_->setToolTip(QStringLiteral("Beat grid scale"));
    // refresh() casts this button's graphics effect to QGraphicsOpacityEffect without a check, so
    // the effect must stay of that type and must not be removed.
    scale_->setGraphicsEffect(new QGraphicsOpacityEffect(scale_));
    Helpline::setHint(scale_, HelplineText::beatgridScale());
    connect(scale, &QAbstractButton::clicked, this,
            [this] { buildScaleMenu()->popup(scale_->mapToGlobal(QPoint(0, scale_->height()))); });
    row->addWidget(scale_);

    // These two sources are wired here because they affect the detect button: a running analysis
    // disables it and a marked region changes its tooltip. The call at the end of the constructor
    // gives every control its first state.
    connect(&state_.tempo(), &ShowTempo::analyzingTempoTrackIDChanged, this, &BeatGridControls::refresh);
    connect(&waveform_, &WaveformController::selectionChanged, this, [this](WaveformController::Strip strip) {
        if (strip == WaveformController::Strip::waveform)
            refresh();
    });
    refresh();
}

const Track* BeatGridControls::cue() const
{
    return state_.selection().selectedTrack();
}

// The click is a live control, but a stray click must not change a locked show.
bool BeatGridControls::clickLocked() const
{
    return state_.lock().isShowLocked();
}

// Without a selected cue the controls keep their last state. Otherwise grid switch, detection and
// tempo need edit mode and an unlocked show, the scale also needs the grid switched on, and the
// click needs a usable grid and no lock but works in either mode.
void BeatGridControls::refresh()
{
    const Track* c = cue();
    if (!c)
        return;
    const bool edit = state_.mode() == AppMode::edit;
    const bool locked = state_.lock().isShowLocked();
    grid_->setTint(c->beatgridEnabled ? Color::loopGreen() : secondary());
    grid_->setEnabled(edit && !locked);
    // Only an analysis of the selected cue counts as busy; one running for another cue leaves the
    // button enabled.
    const bool busy = state_.tempo().analyzingTempoTrackID() == c->id;
    detect_->setEnabled(edit && !busy && !locked);
    detect_->setTint(busy ? foregroundColor(Foreground::tertiary) : secondary());
    detect_->setToolTip(waveform_.selectionRange()
                            ? QStringLiteral("Detect tempo from the marked region and align the grid")
                            : QStringLiteral("Detect tempo and align the grid"));
    bpm_->setTint(c->beatgridEnabled ? foregroundColor(Foreground::primary) : secondary());
    bpm_->setEditable(edit && !locked);
    bpm_->update();
    click_->setTint(c->liveClickEnabled ? Color::generatedLane() : secondary());
    click_->setEnabled(usableGrid(*c) && !locked);
    click_->setToolTip(clickButtonHelp(*c));
    // A scale that is not in the list, such as 3 bars, leaves the label empty.
    QString scaleText;
    for (const auto& choice : scaleChoices())
        if (choice.value == c->beatgridBars)
            scaleText = choice.label;
    static_cast<QAbstractButton*>(scale_)->setText(scaleText);
    scale_->setEnabled(c->beatgridEnabled && edit && !locked);
    static_cast<QGraphicsOpacityEffect*>(scale_->graphicsEffect())->setOpacity(c->beatgridEnabled ? 1.0 : 0.5);
    scale_->update();
}

// The mode and lock are tested here too, so the rule does not depend on refresh() having disabled
// the button in time.
void BeatGridControls::toggleGrid()
{
    const Track* c = cue();
    if (!c || state_.mode() != AppMode::edit || state_.lock().isShowLocked())
        return;
    auto binding = state_.trackBinding(c->id);
    Track edited = binding.get();
    const bool was = edited.beatgridEnabled;
    edited.beatgridEnabled = !was;
    // A grid switched on for the first time with a zero offset starts one bar of four beats into
    // the cue: 240 / bpm seconds, so 2 seconds at 120 BPM. An offset already set is kept, and a
    // tempo of zero is kept out of the division.
    if (!was && edited.beatOffsetSeconds == 0 && edited.bpm > 0)
        edited.beatOffsetSeconds = 240 / edited.bpm;
    binding.set(edited);
}

// There is no test of the mode, unlike toggleGrid(): the click can be switched during a show as
// long as it is not locked.
void BeatGridControls::toggleClick()
{
    const Track* c = cue();
    if (!c || clickLocked())
        return;
    state_.renders().setLiveClick(c->id, !c->liveClickEnabled);
}

// Starts the analysis and returns at once. A marked region limits it; without one the region stays
// empty.
void BeatGridControls::detectTempo()
{
    const Track* c = cue();
    if (!c || state_.mode() != AppMode::edit || state_.lock().isShowLocked())
        return;
    const auto range = waveform_.selectionRange();
    std::optional<TempoAnalyzer::Range> region;
    if (range)
        region = TempoAnalyzer::Range{range->first, range->second};
    auto future = state_.tempo().detectTempo(c->id, region, std::nullopt);
    // The engine outlives the controls; the watcher lives with the engine's notice.
    auto* watcher = new QFutureWatcher<std::optional<std::string>>(&engine_);
    connect(watcher, &QFutureWatcherBase::finished, &engine_, [watcher, engine = &engine_] {
        // A result without text means there is nothing to report, and the notice is left alone.
        if (const auto text = watcher->result())
            engine->setNotice(*text);
        watcher->deleteLater();
    });
    // Set after the connection, because a future that has already finished could otherwise report
    // before anyone listens.
    watcher->setFuture(future);
}

// Rate and count-in entries carry the id of the cue the menu was opened for, so a selection that
// changes meanwhile does not redirect them. The on/off entry calls toggleClick(), which takes the
// cue selected at that moment.
QMenu* BeatGridControls::buildClickMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Track* c = cue();
    // The result is an empty menu and not null, so callers can use it without a check.
    if (!c)
        return menu;
    const Uuid id = c->id;
    const bool locked = clickLocked();
    auto* onOff =
        menu->addAction(c->liveClickEnabled ? QStringLiteral("Turn Click Off") : QStringLiteral("Turn Click On"), this,
                        &BeatGridControls::toggleClick);
    onOff->setEnabled(!locked);
    auto* rates = menu->addMenu(QStringLiteral("Rate"));
    rates->setEnabled(!locked);
    for (const auto& item : clickRateChoices(c->bpm)) {
        auto* action = rates->addAction(item.label, this, [this, id, rate = item.value] {
            // The show may become locked while the menu is open, so the state from building time
            // is not relied on.
            if (!clickLocked())
                state_.renders().setClickRate(id, rate);
        });
        action->setCheckable(true);
        action->setChecked(item.value == c->clickRate);
    }
    auto* countIns = menu->addMenu(QStringLiteral("Count-In"));
    countIns->setEnabled(!locked);
    const std::int64_t choice = c->countInChoice();
    for (const auto& item : countInChoices(choice)) {
        auto* action = countIns->addAction(item.label, this, [this, id, bars = std::int64_t(item.value)] {
            // The -1 row exists to show the current setting; picking it changes nothing. Further
            // down, 0 turns into an empty optional, while 2 is passed on as two bars.
            if (clickLocked() || bars < 0)
                return;
            state_.renders().setCountIn(id, bars == 0 ? std::nullopt : std::optional<std::int64_t>(bars));
        });
        action->setCheckable(true);
        action->setChecked(std::int64_t(item.value) == choice);
    }
    menu->addSeparator();
    auto* settings = menu->addAction(QStringLiteral("Click Settings…"), this, [this] {
        // With no lane selected, the panel is switched to its lanes section. This changes the
        // selection state and not the cue, so it needs edit mode but ignores the lock.
        state_.selection().setSelectedLaneID(std::nullopt);
        state_.selection().setEditPanelSection(EditPanelSection::lanes);
    });
    settings->setEnabled(state_.mode() == AppMode::edit);
    return menu;
}

// Works like the click menu: the id is fixed when the menu is built and the lock is tested again
// when an entry is picked.
QMenu* BeatGridControls::buildScaleMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Track* c = cue();
    if (!c)
        return menu;
    const Uuid id = c->id;
    for (const auto& item : scaleChoices()) {
        auto* action = menu->addAction(item.label, this, [this, id, bars = item.value] {
            if (state_.lock().isShowLocked())
                return;
            auto binding = state_.trackBinding(id);
            Track edited = binding.get();
            edited.beatgridBars = bars;
            binding.set(edited);
        });
        action->setCheckable(true);
        action->setChecked(item.value == c->beatgridBars);
    }
    return menu;
}

} // namespace brevant
