/*
 * Builds the form of one loop once and then refreshes it in place. The constructor makes the rows
 * and ties them to the loop through bindings from TimelineEdits, so an edit goes straight from a
 * row to the show. refreshRows takes the way back: it has the rows read their bindings again and
 * sets from the inputs what has no binding, namely the length, which rows are visible and which
 * are dimmed.
 */
#include "Views/EditPanelView/ItemForms/LoopForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/ItemForms/ItemFormParts.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    setForegroundColor(label, QPalette::WindowText, Color::secondaryLabel());
    return label;
}

} // namespace

// The rows' bindings and the delete action outlive this constructor and work on `state`, so the
// ShowHistory has to outlive the form. The ids are captured by value.
LoopForm::LoopForm(ShowHistory& state, const Uuid& cueID, const Uuid& loopID, QWidget* parent)
    : EditPage({EditContentKind::loop, cueID, loopID}, parent), loopID_(loopID), form_(new InspectorForm(this))
{
    using namespace itemforms;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    Rows& r = rows_;
    // The TimelineEdits is a temporary that is gone after this statement, while the binding is
    // copied into the rows and used for as long as they live.
    const Binding<Loop> loop = TimelineEdits(state).loopBinding(cueID, loopID);

    auto* group = new InspectorGroup(QStringLiteral("Loop"));
    r.name = hinted(
        new TextRow(QStringLiteral("Name"), textBinding(loop.member(&Loop::name)), QStringLiteral("Loop name"), false),
        "editLoopName");
    r.enabled = hinted(new SwitchRow(QStringLiteral("Enabled"), loop.member(&Loop::enabled)), "editLoopEnabled");
    // Start and End have bindings of their own instead of loop.member, so a new time passes
    // through TimelineEdits as a start or an end and not as a plain field.
    r.start = hinted(new TimeRow(QStringLiteral("Start"), TimelineEdits(state).loopStartBinding(cueID, loopID)),
                     "editLoopStart");
    r.end =
        hinted(new TimeRow(QStringLiteral("End"), TimelineEdits(state).loopEndBinding(cueID, loopID)), "editLoopEnd");
    // A readout has no binding. It stays empty until refreshRows computes the length from both
    // ends.
    r.length = hinted(new ReadoutRow(QStringLiteral("Length"), QString()), "editLoopLength");
    // The rows are of different classes, so the casts give the list one type. Its order is the
    // order on screen.
    for (QWidget* row : {static_cast<QWidget*>(r.name), static_cast<QWidget*>(r.enabled),
                         static_cast<QWidget*>(r.start), static_cast<QWidget*>(r.end), static_cast<QWidget*>(r.length)})
        group->addRow(row);
    form_->addPrimary(group);

    auto* repeats = new InspectorGroup(QStringLiteral("Repeats"));
    r.playCount =
        hinted(new SwitchRow(QStringLiteral("Play Count"), loop.member(&Loop::playCountEnabled)), "editPlayCount");
    r.passes = hinted(new IntRow(QStringLiteral("Passes"), loop.member(&Loop::playCount), 1, 999), "editPlayCount");
    // Stands in for the number when the loop has no play count, right-aligned at the field's width
    // so that it sits where the number would.
    auto* infinity = secondaryLabel(QStringLiteral("\u221E"));
    infinity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    infinity->setFixedWidth(Metrics::fieldValue);
    r.endlessPasses = hinted(new FormRow(QStringLiteral("Passes"), std::nullopt, infinity), "editPlayCount");
    const auto exit = loop.member(&Loop::exitQuantize);
    // The menu knows tags, not optionals: exitTag turns "no quantize" into -1 and exitFromTag
    // turns -1 back into none. Both have to agree with the tags in loopExitItems.
    r.exit = hinted(new MenuRow(QStringLiteral("Exit"),
                                Binding<QVariant>([exit] { return QVariant(exitTag(exit.get())); },
                                                  [exit](const QVariant& tag) { exit.set(exitFromTag(tag.toInt())); }),
                                loopExitItems()),
                    "editLoopExit");
    for (QWidget* row : {static_cast<QWidget*>(r.playCount), static_cast<QWidget*>(r.passes),
                         static_cast<QWidget*>(r.endlessPasses), static_cast<QWidget*>(r.exit)})
        repeats->addRow(row);
    form_->addPrimary(repeats);

    r.ducking = new InspectorGroup(QStringLiteral("Ducking"));
    r.reduceVolume = hinted(new SwitchRow(QStringLiteral("Reduce Volume"), loop.member(&Loop::reduceVolumeEnabled)),
                            "editLoopDucking");
    const auto db = loop.member(&Loop::reduceVolumeDb);
    // Clamped in both directions: a stored value outside the range is shown at its limit, but the
    // stored one changes only when the field is edited.
    const Binding<double> attenuation([db] { return clampedAttenuation(db.get()); },
                                      [db](const double& value) { db.set(clampedAttenuation(value)); });
    auto* value = new QWidget;
    auto* valueLayout = new QHBoxLayout(value);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLayout->setSpacing(2);
    // The minus is a label in front of the field and no part of the number that is edited.
    valueLayout->addWidget(secondaryLabel(QStringLiteral("\u2212")));
    r.attenuationField = FormField::create(attenuation, AppNumber::decimal(1), Metrics::fieldValue);
    valueLayout->addWidget(r.attenuationField);
    r.attenuation = hinted(new FormRow(QStringLiteral("Attenuation"), QStringLiteral("dB"), value), "editLoopDucking");
    r.fadeIn =
        hinted(new SecondsField(QStringLiteral("Fade In"), loop.member(&Loop::fadeInSeconds)), "editLoopDuckFadeIn");
    r.fadeOut =
        hinted(new SecondsField(QStringLiteral("Fade Out"), loop.member(&Loop::fadeOutSeconds)), "editLoopDuckFadeOut");
    for (QWidget* row : {static_cast<QWidget*>(r.reduceVolume), static_cast<QWidget*>(r.attenuation),
                         static_cast<QWidget*>(r.fadeIn), static_cast<QWidget*>(r.fadeOut)})
        r.ducking->addRow(row);
    form_->addSecondary(r.ducking);
    // Deletes through the ids and not through a kept Loop, so the action holds nothing that could
    // go stale between refreshes.
    r.remove = hinted(new DeleteButton(QStringLiteral("Delete Loop"),
                                       [&state, cueID, loopID] { TimelineEdits(state).deleteLoop(cueID, loopID); }),
                      "editDeleteLoop");
    form_->addSecondary(r.remove);
}

void LoopForm::refreshRows(const EditPageInputs& inputs)
{
    // Without a cue, or once the loop is deleted, a default Loop is shown, so the code below needs
    // no check for a missing item.
    const Loop shown = inputs.cue ? itemforms::findItem(inputs.cue->loops, loopID_) : Loop{};
    Rows& r = rows_;
    r.name->refresh();
    r.enabled->refresh();
    r.start->refresh();
    r.end->refresh();
    r.length->setValue(itemforms::lengthText(shown.startSeconds, shown.endSeconds));
    r.playCount->refresh();
    // Both rows stay; the stored switch decides which one is shown.
    r.passes->setVisible(shown.playCountEnabled);
    // The opposite condition of the row above, so exactly one of the two "Passes" rows is shown.
    r.endlessPasses->setVisible(!shown.playCountEnabled);
    r.passes->refresh();
    r.exit->refresh();
    r.reduceVolume->refresh();
    // Depends on the stored switch: with Reduce Volume off these three rows are disabled, but
    // their values are still refreshed below.
    for (QWidget* row :
         {static_cast<QWidget*>(r.attenuation), static_cast<QWidget*>(r.fadeIn), static_cast<QWidget*>(r.fadeOut)})
        formEnabled(row, shown.reduceVolumeEnabled);
    // The attenuation row is a bare FormRow around a widget built here, so its field is refreshed
    // directly.
    r.attenuationField->refresh();
    r.fadeIn->refresh();
    r.fadeOut->refresh();
}

} // namespace brevant
