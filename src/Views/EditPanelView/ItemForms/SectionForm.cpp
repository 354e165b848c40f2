/*
 * Builds the edit page for one section of a cue and keeps it in step with the show. Edits leave
 * the rows by different routes: name and jump quantize through bindings, range and colour through
 * the timeline edits, the count-in through the renders. On each refresh the section is looked up
 * again by ID, its range is cached in the form, and only then do the rows read their values. Menus
 * whose entries depend on the section start empty and get their lists in that refresh.
 */
#include "Views/EditPanelView/ItemForms/SectionForm.h"

#include <QLabel>
#include <QVBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowRenders.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/ItemForms/ItemFormParts.h"
#include "Views/EditPanelView/ItemForms/SectionKeyRow.h"
#include "Views/FormControls/Forms.h"
#include "Views/Theme/Theme.h"

namespace brevant {

SectionForm::SectionForm(ShowHistory& state, KeyMapController* keys, const Uuid& cueID, const Uuid& sectionID,
                         QWidget* parent)
    : EditPage({EditContentKind::section, cueID, sectionID}, parent), sectionID_(sectionID),
      form_(new InspectorForm(this))
{
    using namespace itemforms;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    Rows& r = rows_;
    const Binding<Section> section = TimelineEdits(state).sectionBinding(cueID, sectionID);
    const auto name = section.member(&Section::name);

    auto* group = new InspectorGroup(QStringLiteral("Section"));
    r.name = hinted(new TextRow(QStringLiteral("Name"), textBinding(name), QStringLiteral("Section name"), false),
                    "editSectionName");
    // The preset is no field of its own: the menu reads and writes the section's name. Picking an
    // entry stores its tag as the name, and typing a name in the row above moves the menu too.
    r.preset =
        hinted(new MenuRow(QStringLiteral("Preset"),
                           Binding<QVariant>([name] { return QVariant(QString::fromStdString(name.get())); },
                                             [name](const QVariant& tag) { name.set(tag.toString().toStdString()); }),
                           {}),
               "editSectionName");
    // Both time rows read the cached range, not the state, so they show what the last refresh
    // found. A range is always written whole: with 10 to 20 cached, typing 12 as the start sends
    // 12 and 20.
    r.start =
        hinted(new TimeRow(QStringLiteral("Start"),
                           Binding<double>([this] { return start_; },
                                           [this, &state, cueID, sectionID](const double& start) {
                                               TimelineEdits(state).setSectionRange(cueID, sectionID, start, end_);
                                           })),
               "editSectionTime");
    r.end = hinted(new TimeRow(QStringLiteral("End"),
                               Binding<double>([this] { return end_; },
                                               [this, &state, cueID, sectionID](const double& end) {
                                                   TimelineEdits(state).setSectionRange(cueID, sectionID, start_, end);
                                               })),
                   "editSectionTime");
    r.length = hinted(new ReadoutRow(QStringLiteral("Length"), QString()), "editSectionLength");
    // The empty tag stands for no colour of its own. It is written as nullopt, while a tag with
    // text is stored as that text.
    r.color =
        hinted(new MenuRow(QStringLiteral("Color"),
                           Binding<QVariant>([section] { return QVariant(colorTag(section.get().colorHex)); },
                                             [&state, cueID, sectionID](const QVariant& tag) {
                                                 const QString hex = tag.toString();
                                                 TimelineEdits(state).setSectionColor(
                                                     cueID, sectionID,
                                                     hex.isEmpty() ? std::nullopt : std::optional(hex.toStdString()));
                                             }),
                           colorItems()),
               "editSectionColor");
    r.key = hinted(new SectionKeyRow(keys, cueID, sectionID), "editSectionHotkey");
    // The rows have different types, so each is cast to QWidget* to give the braced list one
    // element type. The order here is the order on the page.
    for (QWidget* row : {static_cast<QWidget*>(r.name), static_cast<QWidget*>(r.preset), static_cast<QWidget*>(r.start),
                         static_cast<QWidget*>(r.end), static_cast<QWidget*>(r.length), static_cast<QWidget*>(r.color),
                         static_cast<QWidget*>(r.key)})
        group->addRow(row);
    form_->addPrimary(group);
    r.remove =
        hinted(new DeleteButton(QStringLiteral("Delete Section"),
                                [&state, cueID, sectionID] { TimelineEdits(state).deleteSection(cueID, sectionID); }),
               "editDeleteSection");
    form_->addPrimary(r.remove);

    auto* countIn = new InspectorGroup(QStringLiteral("Count-In"), std::nullopt, Color::section());
    const auto bars = section.member(&Section::countInBars);
    // Zero is the menu's tag for no count-in and is never stored: a missing value reads as 0, and
    // choosing 0 writes nullopt. Choosing 2 writes 2.
    r.countIn =
        hinted(new MenuRow(QStringLiteral("Length"),
                           Binding<QVariant>([bars] { return QVariant(int(bars.get().value_or(0))); },
                                             [&state, cueID, sectionID](const QVariant& tag) {
                                                 const int value = tag.toInt();
                                                 state.renders().setSectionCountIn(
                                                     cueID, sectionID,
                                                     value > 0 ? std::optional<std::int64_t>(value) : std::nullopt);
                                             }),
                           {}),
               "editSectionCountIn");
    r.countInNote = new QLabel;
    r.countInNote->setFont(Font::captionSmall());
    r.countInNote->setWordWrap(true);
    r.countInNote->setTextFormat(Qt::PlainText);
    setForegroundColor(r.countInNote, QPalette::WindowText, Color::secondaryLabel());
    countIn->addRow(r.countIn);
    countIn->addRow(r.countInNote);
    form_->addSecondary(countIn);

    auto* jumps = new InspectorGroup(QStringLiteral("Jumps"), std::nullopt, Color::section());
    // Jump quantize belongs to the cue, not to this section, so changing it here changes it for
    // every section of the cue.
    const Binding<Track> cue = state.trackBinding(cueID);
    r.jumpOn = hinted(
        new MenuRow(QStringLiteral("Jump On"), enumBinding(cue.member(&Track::sectionJumpQuantize)), jumpOnItems()),
        "editSectionJumpQuantize");
    r.beatGrid = new ReadoutRow(QStringLiteral("Beat Grid"), QString());
    r.beatGrid->setWrapping();
    jumps->addRow(r.jumpOn);
    jumps->addRow(r.beatGrid);
    form_->addSecondary(jumps);
}

void SectionForm::refreshRows(const EditPageInputs& inputs)
{
    using namespace itemforms;
    // Static because the reference below may be bound to it: without a cue the page reads an empty
    // one instead of checking for null at each use.
    static const Track noCue;
    const Track& cue = inputs.cue ? *inputs.cue : noCue;
    const Section shown = findItem(cue.sections, sectionID_);
    Rows& r = rows_;
    // The range has to be cached before the time rows refresh, since their bindings return these
    // two fields. Set later, the rows would show the previous range, and the next edit would send
    // an old start or end with it. The end is asked of the cue, which works it out for this
    // section.
    start_ = shown.timeSeconds;
    end_ = cue.endOf(shown);

    r.name->refresh();
    // The list is rebuilt only when it changes, so an open menu is not swept away by a refresh.
    if (auto items = presetItems(QString::fromStdString(shown.name)); !sameItems(items, presetItems_)) {
        presetItems_ = std::move(items);
        r.preset->setItems(presetItems_);
    } else {
        r.preset->refresh();
    }
    r.start->refresh();
    r.end->refresh();
    r.length->setValue(lengthText(start_, end_));
    r.color->refresh();
    r.key->setHotkey(shown.hotkey);

    // The list is built from the current count-in, so a changed value can change the entries as
    // well as the choice. As with the presets, an equal list is only refreshed.
    if (auto items = countInMenuItems(int(shown.countInBars.value_or(0))); !sameItems(items, countInItems_)) {
        countInItems_ = std::move(items);
        r.countIn->setItems(countInItems_);
    } else {
        r.countIn->refresh();
    }
    // Whether a count-in can be chosen depends on the cue as well as the section, so it is judged
    // again on each refresh.
    formEnabled(r.countIn, countInEnabled(cue, shown));
    const auto caption = countInCaption(cue, shown);
    r.countInNote->setVisible(caption.has_value());
    // Without a caption the text and tooltip are emptied as well as hidden, so no old note is left
    // behind in the label.
    const QString note = caption ? caption->text : QString();
    if (r.countInNote->text() != note)
        r.countInNote->setText(note);
    r.countInNote->setToolTip(caption ? caption->tooltip : QString());

    r.jumpOn->refresh();
    // The row is there only while the cue's beat grid is off; its text follows the quantize chosen
    // above.
    r.beatGrid->setVisible(!cue.beatgridEnabled);
    r.beatGrid->setValue(beatGridText(cue.sectionJumpQuantize));
}

} // namespace brevant
