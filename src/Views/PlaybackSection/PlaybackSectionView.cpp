/*
 * Builds the title row, the toolbar and the stacked pages of the playback pane, and keeps them in
 * step with the selected cue, the show, the waveform controller and the engine. Controls write to
 * those objects, whose change signals lead through `requestRefresh` to one `refresh` that
 * recomputes the whole pane; only the loop strip flag lives in the view itself, so flipping it
 * refreshes directly. The elapsed readout follows engine ticks apart from that path, and the zoom
 * readout follows the frame clock while a gesture runs. `EngineFollow` is made first and is told
 * once, at the first showing, that the pane has appeared.
 */
#include "Views/PlaybackSection/PlaybackSectionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/Help/HelplineText.h"
#include "App/ShowControl/WaveformController.h"
#include "App/ShowControl/ZoomStep.h"
#include "App/Support/RefreshBatch.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/TimeText.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Help/Helpline.h"
#include "Views/PlaybackSection/BeatGridControls.h"
#include "Views/PlaybackSection/EngineFollow.h"
#include "Views/Support/RowFit.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"

namespace brevant {

namespace {

// The palette's window colour is painted only with auto-fill on, so both are set together.
void fillWith(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// The fixed size policy holds each label at the size its text asks for, so a tight title row takes
// its space from the name instead.
QLabel* label(const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* text = new QLabel(parent);
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    text->setPalette(palette);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return text;
}

// Adds an "s" for every count but 1: 0 gives "0 titles", 1 gives "1 title", 2 gives "2 titles".
QString plural(std::size_t n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

const QColor& secondaryText()
{
    return foregroundColor(Foreground::secondary);
}

// The cue's name on one line, elided, never narrower than the row's name minimum.
class NameLabel : public QWidget {
public:
    NameLabel(double minimum, QWidget* parent) : QWidget(parent)
    {
        setMinimumWidth(int(minimum));
        // Its whole text when there is room; the first to give way when there is not.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void set(const QString& text, bool primary)
    {
        if (text == text_ && primary == primary_)
            return;
        text_ = text;
        primary_ = primary;
        // The size hint depends on the text, so the layout has to ask for it again; a repaint
        // alone would keep the old width.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(Font::sectionTitle());
        // Asks for the text's width plus 2, but no less than the minimum: with a minimum of 80, a
        // text 50 wide asks for 80 and one 120 wide asks for 122.
        return {std::max(minimumWidth(), metrics.horizontalAdvance(text_) + 2), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(Font::sectionTitle());
        painter.setPen(primary_ ? foregroundColor(Foreground::primary) : secondaryText());
        const QFontMetrics metrics(Font::sectionTitle());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    bool primary_ = false;
};

// The glyph at the left of the title row. `refresh` sets it on every pass, so an unchanged symbol
// and colour return early without a repaint.
class CueIcon : public QWidget {
public:
    explicit CueIcon(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }
    void set(const QString& symbol, const QColor& colour)
    {
        if (symbol == symbol_ && colour == colour_)
            return;
        symbol_ = symbol;
        colour_ = colour;
        // The object name carries the symbol, so the icon on show can be read from outside the
        // class.
        setObjectName(symbol);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        symbolGlyph(symbol_, Font::controlIcon())(painter, QRectF(rect()), colour_);
    }

private:
    QString symbol_;
    QColor colour_;
};

// "S ×" on the solo colour: clears solo on every lane of the cue.
class SoloChip : public QAbstractButton {
public:
    explicit SoloChip(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("A lane is soloed — click to clear solo on every lane"));
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override
    {
        const double s = QFontMetricsF(Font::badge()).horizontalAdvance(QStringLiteral("S"));
        // Left margin 4, the letter, a gap of 2, the cross of 7 and a right margin of 4. A letter
        // 6.4 wide gives 23.4, rounded up to 24. `paintEvent` repeats these offsets, so the two
        // must change together.
        return {int(std::ceil(4 + s + 2 + 7 + 4)), 14};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint::fillRounded(painter, QRectF(rect()), 6, Color::laneSolo());
        const double s = QFontMetricsF(Font::badge()).horizontalAdvance(QStringLiteral("S"));
        painter.setFont(Font::badge());
        painter.setPen(Qt::black);
        painter.drawText(QRectF(4, 0, s, height()), Qt::AlignCenter, QStringLiteral("S"));
        QFont cross = Font::badge();
        cross.setPointSizeF(7);
        cross.setBold(true);
        // The cross starts after the margin, letter and gap; 3.5 centres its 7 in the height of
        // 14.
        symbolGlyph(QStringLiteral("xmark"), cross, 700)(painter, QRectF(4 + s + 2, 3.5, 7, 7), Qt::black);
    }
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 12); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Color::hairline()); }
};

// A narrow button for the navigation cluster. Its width of 18 is below the 24 that
// `GlyphButton::paintEvent` tests for, so it is drawn with the small glyph and no background of
// its own.
GlyphButton* segment(const QString& symbol, QWidget* parent)
{
    auto* button = new GlyphButton(symbol, parent);
    button->setFixedSize(18, 24);
    button->setTint(secondaryText());
    return button;
}

// How one strip toggle looks and explains itself. Tint and hint are functions, so the colour is
// fetched when it is used and not stored in the table.
struct ToggleLook {
    const char* symbol;
    QColor (*tint)();
    const char* onTip;
    const char* offTip;
    const HelplineHint& (*hint)();
};

// The order is binding: the position of an entry is cast to `Toggle` when its button is clicked,
// and `refresh` pairs it with the on/off array by the same index. Moving an entry alone would make
// a button flip one strip and show the state of another.
std::array<ToggleLook, 6> toggleLooks()
{
    return {{
        {"square.stack.3d.up", [] { return Color::lane(); }, "Show the combined waveform", "Show one row per lane",
         &HelplineText::multitrackToggle},
        {"rectangle.split.3x1", [] { return Color::section(); }, "Hide song sections", "Show song sections",
         &HelplineText::sectionStripToggle},
        {"repeat", [] { return Color::loopGreen(); }, "Hide loop strip", "Show loop strip",
         &HelplineText::loopStripToggle},
        {"diamond", [] { return Color::marker(); }, "Hide note timeline", "Show note timeline",
         &HelplineText::noteTimelineToggle},
        {"pianokeys", [] { return Color::midiTrigger(); }, "Hide MIDI trigger timeline", "Show MIDI trigger timeline",
         &HelplineText::midiTimelineToggle},
        {"network", [] { return Color::oscTrigger(); }, "Hide OSC trigger timeline", "Show OSC trigger timeline",
         &HelplineText::oscTimelineToggle},
    }};
}

struct HeightLook {
    QString label;
    QString tip;
};

// Turns the stored scale into the button's label and tooltip text. 0 and -1 are modes, not
// factors, and are tested first; any other value is cut to a whole number, so 2 gives "2×".
HeightLook heightLook(double scale)
{
    if (scale == 0)
        return {QStringLiteral("Auto"), QStringLiteral("Auto: each waveform's peak fills the window")};
    if (scale == -1)
        return {QStringLiteral("Level"), QStringLiteral("Level: the waveform height follows the track level")};
    const QString text = QString::number(int(scale)) + QChar(0x00D7);
    return {text, text};
}

} // namespace

// Buttons take no focus, so a click leaves the keyboard focus where it was. The size of 24 is a
// default that callers may shrink.
GlyphButton::GlyphButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(24, 24);
    tint_ = secondaryText();
}

void GlyphButton::setTint(const QColor& tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

void GlyphButton::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

// The width chooses the style: from 24 up the button gets a background and the control icon font,
// below that just a small glyph. A disabled button ignores its tint and uses the tertiary colour,
// though the tint is kept for when it is enabled again.
void GlyphButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.85 : 1.0);
    const QRectF box(rect());
    if (width() >= 24)
        paintIconButtonBackground(painter, box, active_, isDown());
    symbolGlyph(symbol_, width() >= 24 ? Font::controlIcon() : Font::glyphSmall())(
        painter, box, isEnabled() ? tint_ : foregroundColor(Foreground::tertiary));
}

// Shows the elapsed and remaining time of the selected cue. The base class supplies the
// tick-driven refresh; the connections here cover the changes that happen without a tick.
ElapsedRemainingReadout::ElapsedRemainingReadout(ShowHistory& state, PlaybackEngine& engine, QWidget* parent)
    : TickReadingView(engine, parent), state_(state)
{
    setFont(Font::readoutLarge());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stopped, no tick comes: a seek, another cue or another selection is read at once.
    for (auto signal : {&PlaybackEngine::currentCueIDChanged, &PlaybackEngine::positionEpochChanged,
                        &PlaybackEngine::durationChanged})
        connect(&engine_, signal, this, &TickReadingView::refresh);
    connect(&state_.selection(), &ShowSelection::selectedTrackIDChanged, this, &TickReadingView::refresh);
    connectShowChangesButNoteBodies(state_, this, &TickReadingView::refresh);
    // Fills the text once, so the first paint does not wait for a signal.
    read();
}

// Formats the time within the selected cue's window and returns whether the text changed. Both
// halves are held at 0 or above: in a window from 10 to 70, a time of 25 gives 15 s elapsed and 45
// s remaining, while 5 gives 0 and 65 s.
bool ElapsedRemainingReadout::read()
{
    const auto window = engine_.readoutWindow(state_.selection().selectedTrack());
    const double t = engine_.displayTime(engine_.tickDate());
    const QString text = timeString(std::max(t - window.start, 0.0)) + QStringLiteral(" / -")
                         + timeString(std::max(window.end - t, 0.0));
    if (text == text_)
        return false;
    text_ = text;
    return true;
}

// Stands in for the widest reading, with the window's full span on both sides. It does not depend
// on the current time, so a width taken from it stays put while the cue plays.
QString ElapsedRemainingReadout::readoutTemplate() const
{
    const auto window = engine_.readoutWindow(state_.selection().selectedTrack());
    const QString span = timeString(std::max(window.end - window.start, 0.0));
    return span + QStringLiteral(" / -") + span;
}

QSize ElapsedRemainingReadout::sizeHint() const
{
    const QFontMetricsF metrics(Font::readoutLarge());
    return {int(std::ceil(metrics.horizontalAdvance(readoutTemplate()))), int(std::ceil(metrics.height()))};
}

void ElapsedRemainingReadout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackdrop(painter);
    painter.setFont(Font::readoutLarge());
    painter.setPen(secondaryText());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

PlaybackSectionView::PlaybackSectionView(ShowHistory& state, PlaybackEngine& engine, WaveformController& waveform,
                                         RowFit& titleRowFit, std::shared_ptr<TimerSource> timers, FrameClock* frames,
                                         Parts parts, QWidget* parent)
    : QWidget(parent), state_(state), engine_(engine), waveform_(waveform), frames_(frames), parts_(std::move(parts))
{
    // The engine target goes over to the follower, which also gets the engine itself so that it
    // can connect to its signals.
    follow_ = std::make_unique<EngineFollow>(state_, waveform_, makeEngineTarget(engine_), &engine_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTitleRow(titleRowFit));

    pages_ = new QStackedWidget(this);
    // The playlist editor comes from an optional factory. Without one a placeholder takes the
    // page, so `playlistPage_` is never null afterwards.
    playlistPage_ = parts_.playlistEditor ? parts_.playlistEditor(pages_) : nullptr;
    if (!playlistPage_)
        playlistPage_ = new StripPlaceholder(QStringLiteral("Playlist"), pages_);
    playlistPage_->setMinimumHeight(int(StripStackLayout::pageMinimum));
    emptyPage_ = new QWidget(pages_);
    fillWith(emptyPage_, Color::appPanel());
    emptyPage_->setMinimumHeight(int(StripStackLayout::pageMinimum));
    auto* emptyLayout = new QVBoxLayout(emptyPage_);
    emptyLayout->setContentsMargins(1, 1, 1, 1);
    emptyLayout->addWidget(new EmptyStateView(QStringLiteral("No Track Selected"),
                                              QStringLiteral("Select a track, or drop audio into the Show list."),
                                              QStringLiteral("waveform"), emptyPage_));
    strips_ = new TimelineStripStack(parts_.strips, pages_);
    strips_->setLaneColumnCap(makeLaneCap());
    connect(strips_, &TimelineStripStack::addLaneRequested, this, &PlaybackSectionView::addLane);
    pages_->addWidget(playlistPage_);
    pages_->addWidget(emptyPage_);
    pages_->addWidget(strips_);
    column->addWidget(pages_, 1);
    // A child of the page stack but not one of its pages: it floats over whichever page is current
    // and is placed in the stack's coordinates. It must exist before the first `refresh`, which
    // sets its offset.
    banner_ = new NoticeBanner(engine_, std::move(timers), pages_);

    connectShowChangesButNoteBodies(state_, this, &PlaybackSectionView::requestRefresh);
    for (auto signal : {&ShowHistory::modeChanged, &ShowHistory::waveformVerticalScaleChanged})
        connect(&state_, signal, this, &PlaybackSectionView::requestRefresh);
    connect(&state_.lock(), &ShowLock::isShowLockedChanged, this, &PlaybackSectionView::requestRefresh);
    connect(&state_.selection(), &ShowSelection::selectedTrackIDChanged, this, &PlaybackSectionView::requestRefresh);
    for (auto signal : {&WaveformController::multitrackExpandedChanged, &WaveformController::followPlayheadChanged,
                        &WaveformController::zoomChanged})
        connect(&waveform_, signal, this, &PlaybackSectionView::requestRefresh);
    // The selection pill shows every strip's span but the sections'.
    connect(&waveform_, &WaveformController::selectionChanged, this, [this](WaveformController::Strip strip) {
        if (strip != WaveformController::Strip::sections)
            requestRefresh();
    });
    connect(&waveform_, &WaveformController::isViewportLiveChanged, this, &PlaybackSectionView::watchLiveZoom);
    for (auto signal : {&PlaybackEngine::currentCueIDChanged, &PlaybackEngine::durationChanged})
        connect(&engine_, signal, this, &PlaybackSectionView::requestRefresh);
    // The first pass runs at once and not through the batch, so the pane is complete when the
    // constructor returns.
    refresh();
}

// A gesture may still be running when the pane goes away, so its hold on the frame clock is given
// back here.
PlaybackSectionView::~PlaybackSectionView()
{
    if (frames_)
        frames_->hold(this, false);
}

// Lays out icon, length, title count, name, spacer and toolbar, and reports the measured widths to
// `fit`. The callbacks keep a reference to it, so it has to outlive the row.
QWidget* PlaybackSectionView::makeTitleRow(RowFit& fit)
{
    auto* row = new QWidget(this);
    row->setFixedHeight(titleRowHeight);
    fillWith(row, Color::appBar());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    icon_ = new CueIcon(row);
    layout->addWidget(icon_);
    length_ = label(Font::readoutLarge(), secondaryText(), row);
    layout->addWidget(length_);
    titleCount_ = label(Font::caption(), secondaryText(), row);
    layout->addWidget(titleCount_);
    auto* name = new NameLabel(fit.nameMin(), row);
    name_ = name;
    Helpline::setHint(name_, HelplineText::trackTitle());
    layout->addWidget(name_);
    auto* spacer = new QWidget(row);
    spacer->setMinimumWidth(int(fit.spacerMin()));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The spacer takes the stretch, which pushes the toolbar to the right edge while the name
    // keeps to its hinted width.
    layout->addWidget(spacer, 1);
    layout->addWidget(makeToolbar());
    reportsWidth(name_, [&fit](double w) { fit.measuredName(w); });
    reportsWidth(spacer, [&fit](double w) { fit.measuredSpacer(w); });
    reportsNeededWidth(row, [&fit](double w) { fit.measuredRow(w); });
    return row;
}

// Builds the toolbar's controls from left to right and connects them. Texts, tints and visibility
// that depend on the state are left to `refresh`, so the members set here must all exist before
// its first run.
QWidget* PlaybackSectionView::makeToolbar()
{
    toolbar_ = new QWidget(this);
    toolbar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    pill_ = label(Font::readout(), secondaryText(), toolbar_);
    row->addWidget(pill_);
    toolbarChip_ = new SoloChip(toolbar_);
    connect(toolbarChip_, &QAbstractButton::clicked, this, [this] {
        // The cue is looked up at the click, not when the button is built, because the selection
        // changes during the button's life.
        if (const Track* cue = state_.selection().selectedTrack())
            state_.lanes().clearLaneSolo(cue->id);
    });
    row->addWidget(toolbarChip_);

    auto* cluster = new ToolbarCluster(4, toolbar_);
    stripCluster_ = cluster;
    const auto looks = toggleLooks();
    for (std::size_t i = 0; i < looks.size(); ++i) {
        auto* button = new GlyphButton(QString::fromUtf8(looks[i].symbol), cluster);
        Helpline::setHint(button, looks[i].hint());
        // `i` is captured by value: each button keeps its own index, and that index is its
        // `Toggle`.
        connect(button, &QAbstractButton::clicked, this, [this, i] { flip(Toggle(i)); });
        cluster->addWidget(button);
        toggles_[i] = button;
    }
    row->addWidget(cluster);

    automation_ = new GlyphButton(QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"), toolbar_);
    automation_->setToolTip(QStringLiteral("Volume automation – draw a level curve (replaces the in/out fades)"));
    Helpline::setHint(automation_, HelplineText::volumeAutomationButton());
    connect(automation_, &QAbstractButton::clicked, this, &PlaybackSectionView::toggleAutomation);
    row->addWidget(automation_);

    auto* gridCluster = new ToolbarCluster(4, toolbar_);
    beatGrid_ = new BeatGridControls(state_, engine_, waveform_, gridCluster);
    gridCluster->addWidget(beatGrid_);
    row->addWidget(gridCluster);
    beatGridCluster_ = gridCluster;

    auto* nav = new ToolbarCluster(0, toolbar_);
    navigation_ = nav;
    auto* out = segment(QStringLiteral("minus"), nav);
    Helpline::setHint(out, HelplineText::zoomOut());
    connect(out, &QAbstractButton::clicked, this, [this] { zoomStep(zoomOutFactor); });
    nav->addWidget(out);
    zoomReadout_ = label(Font::readoutSmall(), secondaryText(), nav);
    // A minimum width keeps the plus button from shifting as the readout changes between short
    // values such as 1× and 8×.
    zoomReadout_->setMinimumWidth(26);
    zoomReadout_->setAlignment(Qt::AlignCenter);
    nav->addWidget(zoomReadout_);
    auto* in = segment(QStringLiteral("plus"), nav);
    Helpline::setHint(in, HelplineText::zoomIn());
    connect(in, &QAbstractButton::clicked, this, [this] { zoomStep(zoomInFactor); });
    nav->addWidget(in);
    nav->addWidget(new Divider(nav));
    auto* fit = segment(QStringLiteral("arrow.left.and.right"), nav);
    Helpline::setHint(fit, HelplineText::zoomFit());
    connect(fit, &QAbstractButton::clicked, this, [this] { waveform_.fit(); });
    nav->addWidget(fit);
    nav->addWidget(new Divider(nav));
    auto* heightButton = new GlyphButton(QStringLiteral("arrow.up.and.down"), nav);
    heightButton->setFixedSize(18, 24);
    height_ = heightButton;
    Helpline::setHint(height_, HelplineText::waveformScaleButton());
    connect(height_, &QAbstractButton::clicked, this, [this] { state_.cycleWaveformVerticalScale(); });
    nav->addWidget(height_);
    heightLabel_ = label(Font::readoutSmall(), secondaryText(), nav);
    heightLabel_->setFixedSize(30, 24);
    heightLabel_->setAlignment(Qt::AlignCenter);
    // The label is a mere reading beside the height button and takes no mouse events.
    heightLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nav->addWidget(heightLabel_);
    nav->addWidget(new Divider(nav));
    followButton_ = new GlyphButton(QStringLiteral("scope"), nav);
    followButton_->setToolTip(
        QStringLiteral("Follow playhead: keep the playhead centered and scroll the waveform during playback"));
    Helpline::setHint(followButton_, HelplineText::followPlayheadButton());
    connect(followButton_, &QAbstractButton::clicked, this, &PlaybackSectionView::toggleFollow);
    nav->addWidget(followButton_);
    row->addWidget(nav);

    readout_ = new ElapsedRemainingReadout(state_, engine_, toolbar_);
    // Opaque on the title band's colour: a tick repaints the readout alone, not the band under it.
    readout_->setBackdrop(Color::appBar());
    Helpline::setHint(readout_, HelplineText::elapsedRemaining());
    row->addWidget(readout_);
    return toolbar_;
}

// Builds the head of the lane column: a caption at the left and, at the right, either the solo
// chip or the lane count. The constructor hands it to the strip stack, while `refresh` here keeps
// its contents current.
QWidget* PlaybackSectionView::makeLaneCap()
{
    cap_ = new QWidget(this);
    auto* row = new QHBoxLayout(cap_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    auto* lanes = label(Font::sectionLabel(), foregroundColor(Foreground::tertiary), cap_);
    QFont spaced = Font::sectionLabel();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    lanes->setFont(spaced);
    lanes->setText(QStringLiteral("LANES"));
    row->addWidget(lanes);
    row->addStretch(1);
    capChip_ = new SoloChip(cap_);
    connect(capChip_, &QAbstractButton::clicked, this, [this] {
        if (const Track* cue = state_.selection().selectedTrack())
            state_.lanes().clearLaneSolo(cue->id);
    });
    row->addWidget(capChip_);
    laneCount_ = label(Font::badge(), foregroundColor(Foreground::tertiary), cap_);
    row->addWidget(laneCount_);
    return cap_;
}

// The toggles keep their state in three places. Multitrack belongs to the waveform controller, the
// loop strip to this view, and the other four are flags of the show; only those four are subject
// to the show lock.
void PlaybackSectionView::flip(Toggle which)
{
    switch (which) {
    case Toggle::multitrack:
        // No refresh is needed here, as the controller's change signal is connected to
        // `requestRefresh`.
        waveform_.setMultitrackExpanded(!waveform_.multitrackExpanded());
        return;
    case Toggle::loops:
        showLoopStrip_ = !showLoopStrip_;
        // No signal announces this flag, so without the direct call the strip and its button would
        // keep their old look.
        refresh();
        return;
    default:
        break;
    }
    // A stray click must not change a locked show.
    if (state_.lock().isShowLocked())
        return;
    // Works on a copy and assigns it whole, so the change goes through `setShow` like any other
    // edit of the show.
    Show show = state_.show();
    // Picks the flag by member pointer, which leaves one line to do the flipping. The last branch
    // serves the OSC toggle, as multitrack and loops have already returned above.
    bool Show::*flag = which == Toggle::sections ? &Show::showSectionStrip
                       : which == Toggle::notes  ? &Show::showNoteTimeline
                       : which == Toggle::midi   ? &Show::showMidiTimeline
                                                 : &Show::showOSCTimeline;
    show.*flag = !(show.*flag);
    state_.setShow(std::move(show));
}

// Switches the selected cue's volume automation, in edit mode only. The switch and the first curve
// are written with one `binding.set`, so the cue is never stored as enabled with the curve still
// missing. Switching off keeps the points, and switching on again finds them as they were.
void PlaybackSectionView::toggleAutomation()
{
    const Track* selected = state_.selection().selectedTrack();
    if (!selected || state_.mode() != AppMode::edit)
        return;
    auto binding = state_.trackBinding(selected->id);
    Track cue = binding.get();
    const bool was = cue.volumeAutomationEnabled;
    cue.volumeAutomationEnabled = !was;
    // An empty curve gets a point at each end of the cue. A start of 10 and an end of 50 give
    // points at 10 and 50; when the end does not lie after the start, the second point goes to the
    // cue's duration instead.
    if (!was && cue.volumeAutomation.empty()) {
        AutomationPoint in;
        in.timeSeconds = cue.startSeconds;
        AutomationPoint out;
        out.timeSeconds = cue.startSeconds < cue.endSeconds ? cue.endSeconds : cue.duration;
        cue.volumeAutomation = {in, out};
    }
    binding.set(cue);
}

void PlaybackSectionView::toggleFollow()
{
    waveform_.setFollowPlayhead(!waveform_.followPlayhead());
    const Track* cue = state_.selection().selectedTrack();
    // Turning follow on centres the view at once instead of waiting for playback to move it. This
    // needs the selected cue to be the engine's current one, or the position would belong to
    // another waveform, and a duration above 0 for the division: 30 s of 120 s centres on 0.25.
    if (waveform_.followPlayhead() && cue && engine_.currentCueID() == cue->id && engine_.duration() > 0)
        waveform_.center(engine_.currentTime() / engine_.duration());
}

// Adds one lane slot to the whole show. It does nothing when the show is locked, when the slots
// are at their maximum, or when the lane model refuses the new size, which is judged with the
// number of tracks and one slot more than now.
void PlaybackSectionView::addLane()
{
    if (state_.lock().isShowLocked() || state_.show().laneLayout.size() >= Show::maxLaneSlots
        || state_.lanes().refusesToGrow(state_.show().tracks.size(), state_.show().laneLayout.size() + 1))
        return;
    // One assignment: the new slot and every cue's lane-derived timing form one undo step.
    Show show = state_.show();
    LaneSlot slot;
    show.laneLayout.push_back(slot);
    show.normalizeLanes();
    // Runs after `normalizeLanes`, so each cue's derived state is worked out from lanes that
    // already match the new layout.
    for (std::size_t i = 0; i < show.tracks.size(); ++i)
        show.tracks.update(i, [this](Track& cue) { state_.lanes().refreshLaneDerivedState(cue); });
    state_.setShow(std::move(show));
}

double PlaybackSectionView::focusFraction() const
{
    return zoomFocusFraction(state_, engine_, waveform_);
}

void PlaybackSectionView::zoomStep(double factor)
{
    // The qualified name is needed: inside the class, plain `zoomStep` finds this member and hides
    // the free function.
    brevant::zoomStep(state_, engine_, waveform_, factor);
}

double PlaybackSectionView::minimumHeightReport() const
{
    return strips_->minimumHeight();
}

// Asks for no width of its own; the height is rounded up, so 210.2 becomes 211 and the strips are
// not cut short.
QSize PlaybackSectionView::minimumSizeHint() const
{
    return {0, int(std::ceil(minimumHeightReport()))};
}

QString PlaybackSectionView::titleText() const
{
    const Track* cue = state_.selection().selectedTrack();
    return cue ? QString::fromStdString(cue->name) : QStringLiteral("No track selected");
}

QWidget* PlaybackSectionView::currentPage() const
{
    return pages_->currentWidget();
}

// Commands carried out together (a turn of OSC input) are followed once, after the last.
void PlaybackSectionView::requestRefresh()
{
    // The request is made under `this`, and the callback reads the state when it runs, so it sees
    // the result of all the commands before it.
    state_.refreshBatch().request(this, [this] { refresh(); });
}

// Recomputes everything on show from the current state, without regard to which signal asked for
// it. The strips get their inputs first, because the toolbar's solo chip and the reported minimum
// height are read back from them.
void PlaybackSectionView::refresh()
{
    const Track* cue = state_.selection().selectedTrack();
    const Show& show = state_.show();
    const bool edit = state_.mode() == AppMode::edit;
    const bool locked = state_.lock().isShowLocked();

    // The same inputs serve three uses below: the strip stack, the choice of page and the banner's
    // offset. Filling them once keeps the three in agreement.
    StripStackInputs in;
    in.hasCue = cue != nullptr;
    in.isPlaylist = cue && cue->isPlaylist();
    in.cueHasLanes = cue && !cue->lanes.empty();
    in.multitrackExpanded = waveform_.multitrackExpanded();
    in.showSections = show.showSectionStrip;
    in.showLoops = showLoopStrip_;
    in.showNotes = show.showNoteTimeline;
    in.showMidi = show.showMidiTimeline;
    in.showOSC = show.showOSCTimeline;
    in.editMode = edit;
    strips_->setInputs(in);
    strips_->setCueID(cue ? std::optional<Uuid>(cue->id) : std::nullopt);
    // Valid only after `setInputs`; read earlier, it would describe the previous cue or layout.
    const bool laneRows = strips_->frames().showsLaneRows;

    // Title row.
    static_cast<CueIcon*>(icon_)->set(cue && cue->isPlaylist() ? QStringLiteral("music.note.list")
                                                               : QStringLiteral("waveform"),
                                      !cue                ? secondaryText()
                                      : cue->isPlaylist() ? Color::playlist()
                                                          : foregroundColor(Foreground::primary));
    length_->setVisible(cue != nullptr);
    if (cue)
        length_->setText(timeString(cue->duration));
    titleCount_->setVisible(cue && cue->playlist);
    if (cue && cue->playlist)
        titleCount_->setText(plural(cue->playlist->titles.size(), QStringLiteral("title")));
    static_cast<NameLabel*>(name_)->set(titleText(), cue != nullptr);

    // Toolbar.
    toolbar_->setVisible(cue != nullptr);
    // True for a selected cue that is not a playlist. The strip, automation, beat grid and
    // navigation controls are shown for such a cue alone.
    const bool plain = cue && !cue->isPlaylist();
    // The pill has room for one duration, so the first selection present wins: loops, then the
    // waveform, notes, MIDI and OSC. With a loop selection of 4 s and a note selection of 9 s it
    // shows 4 s.
    std::optional<double> selection = waveform_.loopSelectionDuration();
    for (auto next : {waveform_.selectionDuration(), waveform_.noteSelectionDuration(),
                      waveform_.midiTriggerSelectionDuration(), waveform_.oscTriggerSelectionDuration()})
        if (!selection)
            selection = next;
    pill_->setVisible(selection.has_value());
    if (selection)
        pill_->setText(timeString(*selection));
    const bool soloed = cue && ShowLanes::hasSoloedLane(*cue);
    // Offers the solo chip in the toolbar only while the lane rows are not on show; with rows, the
    // chip in the lane column's cap does that job.
    toolbarChip_->setVisible(plain && edit && soloed && !laneRows);
    stripCluster_->setVisible(plain);
    automation_->setVisible(plain);
    beatGridCluster_->setVisible(plain);
    if (plain)
        beatGrid_->refresh();
    navigation_->setVisible(plain);
    const auto looks = toggleLooks();
    // Listed in the order of `toggleLooks`, since the loop below joins both by index.
    const std::array<bool, 6> on{waveform_.multitrackExpanded(), show.showSectionStrip, showLoopStrip_,
                                 show.showNoteTimeline,          show.showMidiTimeline, show.showOSCTimeline};
    for (std::size_t i = 0; i < toggles_.size(); ++i) {
        toggles_[i]->setTint(on[i] ? looks[i].tint() : secondaryText());
        toggles_[i]->setToolTip(QString::fromUtf8(on[i] ? looks[i].onTip : looks[i].offTip));
    }
    // These four write to the show, so the lock disables them, in line with the check in `flip`.
    // Multitrack and loops change only the view and stay usable.
    for (auto which : {Toggle::sections, Toggle::notes, Toggle::midi, Toggle::osc})
        toggles_[std::size_t(which)]->setEnabled(!locked);
    automation_->setEnabled(edit && !locked);
    automation_->setTint(cue && cue->volumeAutomationEnabled ? Color::fadeHandle() : secondaryText());
    refreshZoomReadout();
    const double scale = state_.waveformVerticalScale();
    const HeightLook look = heightLook(scale);
    heightLabel_->setText(look.label);
    QPalette palette = heightLabel_->palette();
    // A scale of 1 is the plain state and keeps the secondary colour. Every other value, Auto and
    // Level included, is shown in the accent colour so that a changed display height is noticed.
    palette.setColor(QPalette::WindowText, scale == 1 ? secondaryText() : Color::accent());
    heightLabel_->setPalette(palette);
    static_cast<GlyphButton*>(height_)->setTint(scale == 1 ? secondaryText() : Color::accent());
    height_->setToolTip(QStringLiteral("Waveform display height (") + look.tip
                        + QStringLiteral(") – visual only, does not change the audio level"));
    followButton_->setActive(waveform_.followPlayhead());
    followButton_->setTint(waveform_.followPlayhead() ? Color::accent() : secondaryText());
    // The width comes from the cue's full span, so it is set again whenever the cue or its times
    // may have changed; the text itself is then read anew.
    readout_->setFixedWidth(readout_->sizeHint().width());
    readout_->refresh();

    // Lane column cap.
    if (cue) {
        // Counts the lanes that are not hidden in this cue. With 3 of 5 visible the label reads "3
        // / 5" and the tooltip says that 2 of 5 are excluded; with all 5 visible it reads just
        // "5".
        std::size_t visible = 0;
        for (const auto& lane : cue->lanes)
            visible += lane.hidden ? 0 : 1;
        const std::size_t all = cue->lanes.size();
        laneCount_->setText(visible == all ? QString::number(visible)
                                           : QString::number(visible) + QStringLiteral(" / ") + QString::number(all));
        laneCount_->setToolTip(visible == all
                                   ? plural(visible, QStringLiteral("lane"))
                                   : QString::number(all - visible) + QStringLiteral(" of ") + QString::number(all)
                                         + QStringLiteral(" lanes are excluded from this cue"));
    }
    const bool capChip = soloed && edit;
    // Chip and count share one place in the cap, so exactly one of them is set visible.
    capChip_->setVisible(capChip);
    laneCount_->setVisible(!capChip);

    // Content.
    switch (StripStackLayout::content(in)) {
    case StripStackContent::playlistEditor:
        // The cue first: coming on screen, the editor measures the cue it shows.
        if (parts_.setPlaylistTrack)
            parts_.setPlaylistTrack(playlistPage_, cue->id);
        pages_->setCurrentWidget(playlistPage_);
        break;
    case StripStackContent::empty:
        pages_->setCurrentWidget(emptyPage_);
        break;
    case StripStackContent::strips:
        pages_->setCurrentWidget(strips_);
        break;
    }
    banner_->setStripsAboveWaveform(StripStackLayout::stripsAboveWaveform(in));

    const double minimum = minimumHeightReport();
    // Acts only on a changed value, so the many refreshes that leave the height alone cause no new
    // layout and no signal. The widget's own minimum is rounded up to whole pixels, while the
    // signal carries the exact value.
    if (minimum != reportedMinimum_) {
        reportedMinimum_ = minimum;
        setMinimumHeight(int(std::ceil(minimum)));
        updateGeometry();
        emit minimumHeightChanged(minimum);
    }
}

// Shows the zoom as a whole number, so 2.6 reads 3×. During a gesture this runs on each frame, and
// the comparison skips the label while the rounded value stays the same.
void PlaybackSectionView::refreshZoomReadout()
{
    const QString text = QString::number(std::lround(waveform_.effectiveZoom())) + QChar(0x00D7);
    if (zoomReadout_->text() != text)
        zoomReadout_->setText(text);
}

// Live zoom values are not announced: while a gesture runs, the readout follows the frame clock.
void PlaybackSectionView::watchLiveZoom()
{
    // Read at both ends of a gesture, so the final zoom is shown even when no frame follows it.
    refreshZoomReadout();
    if (!frames_)
        return;
    const bool live = waveform_.isViewportLive();
    // Hold and release must alternate; a repeated signal with the same state would otherwise hold
    // the clock or connect a second time.
    if (live == watchingFrames_)
        return;
    watchingFrames_ = live;
    frames_->hold(this, live);
    if (live)
        connect(frames_, &FrameClock::frame, this, &PlaybackSectionView::refreshZoomReadout, Qt::UniqueConnection);
    else
        disconnect(frames_, &FrameClock::frame, this, &PlaybackSectionView::refreshZoomReadout);
}

// Only the first showing counts as appearing. Later hides and shows leave the follower alone, so
// the viewport is not refitted each time the pane comes back.
void PlaybackSectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        follow_->appear();
    }
}

void PlaybackSectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The banner is centred on its host's width, so a resize has to place it again; setting the
    // same offset does that.
    banner_->setStripsAboveWaveform(StripStackLayout::stripsAboveWaveform(strips_->inputs()));
}

} // namespace brevant
