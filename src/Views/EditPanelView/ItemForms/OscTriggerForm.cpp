/*
 * Builds the edit page for one OSC trigger and keeps its rows current. The constructor ties the
 * editable rows to members of a single trigger binding, so an edit goes straight to the show
 * state. Refreshing finds the trigger by ID in the cue it is given and fills the parts that have
 * no binding: the time, the preview and whether Value is shown.
 */
#include "Views/EditPanelView/ItemForms/OscTriggerForm.h"

#include <QVBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/ItemForms/ItemFormParts.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"

namespace brevant {

OscTriggerForm::OscTriggerForm(ShowHistory& state, const Uuid& cueID, const Uuid& triggerID, QWidget* parent)
    : EditPage({EditContentKind::oscTrigger, cueID, triggerID}, parent), triggerID_(triggerID),
      form_(new InspectorForm(this))
{
    using namespace itemforms;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    const Binding<OSCTrigger> trigger = TimelineEdits(state).oscTriggerBinding(cueID, triggerID);

    auto* group = new InspectorGroup(QStringLiteral("Trigger"));
    rows_.name = hinted(new TextRow(QStringLiteral("Name"), textBinding(trigger.member(&OSCTrigger::name)),
                                    QStringLiteral("Trigger name"), false),
                        "editOSCTriggerName");
    rows_.time = hinted(new ReadoutRow(QStringLiteral("Time"), QString()), "editTriggerTime");
    group->addRow(rows_.name);
    group->addRow(rows_.time);
    form_->addPrimary(group);
    // The handler keeps a reference to the state and its own copies of both IDs, so the state has
    // to outlive the button.
    rows_.remove = hinted(
        new DeleteButton(QStringLiteral("Delete Trigger"),
                         [&state, cueID, triggerID] { TimelineEdits(state).deleteOSCTrigger(cueID, triggerID); }),
        "editDeleteOSCTrigger");
    form_->addPrimary(rows_.remove);

    auto* message = new InspectorGroup(QStringLiteral("Message"));
    rows_.address = hinted(new TextRow(QStringLiteral("Address"), textBinding(trigger.member(&OSCTrigger::address)),
                                       QStringLiteral("/address"), true),
                           "editOSCAddress");
    rows_.kind = hinted(
        new MenuRow(QStringLiteral("Argument"), enumBinding(trigger.member(&OSCTrigger::argumentKind)), oscKindItems()),
        "editOSCArgumentKind");
    rows_.value = hinted(new TextRow(QStringLiteral("Value"), textBinding(trigger.member(&OSCTrigger::argumentText)),
                                     std::nullopt, true),
                         "editOSCArgumentValue");
    message->addRow(rows_.address);
    message->addRow(rows_.kind);
    message->addRow(rows_.value);
    form_->addSecondary(message);
    rows_.preview = new MessagePreview(QString());
    form_->addSecondary(rows_.preview);
}

void OscTriggerForm::refreshRows(const EditPageInputs& inputs)
{
    // Without a cue a default trigger stands in, so the rows below need no null checks.
    const OSCTrigger shown = inputs.cue ? itemforms::findItem(inputs.cue->oscTriggers, triggerID_) : OSCTrigger{};
    rows_.name->refresh();
    rows_.time->setValue(timeString(shown.timeSeconds));
    rows_.address->refresh();
    rows_.kind->refresh();
    // An argument of kind none has no value to type, so the row goes away; it is still refreshed
    // and is current when a kind is chosen again.
    rows_.value->setVisible(shown.argumentKind != OSCArgumentKind::none);
    rows_.value->refresh();
    const QString preview = itemforms::oscPreview(shown);
    // An unchanged message is not set again, so a refresh caused by some other edit leaves the
    // preview alone.
    if (rows_.preview->text() != preview)
        rows_.preview->setMessage(preview);
}

} // namespace brevant
