/*
 * Builds the MIDI settings page and keeps it in step with the controllers behind it. The controls
 * write straight to the MIDI input and output controllers, and the change signals of those
 * controllers, the show and the show lock lead back to refresh(), which rereads the whole state.
 * Learned mappings are listed as rows keyed by identity strings, with action rows first and cue
 * rows after them. The show lock is consulted both when rows are refreshed and again when a cue
 * mapping or the whole list is about to be cleared.
 */
#include "Views/Settings/MidiPage.h"

#include <QHBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLock.h"
#include "App/Support/Prompter.h"
#include "App/Settings/ControlPageModel.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "Audio/Timecode/MidiClock/MidiClockController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/TimecodePage.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// Action rows and cue rows share one list; their identities cannot collide.
const std::string actionPrefix = "action:";

} // namespace

// The midi, midiOutput and appState objects are dereferenced in the initializer list, so they must
// exist before the page is made. The timecode controller is kept as a pointer and may be null. The
// closing refresh() touches nearly all the widgets built here, so it has to stay last.
MidiPage::MidiPage(SettingsView& view, QWidget* parent)
    : SettingsPage(parent), view_(view), midi_(*view.objects().midi), output_(*view.objects().midiOutput),
      timecode_(view.objects().timecode), state_(historyOf(*view.objects().appState))
{
    using namespace ControlPageModel;

    auto* learned = new InspectorGroup(QStringLiteral("Learned Actions"));
    for (const ShowAction action : learnedActions) {
        // The action is captured by value because the callbacks run long after the loop has ended.
        // The control is also stored in learn_, where refresh() finds it by action.
        auto* control = new LearnControl(
            QStringLiteral("Remove this mapping"), [this, action] { midi_.beginLearning(action); },
            [this, action] { midi_.clearMapping(action); });
        learn_[action] = control;
        learned->addRow(new SettingsRow(actionTitle(action), std::nullopt, control));
    }
    learned->addRow(new SettingsCaption(
        QStringLiteral("Panic stops everything at once, no fade, and sends All Notes Off."),
        QStringLiteral(
            "Panic stops everything at once — no fade — and sends All Notes Off. Also Ctrl+Alt+. or a second "
            "Escape during a fade-out, and OSC /brevant/panic.")));
    learned->addRow(new SettingsCaption(
        QStringLiteral("Chase On / Off also resumes a chase suspended by Escape, Stop or Panic."),
        QStringLiteral(
            "Chase switches following timecode on or off from a surface — or resumes it after Escape, Stop or "
            "Panic. In a locked show it only resumes. Also OSC /brevant/chase.")));
    addGroup(learned);

    auto* inputs = new InspectorGroup(QStringLiteral("Input Mappings"));
    empty_ =
        captionLabel(QStringLiteral("No MIDI mappings learned. Use the MIDI map toggle in the header to learn keys."));
    inputs->addRow(empty_);
    // Makes the row for an identity. One that starts with the prefix is an action: for "action:x"
    // the substr(7) leaves "x", which is turned back into the enum. A name that matches no action
    // leaves the button without effect. Other strings are read as a cue's Uuid, with a default
    // Uuid if parsing fails.
    mappings_ = new MappingRowList([this](const std::string& identity) {
        if (identity.rfind(actionPrefix, 0) == 0) {
            const auto action = enumFromName<ShowAction>(identity.substr(actionPrefix.size()));
            return new MappingRow(QStringLiteral("Remove this mapping"), [this, action] {
                if (action)
                    midi_.clearMapping(*action);
            });
        }
        const Uuid cue = Uuid::parse(identity).value_or(Uuid());
        // The lock is tested at the click as well, not only through setRemovable() in refresh().
        // Action rows do not consult it.
        return new MappingRow(QStringLiteral("Remove this mapping"), [this, cue] {
            if (!state_.lock().isShowLocked())
                midi_.clearTrackMapping(cue);
        });
    });
    inputs->addRow(mappings_);
    clearAll_ = settingsButton(QStringLiteral("Clear All Mappings"));
    connect(clearAll_, &QPushButton::clicked, this, &MidiPage::confirmClearAll);
    // The button gets its own line so that the stretch keeps it at the left and refresh() can hide
    // the whole line through parentWidget().
    auto* clearLine = new QWidget;
    auto* clearLayout = new QHBoxLayout(clearLine);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addWidget(clearAll_);
    clearLayout->addStretch(1);
    inputs->addRow(clearLine);
    addGroup(inputs);

    // A local pointer lets the bindings capture the controller itself instead of the page.
    MidiOutputController* output = &output_;
    auto* triggers = new InspectorGroup(QStringLiteral("Trigger Output"));
    send_ = new SwitchRow(
        QStringLiteral("Send MIDI Triggers"),
        Binding<bool>([output] { return output->enabled(); }, [output](const bool& on) { output->setEnabled(on); }));
    triggers->addRow(send_);
    // The port switch and the destinations sit in the governed block, while the send switch stays
    // outside it, since that switch decides whether the block is governed on.
    block_ = new GovernedBlock;
    virtual_ = new SwitchRow(QStringLiteral("Virtual Port (“Brevant Triggers”)"),
                             Binding<bool>([output] { return output->virtualPortEnabled(); },
                                           [output](const bool& on) { output->setVirtualPortEnabled(on); }));
    block_->addWidget(virtual_);
    destinations_ = new MidiDestinationRows([output](const std::string& name) { output->toggleDestination(name); });
    block_->addWidget(destinations_);
    triggers->addRow(block_);
    addGroup(triggers);

    refresh_ = settingsButton(QStringLiteral("Refresh"));
    refresh_->setFont(Font::caption());
    connect(refresh_, &QPushButton::clicked, this, &MidiPage::refreshDevices);
    auto* devices = new SettingsRow(QStringLiteral("MIDI Devices"), std::nullopt, refresh_);
    devices->label()->setFont(Font::caption());
    devices->label()->setColor(Color::secondaryLabel());
    addGroup(devices);

    // The braces form a list of one element type, so this loop takes only signals with the same
    // signature. A signal with other parameters needs its own connect.
    for (auto signal : {&MidiController::learningChanged, &MidiController::mappingsChanged,
                        &MidiController::trackMappingsChanged, &MidiController::mapModeChanged})
        connect(&midi_, signal, this, &MidiPage::refresh);
    for (auto signal :
         {&MidiOutputController::enabledChanged, &MidiOutputController::virtualPortEnabledChanged,
          &MidiOutputController::selectedDestinationNamesChanged, &MidiOutputController::destinationsChanged})
        connect(&output_, signal, this, &MidiPage::refresh);
    // Cue rows carry track names from the show, so a change to the show can alter their titles
    // even if no mapping changed.
    connect(&state_, &ShowHistory::showChanged, this, &MidiPage::refresh);
    connect(&state_.lock(), &ShowLock::isShowLockedChanged, this, &MidiPage::refresh);
    refresh();
}

// Rereads all state instead of applying single changes, so it can be connected to any of the
// signals. The mapping list is built as two parallel vectors, identities and contents, whose
// indices must stay aligned with the rows that sync() returns.
void MidiPage::refresh()
{
    using namespace ControlPageModel;
    const bool locked = state_.lock().isShowLocked();
    const QString lockHelp = locked ? ControlRowsText::lockedHelp : QString();

    for (const auto& [action, control] : learn_) {
        const auto found = midi_.mappings().find(action);
        const std::optional<MidiKey> key =
            found == midi_.mappings().end() ? std::nullopt : std::optional<MidiKey>(found->second);
        control->setState(midiStatusText(key), midi_.learning() == action, key.has_value());
    }

    const TrackNames names(state_.show());
    const auto cues = sortedTrackMappings(names, midi_.trackMappings());
    std::vector<std::string> identities;
    std::vector<std::pair<QString, MidiKey>> contents;
    identities.reserve(midi_.mappings().size() + cues.size());
    std::size_t actionRows = 0;
    // Walks allActions(), not just learnedActions, so a mapping of an action without a learn
    // control still gets a row from which it can be removed.
    for (const ShowAction action : allActions())
        if (const auto found = midi_.mappings().find(action); found != midi_.mappings().end()) {
            identities.push_back(actionPrefix + std::string(enumName(action)));
            contents.emplace_back(actionTitle(action), found->second);
            ++actionRows;
        }
    // Cue rows must come after the action rows, because the loop below tells them apart by index
    // alone. With two action mappings and three cue mappings actionRows is 2, so rows 0 and 1 are
    // left as they are and rows 2 to 4 follow the lock.
    for (const auto& [cue, key] : cues) {
        identities.push_back(cue.toString());
        contents.emplace_back(names.name(cue), key);
    }
    const auto rows = mappings_->sync(identities);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i]->setContent(contents[i].first, QString(), midiKeyText(contents[i].second));
        // Cue mappings belong to the show, which a lock keeps as it is.
        if (i >= actionRows)
            rows[i]->setRemovable(!locked, lockHelp);
    }
    const bool none = identities.empty();
    empty_->setVisible(none);
    mappings_->setVisible(!none);
    // Hides the wrapper line made in the constructor, not just the button, so no empty row
    // remains.
    clearAll_->parentWidget()->setVisible(!none);
    clearAll_->setEnabled(!locked);
    clearAll_->setToolTip(lockHelp);

    send_->refresh();
    virtual_->refresh();
    block_->setGoverned(output_.enabled());
    destinations_->setContent(output_.destinations(), output_.selectedDestinationNames());
}

// Asks the trigger output, the timecode output and its MIDI clock to look for devices again. The
// last two are skipped when there is no timecode controller. The page itself redraws when the
// trigger output emits destinationsChanged.
void MidiPage::refreshDevices()
{
    output_.refreshDestinations();
    if (timecode_) {
        timecode_->refreshDestinations();
        // The clock takes the new list and resolves the names already chosen; it picks none itself.
        timecode_->clock().refreshDestinations();
    }
}

// Cancels a learn still waiting for a key when the page goes out of view, as the control that
// shows it as pending is then hidden too.
void MidiPage::hideEvent(QHideEvent* event)
{
    // With map mode on, a pending learn outlives the page.
    if (!midi_.mapMode() && midi_.learning())
        midi_.setLearning(std::nullopt);
    SettingsPage::hideEvent(event);
}

// Does nothing without a prompter, since the mappings are not cleared unless the user has
// confirmed.
void MidiPage::confirmClearAll()
{
    Prompter* prompter = view_.services().prompter;
    if (!prompter || state_.lock().isShowLocked())
        return;
    // The answer is compared with the position of the button in this list: 0 is "Clear All
    // Mappings" and 1 is "Cancel". Reordering the buttons would change what is confirmed.
    const int answer = prompter->alert(
        {clearTitle.toStdString(), std::string(), {"Clear All Mappings", "Cancel"}, Prompter::Style::warning});
    // The lock is read a second time because it may have been set while the alert was open.
    if (answer == 0 && !state_.lock().isShowLocked())
        midi_.clearAllMappings();
}

} // namespace brevant
