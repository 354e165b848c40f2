/*
 * Builds the header row of the main window and most of the widgets in it, from the show's name on
 * the left to the mode switch on the right. MainHeader creates the children and hands them the
 * controllers they need; the state stays in those controllers, and change signals lead to refresh
 * methods that read it again. Map mode cuts across several controls: while the MIDI or key map is
 * on, a click on the transport, GO or the chase chip starts learning instead of acting, and
 * transport and GO are enabled even without a selected track.
 */
#include "Views/MainWindow/MainHeader.h"
#include "Views/MainWindow/SavingTroubleBadge.h"

#include "App/AppState/NoteBodyChange.h"
#include "App/Help/HelplineText.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTimerEvent>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/Support/TimerSource.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "App/ShowControl/ShowCommands.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Common/BackgroundActivity.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Help/Helpline.h"
#include "Views/MainWindow/ServerStallWatch.h"
#include "Views/MainWindow/LinkStatusChip.h"
#include "Views/MainWindow/MainGlyphs.h"
#include "Views/MainWindow/MainWindowMath.h"
#include "Views/MainWindow/MapSources.h"
#include "Views/MainWindow/TickReadouts.h"
#include "Views/Support/RowFit.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// The cluster's fill laid over the window background, for the readout and meters that are told
// which colour lies behind them.
QColor clusterBackdrop()
{
    return composited(Color::clusterFill(), Color::appBackground());
}

// A glyph in the accent colour while `on` says so, else in the secondary colour.
GlyphPainter stateGlyph(const QString& name, std::function<bool()> on)
{
    auto glyph = headerGlyph(name, Font::controlIcon());
    // The colour passed in is ignored and `on` is asked at each paint, so after a state change a
    // repaint is enough. An empty `on` means the secondary colour for good.
    return [glyph, on = std::move(on)](QPainter& painter, const QRectF& rect, const QColor&) {
        glyph(painter, rect, on && on() ? Color::accent() : foregroundColor(Foreground::secondary));
    };
}

// Draws the widget at `opacity` (none at 1, so its children repaint alone).
void setOpacity(QWidget* widget, double opacity)
{
    if (opacity >= 1) {
        // The widget owns its effect and deletes it here, so no pointer to the effect may be kept
        // across calls.
        widget->setGraphicsEffect(nullptr);
        return;
    }
    // An effect already in place is reused, as installing a new one would delete it first.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// The counterpart of setOpacity: no effect reads as fully opaque.
double opacityOf(const QWidget* widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace

ShowNameField::ShowNameField(AppState& state, QWidget* parent) : QLineEdit(parent), state_(state)
{
    setFrame(false);
    setFont(Font::appTitle());
    setPlaceholderText(QStringLiteral("Untitled Show"));
    // A click edits; nothing takes the focus to it at start, so Space stays show control.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Helpline::setHint(this, HelplineText::showName());
    // textEdited fires for the user's typing but not for setText, so refresh can fill the field
    // without sending the name back to the state.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (state_.lock().isShowLocked())
            return;
        // The name is stored at each edit, by changing a copy of the whole show and handing that
        // back.
        Show show = state_.show();
        show.name = text.toStdString();
        state_.setShow(std::move(show));
    });
    // While the user is typing, a change of the show does not overwrite the field; focusOutEvent
    // catches up once the focus has gone.
    connectShowChangesButNoteBodies(state_, this, [this] {
        if (!hasFocus())
            refresh();
    });
    connect(&state_.lock(), &ShowLock::isShowLockedChanged, this, &ShowNameField::refresh);
    refresh();
}

void ShowNameField::refresh()
{
    // A locked show cannot be renamed by a stray click or key.
    setReadOnly(state_.lock().isShowLocked());
    const QString name = QString::fromStdString(state_.show().name);
    // Setting an equal text would still move the cursor to the end and clear the undo history.
    if (text() != name)
        setText(name);
}

void ShowNameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Brings in a name change that was held back while the field had the focus.
    refresh();
}

QRect ShowNameField::lineRect(int height) const
{
    // Where QLineEdit itself places its one line of text.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    constexpr int horizontalMargin = 2;
    return {contents.x() + horizontalMargin, contents.y() + (contents.height() - height + 1) / 2,
            contents.width() - 2 * horizontalMargin, height};
}

// The text as it should be drawn now. When the name fits, elidedText returns it unchanged, and
// paintEvent uses that equality to choose who paints.
QString ShowNameField::shownText() const
{
    if (hasFocus())
        return text();
    // QLineEdit keeps a pixel for the cursor after the text; a text that fills that pixel too is
    // scrolled by it, and the shortened name would be drawn unlike the same name typed in.
    constexpr int cursorWidth = 1;
    return fontMetrics().elidedText(text(), Qt::ElideRight, lineRect(fontMetrics().height()).width() - cursorWidth);
}

void ShowNameField::paintEvent(QPaintEvent* event)
{
    // A name too long for the field ends in an ellipsis while it is not edited, as the show
    // list's names do; QLineEdit alone would show its end and cut its start.
    const QString shown = shownText();
    // Equality holds while editing, when the name fits and when it is empty, so QLineEdit goes on
    // drawing the cursor, the selection and the placeholder.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    // This path is reached only without the focus, so the panel and the shortened text are all
    // that is drawn, with no cursor or selection.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QFontMetrics metrics = fontMetrics();
    const QRect line = lineRect(std::max(metrics.boundingRect(shown).height(), metrics.height()));
    // Gives back the 2 pixels that lineRect took off at either side, so parts of letters that
    // reach past the line's ends are not cut.
    painter.setClipRect(line.adjusted(-2, 0, 2, 0));
    painter.setPen(palette().text().color());
    painter.drawText(QPoint(line.x(), line.y() + metrics.ascent()), shown);
}

BackgroundActivityIndicator::BackgroundActivityIndicator(BackgroundActivity& activity, QWidget* parent)
    : QWidget(parent), activity_(activity)
{
    setFixedSize(18, 18);
    Helpline::setHint(this, HelplineText::backgroundActivity());
    connect(&activity_, &BackgroundActivity::jobsChanged, this, &BackgroundActivityIndicator::refresh);
    refresh();
}

void BackgroundActivityIndicator::refresh()
{
    // timer_ is 0 while no timer runs. Testing it keeps a second jobsChanged during the same work
    // from starting another timer, and the timer stops with the last job, so an idle indicator
    // causes no repaints.
    const bool running = !activity_.jobs().empty();
    setVisible(running);
    if (running && timer_ == 0)
        timer_ = startTimer(80);
    else if (!running && timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
    setToolTip(running ? QStringLiteral("Brevant is working in the background:\n") + activity_.summary() : QString());
}

void BackgroundActivityIndicator::timerEvent(QTimerEvent*)
{
    // Twelve steps of 30 degrees, one per 80 ms tick, make a full turn in about a second.
    angle_ = (angle_ + 30) % 360;
    update();
}

void BackgroundActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.setPen(QPen(foregroundColor(Foreground::tertiary), 1.5));
    painter.drawEllipse(ring);
    painter.setPen(QPen(foregroundColor(Foreground::primary), 1.5, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The negated
    // start makes the quarter arc turn clockwise: an angle of 30 starts it at -480, with a span of
    // 1440.
    painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

// The timecode controller may be null. The field is still built then, with its button disabled,
// its opacity lowered, a default rate in the tooltip and no context menu.
TimecodeField::TimecodeField(AppState& state, PlaybackEngine& engine, TimecodeController* timecode, QWidget* parent)
    : QWidget(parent), timecode_(timecode)
{
    setFixedHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(4);
    large_ = new IconButton(stateGlyph(QStringLiteral("rectangle.expand.vertical"),
                                       [timecode] { return timecode && timecode->showLargeTimecode(); }),
                            QStringLiteral("Show a large, resizable timecode section above the panel"), this);
    large_->setEnabled(timecode != nullptr);
    Helpline::setHint(large_, HelplineText::largeTimecodeToggle());
    connect(large_, &QAbstractButton::clicked, this, [this] {
        if (timecode_)
            timecode_->setShowLargeTimecode(!timecode_->showLargeTimecode());
    });
    row->addWidget(large_);
    auto* label = new QLabel(QStringLiteral("TC:"), this);
    label->setFont(Font::readoutLarge());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, foregroundColor(Foreground::secondary));
    label->setPalette(palette);
    row->addWidget(label);
    readout_ = new TimecodeReadout(state, engine, timecode, this);
    readout_->setFont(Font::readoutLarge());
    // The width is taken once, with the font set just above, so a font set later would not widen
    // the readout.
    readout_->setFixedSize(readout_->sizeHint().width() + 2, 20);
    readout_->setBackdrop(composited(Color::fieldFill(), clusterBackdrop()));
    row->addWidget(readout_);
    Helpline::setHint(this, HelplineText::timecodeReadout());
    if (timecode_) {
        // The signals share one signature, which lets a single loop connect them.
        for (auto signal : {&TimecodeController::enabledChanged, &TimecodeController::ltcChanged,
                            &TimecodeController::rateChanged, &TimecodeController::displayChanged})
            connect(timecode_, signal, this, &TimecodeField::refresh);
    }
    refresh();
}

double TimecodeField::shownOpacity() const
{
    return opacityOf(this);
}

// contextMenuEvent picks these by position, MTC first and LTC second. A title names what a click
// would do, so an output that is on is offered as "Disable".
QStringList TimecodeField::menuTitles() const
{
    const bool mtc = timecode_ && timecode_->enabled();
    const bool ltc = timecode_ && timecode_->ltcEnabled();
    return {mtc ? QStringLiteral("Disable MIDI Timecode") : QStringLiteral("Enable MIDI Timecode"),
            ltc ? QStringLiteral("Disable SMPTE (LTC) Output") : QStringLiteral("Enable SMPTE (LTC) Output")};
}

void TimecodeField::toggleMtc()
{
    if (timecode_)
        timecode_->setEnabled(!timecode_->enabled());
}

void TimecodeField::toggleLtc()
{
    if (timecode_)
        timecode_->setLtcEnabled(!timecode_->ltcEnabled());
}

void TimecodeField::refresh()
{
    // Either output being on is enough for full opacity. With both off, or no controller, the
    // field is dimmed to 0.45 together with the button and readout inside it.
    const bool on = timecode_ && (timecode_->enabled() || timecode_->ltcEnabled());
    setOpacity(this, on ? 1.0 : 0.45);
    setToolTip(mainwindow::timecodeReadoutToolTip(timecode_ ? timecode_->rate() : TimecodeRate{}));
    large_->setActive(timecode_ && timecode_->showLargeTimecode());
    // The glyph asks for its state when painted, so it needs this repaint to change colour.
    large_->update();
}

void TimecodeField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint::fillRounded(painter, QRectF(rect()), 6, Color::fieldFill());
}

void TimecodeField::contextMenuEvent(QContextMenuEvent* event)
{
    if (!timecode_)
        return;
    QMenu menu;
    // The titles are read before the menu opens and do not change while it is up; the toggles act
    // on the controller's state at the time of the click.
    const auto titles = menuTitles();
    menu.addAction(titles[0], this, &TimecodeField::toggleMtc);
    menu.addAction(titles[1], this, &TimecodeField::toggleLtc);
    menu.exec(event->globalPos());
}

ChaseStatusChip::ChaseStatusChip(ChaseController& chase, QWidget* parent) : QAbstractButton(parent), chase_(chase)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    Helpline::setHint(this, HelplineText::chaseChip());
    connect(this, &QAbstractButton::clicked, this, &ChaseStatusChip::clickedChip);
    connect(&chase_, &ChaseController::statusChanged, this, &ChaseStatusChip::refresh);
    connect(&chase_, &ChaseController::settingsChanged, this, &ChaseStatusChip::refresh);
    refresh();
}

QSize ChaseStatusChip::sizeHint() const
{
    // Margin 8, dot 7, gap 4, the word, margin 8: a word 45 pixels wide gives 72. paintEvent uses
    // the same offsets.
    return {8 + 7 + 4 + QFontMetrics(Font::badge()).horizontalAdvance(QStringLiteral("CHASE")) + 8, 24};
}

void ChaseStatusChip::setLocked(bool locked)
{
    locked_ = locked;
    refresh();
}

// A function here makes a click start learning instead of toggling the chase; an empty one
// restores the toggle. refresh follows because a chip that can learn stays enabled on a locked
// show.
void ChaseStatusChip::setLearn(std::function<void()> learn)
{
    learn_ = std::move(learn);
    refresh();
}

// No refresh is needed: these two affect neither the drawing nor the tooltip, and makeMenu reads
// them when it builds the menu.
void ChaseStatusChip::setOpenSettings(std::function<void()> open, std::function<bool()> available)
{
    openSettings_ = std::move(open);
    settingsAvailable_ = std::move(available);
}

QColor ChaseStatusChip::dotColour() const
{
    return mainwindow::chaseColor(chase_.status());
}

QString ChaseStatusChip::helpText() const
{
    return mainwindow::chaseHelpText(chase_.isEnabled(), chase_.source(), chase_.status(), chase_.suspended(), locked_);
}

double ChaseStatusChip::shownOpacity() const
{
    // The || binds tighter than the ?:, so either an enabled chase or a pending learn gives full
    // opacity.
    return chase_.isEnabled() || learn_ ? 1.0 : 0.6;
}

void ChaseStatusChip::refresh()
{
    // Disabled only when all three hold: the show is locked, there is nothing to learn and the
    // chase is not suspended. A locked show with a suspended chase therefore still takes clicks.
    setEnabled(!(locked_ && !learn_ && !chase_.suspended()));
    setToolTip(helpText());
    update();
}

void ChaseStatusChip::clickedChip()
{
    if (learn_) {
        learn_();
        return;
    }
    // No wanted state is passed, so the controller decides what a click means; the menu entry
    // passes the state it wants.
    chase_.toggleFromControl(std::nullopt, false);
}

std::unique_ptr<QMenu> ChaseStatusChip::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    // Present only while the chase is suspended, and left enabled on a locked show, unlike the
    // toggle and the source choice below.
    if (chase_.suspended())
        menu->addAction(QStringLiteral("Resume Following Timecode"), this, [this] { chase_.resume(); });
    auto* toggle = menu->addAction(chase_.isEnabled() ? QStringLiteral("Stop Following Timecode")
                                                      : QStringLiteral("Follow Incoming Timecode"),
                                   this, [this] { chase_.toggleFromControl(!chase_.isEnabled(), false); });
    toggle->setEnabled(!locked_);
    auto* follow = menu->addMenu(QStringLiteral("Follow"));
    follow->setEnabled(!locked_);
    // An action group is exclusive by default, so one source is ticked at a time. The group and
    // its items belong to the submenu and go when the menu is deleted.
    auto* group = new QActionGroup(follow);
    for (const auto& [source, title] : {std::pair{ChaseController::Source::mtc, QStringLiteral("MIDI Timecode")},
                                        std::pair{ChaseController::Source::ltc, QStringLiteral("LTC (audio input)")}}) {
        // The source is copied under its own name because a structured binding cannot be captured
        // directly before C++20.
        auto* item = follow->addAction(title, this, [this, source = source] { chase_.setSource(source); });
        item->setCheckable(true);
        item->setChecked(chase_.source() == source);
        group->addAction(item);
    }
    menu->addSeparator();
    auto* settings = menu->addAction(QStringLiteral("Timecode Settings…"), this, [this] {
        if (openSettings_)
            openSettings_();
    });
    settings->setEnabled(openSettings_ && (!settingsAvailable_ || settingsAvailable_()));
    return menu;
}

void ChaseStatusChip::contextMenuEvent(QContextMenuEvent* event)
{
    makeMenu()->exec(event->globalPos());
}

void ChaseStatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two factors multiply: a chip whose chase is off and which is disabled as well is drawn
    // at 0.6 times 0.5, that is 0.3.
    painter.setOpacity(shownOpacity() * (isEnabled() ? 1.0 : 0.5));
    const QRectF dot(8, height() / 2.0 - 3.5, 7, 7);
    if (chase_.isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColour());
        painter.drawEllipse(dot);
    } else {
        painter.setPen(QPen(foregroundColor(Foreground::secondary), 1));
        painter.setBrush(Qt::NoBrush);
        // Drawn in by half the pen's width, so the outline stays within the 7 pixels the filled
        // dot takes.
        painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setFont(Font::badge());
    painter.setPen(foregroundColor(chase_.isEnabled() ? Foreground::primary : Foreground::secondary));
    painter.drawText(QRectF(8 + 7 + 4, 0, width() - 19, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("CHASE"));
}

namespace {

struct TransportButton {
    const char* glyph;
    bool prominent;
    ShowAction action;
    const char* hintName; // its fixed helpline hint
};

// The order is the order on screen, and clicked uses the position as its index. The play entry has
// to stay at index 1, where the constructor connects the playing signal. That entry's glyph is not
// read, as the constructor names the play and pause symbols itself.
const TransportButton transportButtons[4] = {
    {"backward.end.fill", false, ShowAction::previous, "transportPrevious"},
    {"play.fill", true, ShowAction::playPause, "transportPlay"},
    {"stop.fill", false, ShowAction::stop, "transportStop"},
    {"forward.end.fill", false, ShowAction::next, "transportNext"},
};

} // namespace

TransportControlsView::TransportControlsView(const MainWindowParts& parts, ShowControlWiring& wiring,
                                             MidiMapSource& midiBadges, KeyMapSource& keyBadges, QWidget* parent)
    : QWidget(parent), parts_(parts), wiring_(wiring)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* cluster = new ToolbarCluster(4, this);
    layout->addWidget(cluster);
    PlaybackEngine* engine = &parts_.engine;
    for (int i = 0; i < 4; ++i) {
        const auto& spec = transportButtons[i];
        const QFont& font = spec.prominent ? Font::transportPrimary() : Font::controlIcon();
        GlyphPainter glyph;
        if (spec.action == ShowAction::playPause) {
            auto play = headerGlyph(QStringLiteral("play.fill"), font);
            auto pause = headerGlyph(QStringLiteral("pause.fill"), font);
            // Both symbols are made in advance and the choice falls at paint time, so starting or
            // stopping playback needs no new glyph, just a repaint.
            glyph = [engine, play, pause](QPainter& p, const QRectF& r, const QColor&) {
                (engine->isPlaying() ? pause : play)(p, r, Color::primaryLabel());
            };
        } else {
            auto g = headerGlyph(QString::fromUtf8(spec.glyph), font);
            glyph = [g](QPainter& p, const QRectF& r, const QColor&) { g(p, r, Color::primaryLabel()); };
        }
        buttons_[i] = new IconButton(std::move(glyph), QString(), cluster);
        // The result is dereferenced at once, so a hintName in the table has to be one that
        // HelplineText::named knows.
        Helpline::setHint(buttons_[i], *HelplineText::named(QString::fromUtf8(spec.hintName)));
        connect(buttons_[i], &QAbstractButton::clicked, this, [this, i] { clicked(i); });
        attachMidiMapBadge(buttons_[i], midiBadges, spec.action);
        attachKeyMapBadge(buttons_[i], keyBadges, KeyBadgeTarget::action(spec.action));
        cluster->addWidget(buttons_[i]);
    }
    // update has several overloads; qOverload<>() picks the one without arguments. Only the play
    // button depends on isPlaying, so the others are not repainted.
    connect(&parts_.engine, &PlaybackEngine::isPlayingChanged, buttons_[1], qOverload<>(&QWidget::update));
    connect(&parts_.state.selection(), &ShowSelection::selectedTrackIDChanged, this, &TransportControlsView::refresh);
    connectShowChangesButNoteBodies(parts_.state, this, &TransportControlsView::refresh);
    connect(&parts_.midi, &MidiController::mapModeChanged, this, &TransportControlsView::refresh);
    connect(&parts_.keys, &KeyMapController::mapModeChanged, this, &TransportControlsView::refresh);
    refresh();
}

// Dimmed when there is no selected track and neither map mode is on. During mapping the buttons
// have to take clicks even in an empty show, or they could not be assigned.
bool TransportControlsView::isDimmed() const
{
    return parts_.state.selection().selectedTrack() == nullptr && !parts_.midi.mapMode() && !parts_.keys.mapMode();
}

void TransportControlsView::refresh()
{
    const bool dimmed = isDimmed();
    // Disabling this widget disables the four buttons inside it, so they need no calls of their
    // own.
    setEnabled(!dimmed);
    setOpacity(this, dimmed ? 0.4 : 1.0);
}

void TransportControlsView::clicked(int index)
{
    const ShowAction action = transportButtons[index].action;
    // Map modes come before the action, so a click made to assign a button does not also start or
    // stop playback. If both modes were on, MIDI would win.
    if (parts_.midi.mapMode()) {
        parts_.midi.beginLearning(action);
        return;
    }
    if (parts_.keys.mapMode()) {
        parts_.keys.beginLearning(KeyMapTarget::forAction(action));
        return;
    }
    wiring_.dispatch(action);
}

// Draws and reports clicks but knows nothing of cues: MainHeader connects the click and sets the
// enabled state.
GoButton::GoButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    Helpline::setHint(this, HelplineText::goButton());
}

QSize GoButton::sizeHint() const
{
    return {16 + QFontMetrics(Font::goButton()).horizontalAdvance(QStringLiteral("GO!")) + 16, 24};
}

void GoButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button is drawn at 0.4 whether or not it is down; an enabled one goes to 0.85
    // while pressed.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.4);
    paint::fillRounded(painter, QRectF(rect()), 6, Color::loopGreen());
    painter.setFont(Font::goButton());
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("GO!"));
}

ModeToggle::ModeToggle(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setAccessibleName(QStringLiteral("Mode"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto lockGlyph = headerGlyph(QStringLiteral("lock.fill"), Font::glyphSmall());
    auto* lock = new PaintedView([lockGlyph](QPainter& painter, const QRectF& rect,
                                             const QColor&) { lockGlyph(painter, rect, Color::warning()); },
                                 QSize(12, 24), this);
    lock->setToolTip(QString::fromUtf8(lockToolTip));
    QSizePolicy keep = lock->sizePolicy();
    // The hidden lock keeps its 12 pixels, so the row does not shift when the show is locked or
    // unlocked.
    keep.setRetainSizeWhenHidden(true);
    lock->setSizePolicy(keep);
    lock_ = lock;
    row->addWidget(lock_);
    auto* segments = new QWidget(this);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    const auto segment = [&](const QString& title, AppMode mode, const char* side) {
        auto* button = new QPushButton(title, segments);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(24);
        // The object name is what the style sheet's #left and #right rules match, to round the
        // outer corners and leave one border between the halves.
        button->setObjectName(QString::fromLatin1(side));
        connect(button, &QPushButton::clicked, this, [this, mode] {
            state_.setMode(mode);
            // A checkable button flips itself when clicked, so a click on the mode already in
            // force would leave it unchecked. Reading the state again puts both buttons right,
            // even if setMode changed nothing.
            refresh();
        });
        segmentRow->addWidget(button);
        return button;
    };
    edit_ = segment(QStringLiteral("Edit"), AppMode::edit, "left");
    show_ = segment(QStringLiteral("Show"), AppMode::show, "right");
    segments->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 0 12px; border: 1px solid palette(mid); background: palette(button); }"
        "QPushButton#left { border-top-left-radius: 6px; border-bottom-left-radius: 6px; border-right: none; }"
        "QPushButton#right { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"
        "QPushButton:disabled { color: palette(mid); }"));
    row->addWidget(segments);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Helpline::setHint(this, HelplineText::modeToggle());
    connect(&state_, &AppState::modeChanged, this, &ModeToggle::refresh);
    connect(&state_.lock(), &ShowLock::isShowLockedChanged, this, &ModeToggle::refresh);
    refresh();
}

void ModeToggle::refresh()
{
    const bool edit = state_.mode() == AppMode::edit;
    // The two buttons are in no exclusive group; setting both from the one mode keeps exactly one
    // checked. setChecked does not emit clicked, so this does not call setMode again.
    edit_->setChecked(edit);
    show_->setChecked(!edit);
    const bool locked = state_.lock().isShowLocked();
    // The parent is the widget around the two segments, so both are disabled together while the
    // lock glyph beside them keeps its look.
    edit_->parentWidget()->setEnabled(!locked);
    lock_->setVisible(locked);
}

MainHeader::MainHeader(const MainWindowParts& parts, const MainWindowOpeners& openers, ShowControlWiring& wiring,
                       RowFit& fit, QWidget* parent)
    : QWidget(parent), parts_(parts), openers_(openers), wiring_(wiring)
{
    setFixedHeight(bandHeight);
    // Tells Qt that paintEvent covers the whole area, so Qt does not clear it first; the fill
    // there must not be dropped or narrowed.
    setAttribute(Qt::WA_OpaquePaintEvent);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 0, 16, 0);
    row_->setSpacing(12);

    name_ = new ShowNameField(parts_.state, this);
    row_->addWidget(name_, 1);
    // Name and gap have equal stretch and share the spare width until the name reaches its
    // maximum; after that the gap takes the rest.
    auto* gap = new QWidget(this);
    gap->setMinimumWidth(8);
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_->addWidget(gap, 1);
    // The three callbacks hold the RowFit by reference, so it has to live as long as they can be
    // called.
    reportsWidth(name_, [&fit](double w) { fit.measuredName(w); });
    reportsWidth(gap, [&fit](double w) { fit.measuredSpacer(w); });
    reportsWidth(this, [&fit](double w) { fit.measuredRow(w); });

    group_ = new QWidget(this);
    group_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* controls = new QHBoxLayout(group_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    row_->addWidget(group_);

    activity_ = new BackgroundActivityIndicator(parts_.store.activity(), group_);
    controls->addWidget(activity_);
    savingTrouble_ = new SavingTroubleBadge(parts_.state.savingTrouble(), parts_.engine, group_);
    controls->addWidget(savingTrouble_);

    auto* help = new ToolbarCluster(4, group_);
    AppState* state = &parts_.state;
    helpline_ =
        new IconButton(stateGlyph(QStringLiteral("questionmark.circle"), [state] { return state->helplineEnabled(); }),
                       QStringLiteral("Helpline: a one-line description of whatever the mouse is over"), help);
    Helpline::setHint(helpline_, HelplineText::helplineButton());
    connect(helpline_, &QAbstractButton::clicked, this,
            [this] { parts_.state.setHelplineEnabled(!parts_.state.helplineEnabled()); });
    help->addWidget(helpline_);
    // An empty state function is passed, since the toolbox has no on state to show; its glyph
    // keeps the secondary colour.
    toolbox_ =
        new IconButton(stateGlyph(QStringLiteral("wrench.and.screwdriver"), nullptr),
                       QStringLiteral("Toolbox: Show Check, Match Levels, Audio Matrix, Stage Display, Web Remote "
                                      "and more (Ctrl+Shift+T)"),
                       help);
    Helpline::setHint(toolbox_, HelplineText::toolboxButton());
    connect(toolbox_, &QAbstractButton::clicked, this, [this] {
        if (openers_.toolbox)
            openers_.toolbox();
    });
    help->addWidget(toolbox_);
    controls->addWidget(help);

    auto* levels = new ToolbarCluster(4, group_);
    meter_ = new LevelMeterView(parts_.engine, parts_.timecode, levels);
    meter_->setBackdrop(clusterBackdrop());
    Helpline::setHint(meter_, HelplineText::levelMeter());
    levels->addWidget(meter_);
    limiter_ = new LimiterIndicatorView(parts_.engine, levels);
    limiter_->setBackdrop(clusterBackdrop());
    Helpline::setHint(limiter_, HelplineText::limiterIndicator());
    levels->addWidget(limiter_);
    // The watch is made before the badge that takes it. When the parts bring no timers, it gets
    // ones from the event loop.
    stall_ = new ServerStallWatch(parts_.engine, parts_.timers ? parts_.timers : makeEventLoopTimers(), this);
    silent_ = new SilentOutputBadge(parts_.engine, stall_, levels);
    levels->addWidget(silent_);
    controls->addWidget(levels);

    auto* time = new ToolbarCluster(4, group_);
    timecodeField_ = new TimecodeField(parts_.state, parts_.engine, parts_.timecode, time);
    time->addWidget(timecodeField_);
    // Both sources have to exist before the chase chip, the transport and GO, whose badges are
    // attached to them below.
    midiBadges_ = new MidiControllerMapSource(parts_.midi, this);
    keyBadges_ = new KeyControllerMapSource(parts_.keys, this);
    // Without a chase controller no chip is made, which is why refresh tests chase_ before using
    // it.
    if (parts_.chase) {
        chase_ = new ChaseStatusChip(*parts_.chase, time);
        attachKeyMapBadge(chase_, *keyBadges_, KeyBadgeTarget::action(ShowAction::chase));
        attachMidiMapBadge(chase_, *midiBadges_, ShowAction::chase);
        chase_->setOpenSettings(
            [this] {
                if (openers_.settings)
                    openers_.settings("Timecode");
            },
            [this] {
                // The openers are looked at when asked and not now. A missing settingsAvailable
                // counts as available, as in the chip's own test.
                return bool(openers_.settings) && (!openers_.settingsAvailable || openers_.settingsAvailable());
            });
        time->addWidget(chase_);
    }
    controls->addWidget(time);
    if (parts_.link) {
        // Between the timecode cluster and the map buttons; it hides itself while the link is off.
        link_ = new LinkStatusChip(
            *parts_.link,
            [this] {
                if (openers_.settings)
                    openers_.settings("Link");
            },
            [this] { return bool(openers_.settings) && (!openers_.settingsAvailable || openers_.settingsAvailable()); },
            group_);
        controls->addWidget(link_);
    }

    auto* maps = new ToolbarCluster(4, group_);
    MidiController* midi = &parts_.midi;
    KeyMapController* keys = &parts_.keys;
    midiMap_ =
        new IconButton(stateGlyph(QStringLiteral("pianokeys"), [midi] { return midi->mapMode(); }),
                       QStringLiteral("MIDI map: assign the transport and GO buttons to a MIDI controller"), maps);
    Helpline::setHint(midiMap_, HelplineText::midiMapButton());
    connect(midiMap_, &QAbstractButton::clicked, this, &MainHeader::toggleMidiMap);
    maps->addWidget(midiMap_);
    keyMap_ = new IconButton(stateGlyph(QStringLiteral("keyboard"), [keys] { return keys->mapMode(); }),
                             QStringLiteral("Key map: assign keys of the computer keyboard to cues, the transport and "
                                            "chase"),
                             maps);
    Helpline::setHint(keyMap_, HelplineText::keyMapButton());
    connect(keyMap_, &QAbstractButton::clicked, this, &MainHeader::toggleKeyMap);
    maps->addWidget(keyMap_);
    controls->addWidget(maps);

    transport_ = new TransportControlsView(parts_, wiring_, *midiBadges_, *keyBadges_, group_);
    controls->addSpacing(4);
    controls->addWidget(transport_);
    go_ = new GoButton(group_);
    connect(go_, &QAbstractButton::clicked, this, &MainHeader::clickGo);
    attachMidiMapBadge(go_, *midiBadges_, ShowAction::go);
    attachKeyMapBadge(go_, *keyBadges_, KeyBadgeTarget::action(ShowAction::go));
    controls->addWidget(go_);
    mode_ = new ModeToggle(parts_.state, group_);
    controls->addSpacing(4);
    controls->addWidget(mode_);

    // Runs after all the controls are in place, because it reaches just the children that exist
    // now; a control added to the group later has to give up the focus itself. The name field is
    // not in the group and can still be clicked into.
    for (QWidget* control : group_->findChildren<QWidget*>())
        control->setFocusPolicy(Qt::NoFocus);

    // All these signals lead to the same refresh, which works everything out anew, so the order in
    // which they arrive does not matter.
    connect(&parts_.state.selection(), &ShowSelection::selectedTrackIDChanged, this, &MainHeader::refresh);
    connect(&parts_.state.lock(), &ShowLock::isShowLockedChanged, this, &MainHeader::refresh);
    connectShowChangesButNoteBodies(parts_.state, this, &MainHeader::refresh);
    connect(&parts_.state, &AppState::helplineEnabledChanged, this, &MainHeader::refresh);
    connect(&parts_.midi, &MidiController::mapModeChanged, this, &MainHeader::refresh);
    connect(&parts_.keys, &KeyMapController::mapModeChanged, this, &MainHeader::refresh);
    refresh();
}

void MainHeader::setButtonsInset(int inset)
{
    // The inset is added on the left only: an inset of 70 gives a left margin of 86 and leaves the
    // right one at 16.
    row_->setContentsMargins(16 + inset, 0, 16, 0);
}

void MainHeader::refresh()
{
    const bool mapping = parts_.midi.mapMode() || parts_.keys.mapMode();
    // GO needs a selected track to play, but during mapping it has to be clickable without one so
    // that it can be assigned.
    go_->setEnabled(parts_.state.selection().selectedTrack() != nullptr || mapping);
    helpline_->setActive(parts_.state.helplineEnabled());
    midiMap_->setActive(parts_.midi.mapMode());
    keyMap_->setActive(parts_.keys.mapMode());
    // Their glyphs look up the state while painting, so a repaint is what makes a new colour
    // appear.
    for (auto* button : {helpline_, midiMap_, keyMap_})
        button->update();
    if (chase_) {
        chase_->setLocked(parts_.state.lock().isShowLocked());
        MidiController* midi = &parts_.midi;
        KeyMapController* keys = &parts_.keys;
        // The learn function is chosen again at each refresh, so the chip's click follows the map
        // mode; with neither map on it is cleared and the click toggles the chase. MIDI is tested
        // first, as in clickGo and the transport.
        if (midi->mapMode())
            chase_->setLearn([midi] { midi->beginLearning(ShowAction::chase); });
        else if (keys->mapMode())
            chase_->setLearn([keys] { keys->beginLearning(KeyMapTarget::forAction(ShowAction::chase)); });
        else
            chase_->setLearn(nullptr);
    }
}

// Switching this map on switches the key map off, so a click on a control has one meaning;
// switching it off leaves the key map alone. The other map is cleared second, so both can be on
// for a moment, and the click handlers then prefer MIDI.
void MainHeader::toggleMidiMap()
{
    parts_.midi.setMapMode(!parts_.midi.mapMode());
    if (parts_.midi.mapMode())
        parts_.keys.setMapMode(false);
}

// The mirror of toggleMidiMap: the MIDI map is switched off only when the key map has just come
// on.
void MainHeader::toggleKeyMap()
{
    parts_.keys.setMapMode(!parts_.keys.mapMode());
    if (parts_.keys.mapMode())
        parts_.midi.setMapMode(false);
}

void MainHeader::clickGo()
{
    // As with the transport, a click during mapping assigns the button and returns, so no cue is
    // started by it.
    if (parts_.midi.mapMode()) {
        parts_.midi.beginLearning(ShowAction::go);
        return;
    }
    if (parts_.keys.mapMode()) {
        parts_.keys.beginLearning(KeyMapTarget::forAction(ShowAction::go));
        return;
    }
    // GO calls the show command directly, while the transport buttons send their actions through
    // the wiring's dispatch.
    ShowCommands::go(parts_.state, parts_.engine, parts_.waveform);
}

void MainHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the full rectangle, as the opaque paint attribute set in the constructor demands.
    painter.fillRect(rect(), Color::appBackground());
}

} // namespace brevant
