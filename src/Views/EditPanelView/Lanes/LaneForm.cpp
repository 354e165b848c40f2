/*
 * Builds the inspector form for one lane of one cue and keeps it in step with the show. The
 * constructor creates every row once and leaves filling them to sync. Edits go out through
 * bindings or through the show's lane operations, addressed by cue and lane id, and sync reads the
 * result back when the show or the routing device in use changes. Since the cue or the lane's slot
 * can disappear while the form is up, both are looked up again at each use.
 */
#include "Views/EditPanelView/Lanes/LaneForm.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowRenders.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/Lanes/LaneListLogic.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

using editHints::hinted;

QLabel* laneCaption(QWidget* parent)
{
    QLabel* label = makeLabel(QString(), Font::captionSmall(), Color::tertiaryLabel(), parent);
    label->setWordWrap(true);
    return label;
}

// No text hides the label, so an unused caption does not show an old sentence. The text is set
// only when it differs, which spares needless updates on the frequent calls from sync.
void setText(QLabel* label, const std::optional<QString>& text)
{
    label->setVisible(text.has_value());
    if (text && label->text() != *text)
        label->setText(*text);
}

// The label holds the note in upper case, so the comparison must use upper case too; comparing the
// raw note would find a difference on nearly every call. A group whose header has no note label is
// left alone.
void setNote(InspectorGroup* group, const QString& note)
{
    if (QLabel* label = group->header()->noteLabel(); label && label->text() != note.toUpper())
        label->setText(note.toUpper());
}

} // namespace

LaneForm::LaneForm(ShowHistory& state, const Uuid& cueID, const Uuid& laneID, LaneActions actions, QWidget* parent)
    : EditPage({EditContentKind::lane, cueID, laneID}, parent), state_(state), cueID_(cueID), laneID_(laneID),
      actions_(std::move(actions)), lane_(state.lanes().laneBinding(cueID, laneID)), form_(new InspectorForm(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    // These copies are for the lambdas below, which hold the application state, the ids and the
    // lane binding instead of this form. The state must therefore outlive the rows.
    Rows& r = rows_;
    ShowHistory* app = &state_;
    const Uuid cue = cueID_;
    const Uuid id = laneID_;
    const Binding<Lane> lane = lane_;

    // --- Lane (show-wide) ---
    r.lane = new InspectorGroup(QStringLiteral("Lane"), QStringLiteral("show-wide"));
    r.nameField = new QLineEdit;
    r.nameField->setObjectName(QStringLiteral("laneName"));
    // Stored on Return or when left, never per keystroke: a name typed on its way to another
    // ("Guide vocals") must not pass through one that gives the slot a role.
    connect(r.nameField, &QLineEdit::editingFinished, this, &LaneForm::commitName);
    r.name = hinted(new FormRow(QStringLiteral("Name"), std::nullopt, r.nameField), "editLaneName");
    auto* link = new QPushButton(QStringLiteral("Link Audio…"));
    link->setObjectName(QStringLiteral("linkAudio"));
    connect(link, &QPushButton::clicked, this, [this] {
        if (actions_.linkLane)
            actions_.linkLane(cueID_, laneID_);
    });
    // This row and the read-only one after it share the caption "File" and take turns: sync shows
    // the link button while the lane is empty and the file's details once it has one.
    r.link = hinted(new FormRow(QStringLiteral("File"), std::nullopt, link), "editLaneLink");
    r.file = hinted(new ReadoutRow(QStringLiteral("File"), QString()), "editLaneFile");
    r.length = hinted(new ReadoutRow(QStringLiteral("Length"), QString()), "editLaneLength");
    r.format = hinted(new ReadoutRow(QStringLiteral("Format"), QString()), "editLaneFormat");
    r.outputButton = new QPushButton;
    r.outputButton->setObjectName(QStringLiteral("laneOutput"));
    r.outputButton->setToolTip(QStringLiteral("Open the audio matrix"));
    connect(r.outputButton, &QPushButton::clicked, this, [this] {
        if (actions_.openRouting)
            actions_.openRouting();
    });
    r.output = hinted(new FormRow(QStringLiteral("Output"), std::nullopt, r.outputButton), "editLaneOutput");
    // The setting belongs to the lane's slot across the show, so it is addressed by lane id alone,
    // without the cue.
    r.hideInShowMode = hinted(
        new SwitchRow(QStringLiteral("Hide in Show Mode"),
                      Binding<bool>([app, id] { return app->show().laneIsHiddenInShowMode(id); },
                                    [app, id](const bool& on) { app->lanes().setLaneHiddenInShowMode({id}, on); })),
        "editLaneShowMode");
    // The casts give the list one common element type, which the range-for needs; the order here
    // is the order of the rows in the group.
    for (QWidget* row : {static_cast<QWidget*>(r.name), static_cast<QWidget*>(r.link), static_cast<QWidget*>(r.file),
                         static_cast<QWidget*>(r.length), static_cast<QWidget*>(r.format),
                         static_cast<QWidget*>(r.output), static_cast<QWidget*>(r.hideInShowMode)})
        r.lane->addRow(row);

    // --- Position ---
    r.position = new InspectorGroup(QStringLiteral("Position"));
    // The start shown is where the lane is first heard, not where its untrimmed file would begin:
    // an offset of 10 s with 2 s trimmed from the head reads as 12 s.
    r.start = hinted(new TimeRow(QStringLiteral("Start"),
                                 Binding<double>(
                                     [lane] {
                                         const Lane l = lane.get();
                                         return l.offsetSeconds + l.trimStartSeconds;
                                     },
                                     [app, cue, id, lane](const double& typed) {
                                         // The cue is looked up when the edit arrives, and the
                                         // edit is dropped if the cue is gone.
                                         const Track* track = app->show().tracks.find(cue);
                                         if (!track)
                                             return;
                                         // What is typed includes the head trim, so it cannot be
                                         // stored as the offset directly; startOffset turns it
                                         // into one, using the track and the lane as they are now.
                                         app->lanes().setLaneOffset(cue, id,
                                                                    lanerules::startOffset(*track, lane.get(), typed));
                                     })),
                     "editLaneStart");
    r.end = hinted(new ReadoutRow(QStringLiteral("End"), QString()), "editLaneEnd");
    r.plays = hinted(new ReadoutRow(QStringLiteral("Plays"), QString()), "editLanePlays");
    r.position->addRow(r.start);
    r.position->addRow(r.end);
    r.position->addRow(r.plays);

    // --- Trim ---
    r.trim = new InspectorGroup(QStringLiteral("Trim"));
    r.head =
        hinted(new SecondsField(QStringLiteral("Head"),
                                Binding<double>([lane] { return lane.get().trimStartSeconds; },
                                                [app, cue, id](const double& v) {
                                                    // A negative entry becomes 0. The empty second value
                                                    // stands for the tail, which this field does not
                                                    // edit.
                                                    app->lanes().setLaneTrim(cue, id, std::max(v, 0.0), std::nullopt);
                                                })),
               "editLaneTrimStart");
    r.tail =
        hinted(new SecondsField(QStringLiteral("Tail"),
                                Binding<double>([lane] { return lane.get().trimEndSeconds; },
                                                [app, cue, id](const double& v) {
                                                    // The mirror of the head field: here the head is
                                                    // passed as empty and the tail is held at 0 or
                                                    // above.
                                                    app->lanes().setLaneTrim(cue, id, std::nullopt, std::max(v, 0.0));
                                                })),
               "editLaneTrimEnd");
    r.trim->addRow(r.head);
    r.trim->addRow(r.tail);
    form_->addPrimary(r.lane);
    form_->addPrimary(r.position);
    form_->addPrimary(r.trim);

    // --- Level ---
    r.level = new InspectorGroup(QStringLiteral("Level"));
    // This field and the slider below edit the same volume, so sync refreshes both to keep them
    // showing one value.
    r.levelField = hinted(new DbRow(QStringLiteral("Level"), lane.member(&Lane::volume)), "editLaneVolume");
    r.slider = hinted(new LevelSlider(lane.member(&Lane::volume)), "editLaneVolume");
    r.mute = hinted(new SwitchRow(QStringLiteral("Mute"), lane.member(&Lane::muted)), "editLaneMute");
    // Both captions start without text; sync fills or hides them from the lane's mute facts.
    r.firstCaption = laneCaption(r.level);
    r.secondCaption = laneCaption(r.level);
    r.solo = hinted(new SwitchRow(QStringLiteral("Solo"), lane.member(&Lane::soloed)), "editLaneSolo");
    r.exclude =
        hinted(new SwitchRow(QStringLiteral("Exclude from This Cue"), lane.member(&Lane::hidden)), "editLaneHidden");
    for (QWidget* row :
         {static_cast<QWidget*>(r.levelField), static_cast<QWidget*>(r.slider), static_cast<QWidget*>(r.mute),
          static_cast<QWidget*>(r.firstCaption), static_cast<QWidget*>(r.secondCaption), static_cast<QWidget*>(r.solo),
          static_cast<QWidget*>(r.exclude)})
        r.level->addRow(row);

    // --- Fades ---
    r.fades = new InspectorGroup(QStringLiteral("Fades"));
    r.fadeIn = hinted(new SecondsField(QStringLiteral("Fade In"),
                                       Binding<double>([lane] { return lane.get().fade.fadeInSeconds; },
                                                       [lane](const double& v) {
                                                           // The lane is read at the moment of the edit,
                                                           // changed in one field and written back whole.
                                                           // Working from a copy taken earlier would undo
                                                           // whatever else had changed on the lane since.
                                                           Lane l = lane.get();
                                                           l.fade.fadeInSeconds = lanerules::fadeInFor(l, v);
                                                           lane.set(l);
                                                       })),
                      "editLaneFadeIn");
    r.fadeOut = hinted(new SecondsField(QStringLiteral("Fade Out"),
                                        Binding<double>([lane] { return lane.get().fade.fadeOutSeconds; },
                                                        [lane](const double& v) {
                                                            // Same read, change and write as for the fade in,
                                                            // for the same reason.
                                                            Lane l = lane.get();
                                                            l.fade.fadeOutSeconds = lanerules::fadeOutFor(l, v);
                                                            lane.set(l);
                                                        })),
                       "editLaneFadeOut");
    QLabel* fadeCaption = laneCaption(r.fades);
    fadeCaption->setText(QStringLiteral("Or drag the orange flags on the lane's row."));
    editHints::attach(fadeCaption, "editLaneFadeCaption");
    r.fades->addRow(r.fadeIn);
    r.fades->addRow(r.fadeOut);
    r.fades->addRow(fadeCaption);

    // --- Automation ---
    r.automation = new InspectorGroup(QStringLiteral("Automation"), QString());
    r.bypass = hinted(new SwitchRow(QStringLiteral("Bypass Cue Automation"), lane.member(&Lane::bypassMainAutomation)),
                      "editLaneBypassAutomation");
    r.automation->addRow(r.bypass);

    // "&&": a lone "&" marks the button's mnemonic and is not shown.
    r.reset = new QPushButton(QStringLiteral("Reset Placement && Level"));
    r.reset->setIcon(showlist::symbolIcon(QStringLiteral("arrow.counterclockwise"), Color::primaryLabel()));
    r.reset->setObjectName(QStringLiteral("resetLane"));
    editHints::attach(r.reset, "editLaneReset");
    connect(r.reset, &QPushButton::clicked, this, [app, cue, id] { app->lanes().resetLanes(cue, {id}); });
    r.remove = new DeleteButton(QStringLiteral("Delete Lane"), [app, id] {
        // Looked up when pressed: only this lane's own slot is ever deleted.
        if (const auto index = app->lanes().laneIndex(id))
            app->lanes().confirmDeleteLaneSlot(std::int64_t(*index));
    });
    editHints::attach(r.remove, "editDeleteLane");
    form_->addSecondary(r.level);
    form_->addSecondary(r.fades);
    form_->addSecondary(r.automation);
    form_->addSecondary(r.reset);
    form_->addSecondary(r.remove);

    // A change of routing device alters the output label without an edit to the show, so it needs
    // its own connection beside showChanged.
    connect(&state_, &ShowHistory::showChanged, this, &LaneForm::sync);
    connect(&state_, &ShowHistory::routingDeviceInUseChanged, this, &LaneForm::sync);
}

Lane LaneForm::currentLane() const
{
    return lane_.get();
}

// The name is stored by slot index, while the form knows only the lane's id, so the index is
// looked up at commit time. If the slot is gone, what was typed is dropped.
void LaneForm::commitName()
{
    const auto index = state_.lanes().laneIndex(laneID_);
    if (!index)
        return;
    state_.lanes().setLaneName(std::int64_t(*index), rows_.nameField->text().toStdString());
}

void LaneForm::refreshRows(const EditPageInputs&)
{
    sync();
}

// Brings every row in line with the show. It can run when the cue or the slot no longer exists, so
// a null cue and an empty index are each handled below.
void LaneForm::sync()
{
    Rows& r = rows_;
    const Show& show = state_.show();
    const Track* cue = show.tracks.find(cueID_);
    const Lane lane = currentLane();
    const auto index = state_.lanes().laneIndex(laneID_);
    const bool hasFile = !lane.isEmpty();

    // A focused name field keeps what is being typed.
    if (!r.nameField->hasFocus()) {
        const QString stored = index ? QString::fromStdString(show.laneLayout[*index].name) : QString();
        if (r.nameField->text() != stored) {
            r.nameField->setText(stored);
            // setText leaves the cursor at the end, which would scroll a long name to its tail;
            // moving it to 0 keeps the beginning in view.
            r.nameField->setCursorPosition(0);
        }
    }
    // An unnamed lane with a file suggests the file's name without its last extension:
    // "Guide.v2.wav" gives "Guide.v2". The url is read only when there is a file.
    r.nameField->setPlaceholderText(hasFile ? QFileInfo(QString::fromStdString(lane.url->path())).completeBaseName()
                                            : QStringLiteral("Lane name"));
    formEnabled(r.name, index.has_value());
    r.link->setVisible(!hasFile);
    r.file->setVisible(hasFile);
    r.length->setVisible(hasFile);
    r.format->setVisible(hasFile);
    if (hasFile) {
        r.file->setValue(QString::fromStdString(std::filesystem::path(lane.url->path()).filename().string()));
        r.length->setValue(timeString(lane.fileDuration));
        // A count of 0 or 1 reads as Mono, anything from 2 up as Stereo.
        r.format->setValue(lane.channelCount < 2 ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
    }
    // A lane counts as unrouted when it has no slot or when the routing in use gives its slot no
    // destination. Testing the index first also guards its use here and in the label below.
    const bool unrouted =
        !index || !state_.lanes().routingInUse().destinationForLaneAt(std::int64_t(*index)).has_value();
    const QString output = unrouted ? QStringLiteral("No output")
                                    : QString::fromStdString(state_.lanes().laneRouteLabel(std::int64_t(*index)));
    if (r.outputButton->text() != output)
        r.outputButton->setText(output);
    setForegroundColor(r.outputButton, QPalette::ButtonText, unrouted ? Color::warning() : Color::primaryLabel());
    // Without a routingAvailable function the button stays disabled.
    r.outputButton->setEnabled(actions_.routingAvailable && actions_.routingAvailable());
    r.hideInShowMode->setVisible(show.offersHideInShowMode(laneID_));
    r.hideInShowMode->refresh();

    // These groups act on a placed file, so an empty lane shows them disabled; the Lane group
    // stays usable for naming and linking.
    for (InspectorGroup* group : {r.position, r.trim, r.level, r.fades, r.automation})
        formEnabled(group, hasFile);
    r.start->refresh();
    // The end is the offset plus the file's length less the tail trim: offset 10, length 60 and
    // tail 5 give 65 s. The maximum keeps the end from falling before the start when the trims
    // overlap: with offset 10, length 10, head 8 and tail 5 it gives 18 s, the same as the start.
    r.end->setValue(
        timeString(lane.offsetSeconds + std::max(lane.trimStartSeconds, lane.fileDuration - lane.trimEndSeconds)));
    r.plays->setValue(timeString(lanerules::playedLength(lane)));
    r.head->refresh();
    r.tail->refresh();
    r.levelField->refresh();
    r.slider->refresh();
    r.mute->refresh();
    lanerules::LaneFacts facts;
    facts.isClickLane = state_.renders().isClickLane(laneID_);
    facts.isGuideLane = state_.renders().isGuideLane(laneID_);
    // If the cue is missing, the click counts as off but the guide as on.
    facts.clickEnabled = cue && cue->liveClickEnabled;
    facts.guideEnabled = !cue || cue->guideEnabled;
    const lanerules::MuteCaptions captions = lanerules::muteCaptions(lane, facts);
    setText(r.firstCaption, captions.first);
    setText(r.secondCaption, captions.second);
    r.solo->refresh();
    r.exclude->refresh();
    r.fadeIn->refresh();
    r.fadeOut->refresh();
    // Bypassing only means something while the cue's volume automation is on. Otherwise the
    // group's note says it is off and the switch is disabled, though its stored value is still
    // shown.
    const bool automationOn = cue && cue->volumeAutomationEnabled;
    setNote(r.automation, automationOn ? QString() : QStringLiteral("Cue automation off"));
    r.bypass->refresh();
    formEnabled(r.bypass, automationOn);
    // An empty lane has no placement worth resetting, so the button is hidden; the delete button
    // stays, since it removes the slot itself.
    r.reset->setVisible(hasFile);
}

} // namespace brevant
