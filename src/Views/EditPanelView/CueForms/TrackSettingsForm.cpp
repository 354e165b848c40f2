/*
 * Builds the settings page of a single track cue and refreshes it from the show. The constructor
 * makes the groups and rows once, each editable row holding a binding made by CueValues, which
 * reads straight from the show's stored cue but writes a whole Track through the cue's binding.
 * refreshRows then takes the current cue and timecode rate, makes the rows read again, and decides
 * which are enabled, visible or relabelled. Much of that depends on the pre-roll switch, which
 * governs the count-in and both pre-roll triggers. The bindings point at the ShowHistory, so it
 * has to outlive the form.
 */
#include "Views/EditPanelView/CueForms/TrackSettingsForm.h"

#include <QLabel>
#include <QVBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// Converts at the edge: the show keeps UTF-8 in std::string while the rows work in QString.
Binding<QString> textBinding(Binding<std::string> text)
{
    return Binding<QString>([text] { return QString::fromStdString(text.get()); },
                            [text](const QString& value) { text.set(value.toStdString()); });
}

// Carries an enum as an int inside a QVariant, the same form as the tags of the menu items. Those
// tags have to be int casts of the same enumerators, because a chosen tag is cast straight back to
// Enum without a range check.
template <typename Enum>
Binding<QVariant> enumBinding(Binding<Enum> value)
{
    return Binding<QVariant>([value] { return QVariant(static_cast<int>(value.get())); },
                             [value](const QVariant& tag) { value.set(static_cast<Enum>(tag.toInt())); });
}

void setNote(InspectorGroup* group, const QString& note)
{
    // A group may have no note label, and then nothing happens. The label holds upper-case text,
    // so the comparison must use the upper-case form too: "Automation active" is kept as
    // "AUTOMATION ACTIVE", and comparing the raw note would find a difference on each refresh.
    if (QLabel* label = group->header()->noteLabel(); label && label->text() != note.toUpper())
        label->setText(note.toUpper());
}

using editHints::hinted;

void setLabel(FormRow* row, const QString& text)
{
    row->label()->setText(text);
}

// The cue's values read where the show keeps them: reading through the cue's binding copied the
// whole cue (lanes, sections, notes, triggers) for every row, and that was a large share of
// building the form. Writes still go through the binding.
class CueValues {
public:
    // Keeps a pointer to the state and the cue's id rather than a pointer to the cue, so each read
    // looks the cue up anew and does not depend on where the show stores it.
    CueValues(ShowHistory& state, const Uuid& id) : state_(&state), id_(id), cue_(state.trackBinding(id)) {}

    const Track& current() const
    {
        // When the id is no longer in the show, a default-constructed Track stands in, so a row
        // that reads after its cue was deleted gets default values instead of following a null
        // pointer. The result refers into the show itself: use it at once and do not keep it
        // across a write.
        static const Track none;
        const Track* cue = state_->show().tracks.find(id_);
        return cue ? *cue : none;
    }
    template <typename U>
    Binding<U> member(U Track::*field) const
    {
        // The lambdas hold their own copy of this small object, because the CueValues in the
        // form's constructor is a local that is gone long before the rows read or write.
        const CueValues values = *this;
        return Binding<U>([values, field] { return values.current().*field; },
                          [values, field](const U& value) {
                              // Starts from the cue as it is now, so the other fields keep their
                              // current values, and stores the change with one set.
                              Track whole = values.cue_.get();
                              whole.*field = value;
                              values.cue_.set(whole);
                          });
    }
    // Like member, but the write goes through a function that returns the whole changed cue. That
    // suits values whose change may have to be limited or may affect other fields, which a plain
    // field assignment would not do.
    Binding<double> rule(double (*read)(const Track&), Track (*write)(Track, double)) const
    {
        const CueValues values = *this;
        return Binding<double>(
            [values, read] { return read(values.current()); },
            [values, write](const double& value) { values.cue_.set(write(values.cue_.get(), value)); });
    }

private:
    const ShowHistory* state_;
    Uuid id_;
    Binding<Track> cue_;
};

} // namespace

TrackSettingsForm::TrackSettingsForm(ShowHistory& state, const Uuid& cueID, QWidget* parent)
    : EditPage({EditContentKind::track, cueID, std::nullopt}, parent), form_(new InspectorForm(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    Rows& r = rows_;
    const CueValues cue(state, cueID);
    // Shorthand for the rows below. It refers to the local cue and so must not outlive the
    // constructor, but the bindings it returns carry their own copy and may.
    const auto rule = [&cue](double (*read)(const Track&), Track (*write)(Track, double)) {
        return cue.rule(read, write);
    };

    // --- Track ---
    auto* track = new InspectorGroup(QStringLiteral("Track"));
    r.name = hinted(
        new TextRow(QStringLiteral("Name"), textBinding(cue.member(&Track::name)), QStringLiteral("Track name"), false),
        "editTrackName");
    r.duration = hinted(new ReadoutRow(QStringLiteral("Duration"), QString()), "editTrackDuration");
    track->addRow(r.name);
    track->addRow(r.duration);

    // --- Level ---
    r.level = new InspectorGroup(QStringLiteral("Level"), QString());
    r.levelField = hinted(
        new DbRow(QStringLiteral("Level"), rule([](const Track& t) { return t.volume; }, trackrules::withVolume)),
        "editTrackVolumeField");
    r.slider =
        hinted(new LevelSlider(rule([](const Track& t) { return t.volume; }, trackrules::withVolume)), "trackVolume");
    r.fadeIn =
        hinted(new SecondsField(QStringLiteral("Fade In"),
                                rule([](const Track& t) { return t.fade.fadeInSeconds; }, trackrules::withFadeIn)),
               "editFadeIn");
    r.fadeOut =
        hinted(new SecondsField(QStringLiteral("Fade Out"),
                                rule([](const Track& t) { return t.fade.fadeOutSeconds; }, trackrules::withFadeOut)),
               "editFadeOut");
    r.level->addRow(r.levelField);
    r.level->addRow(r.slider);
    r.level->addRow(r.fadeIn);
    r.level->addRow(r.fadeOut);

    // --- In / Out Points ---
    r.points = new InspectorGroup(QStringLiteral("In / Out Points"));
    r.start = hinted(new TimeRow(QStringLiteral("Start"),
                                 rule([](const Track& t) { return t.startSeconds; }, trackrules::withStart)),
                     "editStart");
    // Unlike Start, End does not read a field directly: it shows what outPoint works out from the
    // cue, and withEnd takes the edited value back.
    r.end = hinted(new TimeRow(QStringLiteral("End"), rule(trackrules::outPoint, trackrules::withEnd)), "editEnd");
    r.length = new ReadoutRow(QStringLiteral("Length"), QString());
    r.crossfade =
        hinted(new SwitchRow(QStringLiteral("Crossfade In"), cue.member(&Track::crossfadeEnabled)), "editCrossfade");
    r.crossfadeLength =
        hinted(new SecondsField(QStringLiteral("Crossfade Length"),
                                rule([](const Track& t) { return t.crossfadeInSeconds; }, trackrules::withCrossfadeIn)),
               "editCrossfadeLength");
    // The casts give the braced list one element type, since the rows are of different classes.
    // The order of the list is the order of the rows in the group.
    for (QWidget* row : {static_cast<QWidget*>(r.start), static_cast<QWidget*>(r.end), static_cast<QWidget*>(r.length),
                         static_cast<QWidget*>(r.crossfade), static_cast<QWidget*>(r.crossfadeLength)})
        r.points->addRow(row);

    form_->addPrimary(track);
    form_->addPrimary(r.level);
    form_->addPrimary(r.points);

    // --- Timecode ---
    r.timecode = new InspectorGroup(QStringLiteral("Timecode"));
    // The rate is passed as a callback, not a value, so the row gets the rate_ of the moment it
    // asks. The constructor has no rate yet; refreshRows supplies it.
    r.timecodeStart = hinted(
        new TimecodeRow(QStringLiteral("Start"),
                        rule([](const Track& t) { return t.timecodeStartSeconds; }, trackrules::withTimecodeStart),
                        [this] { return rate_; }),
        "editTimecodeStart");
    r.preRoll =
        hinted(new SwitchRow(QStringLiteral("Pre-Roll"), cue.member(&Track::timecodePreRollEnabled)), "editTcPreRoll");
    const auto bars = cue.member(&Track::timecodePreRollBars);
    // The bar count is optional, and a menu tag cannot be empty, so -1 stands for no bar count,
    // shown as "Seconds". Choosing the two-bar item sends tag 2 and stores 2; choosing "Seconds"
    // sends -1, which fails value > 0 and stores nullopt, and that reads back as -1.
    r.preRollLength = hinted(new MenuRow(QStringLiteral("Pre-Roll Length"),
                                         Binding<QVariant>([bars] { return QVariant(int(bars.get().value_or(-1))); },
                                                           [bars](const QVariant& tag) {
                                                               const int value = tag.toInt();
                                                               bars.set(value > 0 ? std::optional<std::int64_t>(value)
                                                                                  : std::nullopt);
                                                           }),
                                         {{QStringLiteral("Seconds"), -1},
                                          {edittexts::preRollBarsLabel(1), 1},
                                          {edittexts::preRollBarsLabel(2), 2},
                                          {edittexts::preRollBarsLabel(4), 4}}),
                             "editPreRollLength");
    // This readout and the number field after it carry the same label on purpose. refreshRows
    // shows exactly one of them, so the user sees a single Pre-Roll Time row that is either
    // computed or editable.
    r.preRollReadout = new ReadoutRow(QStringLiteral("Pre-Roll Time"), QString());
    r.preRollSeconds = hinted(
        new NumberRow(QStringLiteral("Pre-Roll Time"),
                      rule([](const Track& t) { return t.timecodePreRollSeconds; }, trackrules::withPreRollSeconds),
                      QStringLiteral("s"), std::nullopt, 0.1),
        "editTcPreRoll");
    r.countIn =
        hinted(new SwitchRow(QStringLiteral("Count-In"), cue.member(&Track::preRollClickEnabled)), "editPreRollClick");
    for (QWidget* row : {static_cast<QWidget*>(r.timecodeStart), static_cast<QWidget*>(r.preRoll),
                         static_cast<QWidget*>(r.preRollLength), static_cast<QWidget*>(r.preRollReadout),
                         static_cast<QWidget*>(r.preRollSeconds), static_cast<QWidget*>(r.countIn)})
        r.timecode->addRow(row);

    // --- MIDI Triggers ---
    const auto midiTrigger = cue.member(&Track::preRollMidiTrigger);
    r.midi = new InspectorGroup(QStringLiteral("MIDI Triggers"), QString(), Color::midiTrigger());
    r.midiEnabled =
        hinted(new SwitchRow(QStringLiteral("Enabled"), cue.member(&Track::midiTriggersEnabled)), "editEnableTriggers");
    r.midiPreRoll =
        hinted(new SwitchRow(QStringLiteral("Pre-Roll Trigger"), cue.member(&Track::preRollMidiTriggerEnabled)),
               "editPreRollTrigger");
    r.midiType = hinted(new MenuRow(QStringLiteral("Type"), enumBinding(midiTrigger.member(&MidiTrigger::type)),
                                    {{QStringLiteral("Note On/Off"), int(MidiTriggerType::noteOn)},
                                     {QStringLiteral("CC"), int(MidiTriggerType::cc)}}),
                        "editTriggerType");
    // The channel is edited as 1 to 16, while number and value take the 7-bit MIDI range of 0 to
    // 127. The same two rows serve notes and controllers; refreshRows renames them to match the
    // type.
    r.midiChannel = hinted(new IntRow(QStringLiteral("Channel"), midiTrigger.member(&MidiTrigger::channel), 1, 16),
                           "editTriggerChannel");
    r.midiNumber = hinted(new IntRow(QStringLiteral("Note #"), midiTrigger.member(&MidiTrigger::number), 0, 127),
                          "editTriggerNumber");
    r.midiValue = hinted(new IntRow(QStringLiteral("Velocity"), midiTrigger.member(&MidiTrigger::value), 0, 127),
                         "editTriggerValue");
    r.midiDuration = hinted(new NumberRow(QStringLiteral("Note Duration"),
                                          rule([](const Track& t) { return t.preRollMidiTrigger.durationSeconds; },
                                               trackrules::withPreRollNoteDuration),
                                          QStringLiteral("s"), std::pair{0.01, 300.0}, 0.1),
                            "editTriggerDuration");
    for (QWidget* row :
         {static_cast<QWidget*>(r.midiEnabled), static_cast<QWidget*>(r.midiPreRoll), static_cast<QWidget*>(r.midiType),
          static_cast<QWidget*>(r.midiChannel), static_cast<QWidget*>(r.midiNumber), static_cast<QWidget*>(r.midiValue),
          static_cast<QWidget*>(r.midiDuration)})
        r.midi->addRow(row);

    // --- OSC Triggers ---
    const auto oscTrigger = cue.member(&Track::preRollOSCTrigger);
    r.osc = hinted(new InspectorGroup(QStringLiteral("OSC Triggers"), QString(), Color::oscTrigger()),
                   "editOSCTriggerCount");
    r.oscEnabled = hinted(new SwitchRow(QStringLiteral("Enabled"), cue.member(&Track::oscTriggersEnabled)),
                          "editEnableOSCTriggers");
    r.oscPreRoll =
        hinted(new SwitchRow(QStringLiteral("Pre-Roll Trigger"), cue.member(&Track::preRollOSCTriggerEnabled)),
               "editPreRollOSCTrigger");
    r.oscAddress = hinted(new TextRow(QStringLiteral("Address"), textBinding(oscTrigger.member(&OSCTrigger::address)),
                                      QStringLiteral("/address"), true),
                          "editOSCAddress");
    r.oscKind =
        hinted(new MenuRow(QStringLiteral("Argument"), enumBinding(oscTrigger.member(&OSCTrigger::argumentKind)),
                           {{QStringLiteral("None"), int(OSCArgumentKind::none)},
                            {QStringLiteral("Integer"), int(OSCArgumentKind::int32)},
                            {QStringLiteral("Float"), int(OSCArgumentKind::float32)},
                            {QStringLiteral("Text"), int(OSCArgumentKind::string)}}),
               "editOSCArgumentKind");
    r.oscValue = hinted(new TextRow(QStringLiteral("Value"), textBinding(oscTrigger.member(&OSCTrigger::argumentText)),
                                    std::nullopt, true),
                        "editOSCArgumentValue");
    for (QWidget* row :
         {static_cast<QWidget*>(r.oscEnabled), static_cast<QWidget*>(r.oscPreRoll), static_cast<QWidget*>(r.oscAddress),
          static_cast<QWidget*>(r.oscKind), static_cast<QWidget*>(r.oscValue)})
        r.osc->addRow(row);

    form_->addSecondary(r.timecode);
    form_->addSecondary(r.midi);
    form_->addSecondary(r.osc);
}

void TrackSettingsForm::refreshRows(const EditPageInputs& inputs)
{
    const Track& cue = *inputs.cue;
    // Must be set before timecodeStart is refreshed below, since that row fetches the rate through
    // its callback and would otherwise use the previous one.
    rate_ = inputs.rate;
    Rows& r = rows_;
    const bool hasAudio = cue.hasAudio();

    r.name->refresh();
    r.duration->setValue(timeString(cue.duration));

    // While volume automation is on, the note says so and the two fade rows are disabled, but
    // their stored values stay and are still refreshed.
    setNote(r.level, cue.volumeAutomationEnabled ? QStringLiteral("Automation active") : QString());
    formEnabled(r.level, hasAudio);
    r.levelField->refresh();
    r.slider->refresh();
    r.fadeIn->refresh();
    r.fadeOut->refresh();
    formEnabled(r.fadeIn, !cue.volumeAutomationEnabled);
    formEnabled(r.fadeOut, !cue.volumeAutomationEnabled);

    formEnabled(r.points, hasAudio);
    r.start->refresh();
    r.end->refresh();
    r.length->setValue(timeString(trackrules::playingLength(cue)));
    r.crossfade->refresh();
    r.crossfadeLength->refresh();
    formEnabled(r.crossfadeLength, cue.crossfadeEnabled);

    const bool preRoll = cue.timecodePreRollEnabled;
    // Pre-roll length and count-in are both measured against the beat grid, so they need a usable
    // grid as well as pre-roll switched on. The pre-roll time in seconds needs only the switch.
    const bool gridUsable = cue.beatGridUsable();
    r.timecodeStart->refresh();
    r.preRoll->refresh();
    r.preRollLength->refresh();
    formEnabled(r.preRollLength, preRoll && gridUsable);
    const bool readout = edittexts::showsPreRollReadout(cue);
    r.preRollReadout->setVisible(readout);
    r.preRollSeconds->setVisible(!readout);
    r.preRollReadout->setValue(edittexts::preRollTimeText(cue));
    r.preRollSeconds->refresh();
    formEnabled(r.preRollSeconds, preRoll);
    r.countIn->refresh();
    formEnabled(r.countIn, preRoll && gridUsable);

    // The note counts the cue's list of triggers. The pre-roll trigger edited in this group is a
    // separate field and is not part of that number.
    setNote(r.midi, edittexts::triggerCountNote(cue.midiTriggers.size()));
    r.midiEnabled->refresh();
    r.midiPreRoll->refresh();
    formEnabled(r.midiPreRoll, preRoll);
    // The detail rows appear only when pre-roll and its MIDI trigger are both on. With both on and
    // type CC, midiDuration stays hidden, as only a note has a length, and the labels become "CC
    // #" and "Value"; with a note type all five rows show.
    const bool midiDetails = preRoll && cue.preRollMidiTriggerEnabled;
    const bool noteOn = cue.preRollMidiTrigger.type == MidiTriggerType::noteOn;
    for (QWidget* row : {static_cast<QWidget*>(r.midiType), static_cast<QWidget*>(r.midiChannel),
                         static_cast<QWidget*>(r.midiNumber), static_cast<QWidget*>(r.midiValue)})
        row->setVisible(midiDetails);
    r.midiDuration->setVisible(midiDetails && noteOn);
    setLabel(r.midiNumber, noteOn ? QStringLiteral("Note #") : QStringLiteral("CC #"));
    setLabel(r.midiValue, noteOn ? QStringLiteral("Velocity") : QStringLiteral("Value"));
    // Hidden rows are refreshed as well, so they already hold current values when a switch brings
    // them into view.
    r.midiType->refresh();
    r.midiChannel->refresh();
    r.midiNumber->refresh();
    r.midiValue->refresh();
    r.midiDuration->refresh();

    setNote(r.osc, edittexts::triggerCountNote(cue.oscTriggers.size()));
    r.oscEnabled->refresh();
    r.oscPreRoll->refresh();
    formEnabled(r.oscPreRoll, preRoll);
    // Works like the MIDI details, with one more condition: the Value row is hidden for an
    // argument kind of none, since there is then no argument to enter. The stored argumentText is
    // not cleared by this.
    const bool oscDetails = preRoll && cue.preRollOSCTriggerEnabled;
    r.oscAddress->setVisible(oscDetails);
    r.oscKind->setVisible(oscDetails);
    r.oscValue->setVisible(oscDetails && cue.preRollOSCTrigger.argumentKind != OSCArgumentKind::none);
    r.oscAddress->refresh();
    r.oscKind->refresh();
    r.oscValue->refresh();
}

} // namespace brevant
