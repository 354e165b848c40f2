/*
 * Builds the Show page: stop fade, zoom and lane options, guide voice, the lock PIN, the show
 * check and the stage display. Its controls read and write the show state and the playback engine
 * through bindings, so the page holds no copy of the values. Change signals from both objects lead
 * to refresh(), which shows the current values again and blocks the lane picker while the show is
 * locked. The PIN field is a group of its own that follows the lock by itself.
 */
#include "Views/Settings/ShowPage.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowLock.h"
#include "App/Settings/ShowLockPin.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/FormControls/Forms.h"
#include "Views/GuideVoiceSettings/GuideVoiceSettings.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

const QString lockedHelp = QStringLiteral("Unlock the show to change its PIN.");

} // namespace

ShowLockSettingsGroup::ShowLockSettingsGroup(ShowHistory& state, QWidget* parent)
    : QWidget(parent), state_(state), field_(new QLineEdit)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new InspectorGroup(QStringLiteral("Show Lock"), std::nullopt, std::nullopt, this);
    field_->setEchoMode(QLineEdit::Password);
    field_->setFixedWidth(Metrics::fieldNarrow + 20);
    field_->setAlignment(Qt::AlignCenter);
    field_->setMaxLength(64);
    field_->setAccessibleName(QStringLiteral("Unlock PIN"));
    // textEdited fires only for the user's own edits, so the setText() call in edited() does not
    // come back here.
    connect(field_, &QLineEdit::textEdited, this, &ShowLockSettingsGroup::edited);
    group->addRow(new SettingsRow(QStringLiteral("Unlock PIN"), std::nullopt, field_));
    group->addRow(new SettingsCaption(
        QStringLiteral("Unlocking and quitting ask for this PIN."),
        QStringLiteral("Transport → Lock Show (Ctrl+Shift+L) keeps a running show in Show mode and lets only GO, "
                       "Escape, Return and Panic act. With a four-digit PIN set here, unlocking — and quitting — asks "
                       "for it.")));
    column->addWidget(group);
    // Locking or unlocking from anywhere else updates the field at once; the direct call below
    // sets its first state.
    connect(&state_.lock(), &ShowLock::isShowLockedChanged, this, &ShowLockSettingsGroup::refresh);
    refresh();
}

void ShowLockSettingsGroup::edited(const QString& typed)
{
    // Runs on each keystroke. commit() returns the text it kept, and the field is rewritten only
    // when that differs from what was typed, because setText() would move the cursor to the end.
    const QString kept = ShowLockPin::commit(state_, typed);
    if (kept != typed)
        field_->setText(kept);
    // The edit may have set or removed the PIN, and the placeholder depends on that.
    refresh();
}

void ShowLockSettingsGroup::refresh()
{
    const bool locked = state_.lock().isShowLocked();
    field_->setEnabled(!locked);
    field_->setToolTip(locked ? lockedHelp : QString());
    // Only the placeholder tells whether a PIN is set; this method does not put the PIN itself
    // into the field.
    field_->setPlaceholderText(state_.lock().hasLockPIN() ? setPlaceholder : emptyPlaceholder);
}

ShowPage::ShowPage(SettingsView& view, QWidget* parent) : SettingsPage(parent), view_(view)
{
    // The bindings below capture this pointer and the engine as they are, so both objects must
    // outlive the page.
    ShowHistory* state = &historyOf(*view.objects().appState);
    PlaybackEngine* engine = view.objects().engine;

    auto* showMode = new InspectorGroup(QStringLiteral("Show Mode"));
    // The value is read from the engine at each use. The stepper gets a copy of this binding, so
    // arrows and field work on the same number.
    const Binding<double> fade([engine] { return engine->stopFadeSeconds(); },
                               [engine](const double& seconds) { engine->setStopFadeSeconds(seconds); });
    stopFade_ = FormField::create(fade, AppNumber::decimal(1), Metrics::fieldDecimal);
    stepper_ = new Stepper;
    connect(stepper_, &Stepper::stepped, this, [this, fade](int direction) {
        // A step without a result changes nothing. Otherwise the value is rounded to one decimal:
        // 0.30000000000000004 becomes 3 after the multiplication and rounding, and is stored as
        // 0.3.
        if (const auto next = steppedValue(fade.get(), direction, 0.1, std::nullopt)) {
            // Tenths stay tenths however often the arrows are pressed.
            fade.set(std::round(*next * 10) / 10);
            stopFade_->showUnlessEdited();
        }
    });
    showMode->addRow(new SettingsRow(QStringLiteral("Stop Fade-Out"), QStringLiteral("s"), stopFade_, stepper_));
    showMode->addRow(new SettingsCaption(QStringLiteral("Escape, Stop and the Enter fade-and-go."),
                                         QStringLiteral("Fade length when stopping playback — applies to Escape, the "
                                                        "Enter fade-and-go, and the Stop button.")));
    keepZoom_ = new SwitchRow(QStringLiteral("Keep Zoom Level When Switching Tracks"),
                              Binding<bool>([state] { return state->preserveZoomOnTrackSwitch(); },
                                            [state](const bool& on) { state->setPreserveZoomOnTrackSwitch(on); }));
    showMode->addRow(keepZoom_);
    showMode->addRow(new SettingsCaption(QStringLiteral("Only applies in Show mode with Follow Playhead enabled.")));
    addGroup(showMode);

    auto* lanes = new InspectorGroup(QStringLiteral("Lanes Without Audio"));
    scope_ = new PickerRow(QStringLiteral("Hide in Show Mode"),
                           Binding<QVariant>(
                               [state] {
                                   // These strings must match the option values given to
                                   // setOptions() below, or the picker would show no selection.
                                   return QVariant(state->show().emptyLaneHidingScope == EmptyLaneHidingScope::cue
                                                       ? QStringLiteral("cue")
                                                       : QStringLiteral("show"));
                               },
                               [state](const QVariant& value) {
                                   // refresh() also disables the picker while the show is locked,
                                   // but the setter checks for itself, so a write that arrives by
                                   // another way cannot change a locked show.
                                   if (state->lock().isShowLocked())
                                       return;
                                   // Anything other than "cue" is taken as the whole show.
                                   state->lanes().setEmptyLaneHidingScope(value.toString() == QStringLiteral("cue")
                                                                              ? EmptyLaneHidingScope::cue
                                                                              : EmptyLaneHidingScope::show);
                               }));
    scope_->setOptions({{QStringLiteral("For the Whole Show"), QStringLiteral("show")},
                        {QStringLiteral("Per Cue"), QStringLiteral("cue")}});
    lanes->addRow(scope_);
    lanes->addRow(new SettingsCaption(
        QStringLiteral("Saved with this show."),
        QStringLiteral("Where “Hide Lanes Without Audio in Show Mode” is set, in the Edit panel’s Lanes section: once "
                       "for every cue, or on each cue by itself. Saved with this show.")));
    addGroup(lanes);

    // A factory from the caller takes precedence over the standard group. Whichever widget results
    // is given the same object name and the same place on the page.
    if (view.services().makeGuideVoiceGroup) {
        guideVoice_ = view.services().makeGuideVoiceGroup();
    } else if (state && engine) {
        guideVoice_ = new GuideVoiceSettingsGroup(*state, *engine, GuideVoiceList::of(*state));
    } else {
        guideVoice_ = new QWidget;
        guideVoice_->setFixedHeight(0);
    }
    guideVoice_->setObjectName(QStringLiteral("GuideVoiceSlot"));
    addGroup(guideVoice_);

    // The group connects to the lock itself, so it stays correct even without a refresh() of the
    // page.
    lock_ = new ShowLockSettingsGroup(*state);
    addGroup(lock_);

    auto* check = new InspectorGroup(QStringLiteral("Show Check"));
    showCheck_ = new SwitchRow(QStringLiteral("Check the Show When Entering Show Mode"),
                               Binding<bool>([state] { return state->showCheckOnShowMode(); },
                                             [state](const bool& on) { state->setShowCheckOnShowMode(on); }));
    check->addRow(showCheck_);
    check->addRow(new SettingsCaption(QStringLiteral("The report opens only when something needs attention."),
                                      QStringLiteral("Verifies the audio files and the audio, MIDI and OSC routing. "
                                                     "The report only appears when something needs attention.")));
    addGroup(check);

    auto* stage = new InspectorGroup(QStringLiteral("Stage Display"));
    configure_ = new QPushButton(QStringLiteral("Configure…"));
    configure_->setFocusPolicy(Qt::NoFocus);
    // Decided once, when the page is built: the view offers its services read-only, so a callback
    // does not turn up later.
    configure_->setEnabled(static_cast<bool>(view.services().openStageDisplaySettings));
    connect(configure_, &QPushButton::clicked, this, [this] {
        if (view_.services().openStageDisplaySettings)
            view_.services().openStageDisplaySettings();
    });
    auto* configureHolder = new QWidget;
    auto* configureLine = new QHBoxLayout(configureHolder);
    configureLine->setContentsMargins(0, 0, 0, 0);
    configureLine->addWidget(configure_);
    stage->addRow(new SettingsRow(QStringLiteral("Second Screen"), std::nullopt, configureHolder));
    addGroup(stage);

    // With the page as context, these connections end when it is destroyed, although the engine
    // and the show state may live on.
    connect(engine, &PlaybackEngine::stopFadeSecondsChanged, this, [this] { refresh(); });
    // The braced list must deduce one pointer type, so a signal can join this loop only if it has
    // the same signature as the others; one with other arguments needs its own connect().
    for (auto signal : {&ShowHistory::showChanged, &ShowHistory::preserveZoomOnTrackSwitchChanged,
                        &ShowHistory::showCheckOnShowModeChanged})
        connect(state, signal, this, [this] { refresh(); });
    // The lock is a separate object with its own signal, and the lane picker's enabled state hangs
    // on it.
    connect(&state->lock(), &ShowLock::isShowLockedChanged, this, [this] { refresh(); });
    // Applies the lock state for the first time; until here the lane picker is enabled even in a
    // locked show.
    refresh();
}

void ShowPage::refresh()
{
    const ShowHistory* state = &historyOf(*view_.objects().appState);
    stopFade_->refresh();
    keepZoom_->refresh();
    scope_->refresh();
    const bool locked = state->lock().isShowLocked();
    // A locked show still displays its lane setting, since the picker is refreshed first and only
    // then disabled. The tooltip gives the reason and is cleared again on unlocking.
    scope_->setEnabled(!locked);
    scope_->setToolTip(locked ? QStringLiteral("Unlock the show to change where lanes are hidden.") : QString());
    showCheck_->refresh();
    lock_->refresh();
}

} // namespace brevant
