/*
 * Builds the form of one MIDI trigger and keeps it in step with the show. The constructor creates
 * the rows for every trigger type at once and binds them to the trigger's fields. refreshRows then
 * fits them to the current type by changing two titles and showing or hiding the duration, so a
 * change of type needs no rebuilt form.
 */
#include "Views/EditPanelView/ItemForms/MidiTriggerForm.h"

#include <QVBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/ItemForms/ItemFormParts.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"

namespace brevant {

MidiTriggerForm::MidiTriggerForm(ShowHistory& state, const Uuid& cueID, const Uuid& triggerID, QWidget* parent)
    : EditPage({EditContentKind::midiTrigger, cueID, triggerID}, parent), triggerID_(triggerID),
      form_(new InspectorForm(this))
{
    using namespace itemforms;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    const Binding<MidiTrigger> trigger = TimelineEdits(state).midiTriggerBinding(cueID, triggerID);
    const auto duration = trigger.member(&MidiTrigger::durationSeconds);
    // Clamps on writing only: a stored duration is shown as it is, while an entered one is brought
    // into range first. Entering 500 stores 300, and 0 stores 0.01.
    const Binding<double> clampedDuration(
        [duration] { return duration.get(); },
        [duration](const double& seconds) { duration.set(clampedNoteDuration(seconds)); });

    auto* group = new InspectorGroup(QStringLiteral("Trigger"));
    rows_.name = hinted(new TextRow(QStringLiteral("Name"), textBinding(trigger.member(&MidiTrigger::name)),
                                    QStringLiteral("Trigger name"), false),
                        "editTriggerName");
    // The time cannot be edited here. refreshRows writes it as text.
    rows_.time = hinted(new ReadoutRow(QStringLiteral("Time"), QString()), "editTriggerTime");
    rows_.type =
        hinted(new MenuRow(QStringLiteral("Type"), enumBinding(trigger.member(&MidiTrigger::type)), midiTypeItems()),
               "editTriggerType");
    group->addRow(rows_.name);
    group->addRow(rows_.time);
    group->addRow(rows_.type);
    form_->addPrimary(group);
    // `state` is captured by reference and must outlive the button; the ids are copies.
    rows_.remove = hinted(
        new DeleteButton(QStringLiteral("Delete Trigger"),
                         [&state, cueID, triggerID] { TimelineEdits(state).deleteMidiTrigger(cueID, triggerID); }),
        "editDeleteTrigger");
    form_->addPrimary(rows_.remove);

    auto* message = new InspectorGroup(QStringLiteral("Message"));
    // Channels are kept as 1 to 16, while number and value use MIDI's 7-bit range of 0 to 127.
    rows_.channel = hinted(new IntRow(QStringLiteral("Channel"), trigger.member(&MidiTrigger::channel), 1, 16),
                           "editTriggerChannel");
    // "Note #" and "Velocity" are just the first titles. refreshRows replaces them with those of
    // the trigger's type.
    rows_.number =
        hinted(new IntRow(QStringLiteral("Note #"), trigger.member(&MidiTrigger::number), 0, 127), "editTriggerNumber");
    rows_.value =
        hinted(new IntRow(QStringLiteral("Velocity"), trigger.member(&MidiTrigger::value), 0, 127), "editTriggerValue");
    // These limits match clampedNoteDuration and should change together with it.
    rows_.duration = hinted(new NumberRow(QStringLiteral("Note Duration"), clampedDuration, QStringLiteral("s"),
                                          std::pair{0.01, 300.0}, 0.1),
                            "editTriggerDuration");
    for (QWidget* row : {static_cast<QWidget*>(rows_.channel), static_cast<QWidget*>(rows_.number),
                         static_cast<QWidget*>(rows_.value), static_cast<QWidget*>(rows_.duration)})
        message->addRow(row);
    form_->addSecondary(message);
}

void MidiTriggerForm::refreshRows(const EditPageInputs& inputs)
{
    // With no cue or a deleted trigger the rows show a default MidiTrigger, whose type also picks
    // the titles.
    const MidiTrigger shown = inputs.cue ? itemforms::findItem(inputs.cue->midiTriggers, triggerID_) : MidiTrigger{};
    const auto labels = itemforms::midiLabels(shown.type);
    rows_.name->refresh();
    rows_.time->setValue(timeString(shown.timeSeconds));
    rows_.type->refresh();
    // Sets the title only when it differs, so the frequent refresh without a change of type leaves
    // the label alone.
    if (rows_.number->label()->text() != labels.number)
        rows_.number->label()->setText(labels.number);
    if (rows_.value->label()->text() != labels.value)
        rows_.value->label()->setText(labels.value);
    // Follows the type: the row is hidden where the type's labels report no duration, yet the
    // stored duration stays as it is.
    rows_.duration->setVisible(labels.duration);
    rows_.channel->refresh();
    rows_.number->refresh();
    rows_.value->refresh();
    rows_.duration->refresh();
}

} // namespace brevant
