/*
 * Builds the lanes page for one cue and keeps it in step with the show. The constructor makes the
 * fixed controls once and leaves the rows and captions to sync(), which runs on a panel refresh
 * and on two signals of the show history. Each sync compares the cue's lane ids with the order
 * last shown, rebuilds the list where they differ, then gives each row a fresh model. Edits travel
 * the other way: the button and switch change the show through its lanes object, and the result
 * comes back through sync().
 */
#include "Views/EditPanelView/Lanes/LanesPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowRenders.h"
#include "App/Support/Prompter.h"
#include "Kit/AudioExtensions.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/Lanes/GeneratedLanesGroup.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// Starts empty and wraps, since sync() fills in sentences of varying length.
QLabel* lanesPageCaption(const QColor& colour, QWidget* parent)
{
    QLabel* label = makeLabel(QString(), Font::captionSmall(), colour, parent);
    label->setWordWrap(true);
    return label;
}

QString scopeText(EmptyLaneHidingScope scope)
{
    return scope == EmptyLaneHidingScope::cue
               ? QStringLiteral("Applies to this cue only. To set it for the whole show: Settings → Show.")
               : QStringLiteral("Applies to every cue. To set it per cue: Settings → Show.");
}

} // namespace

// Works on ids alone and touches no widget, so the page that asked need not exist when the panel
// closes.
void linkLaneFromPanel(ShowHistory& state, Prompter& prompter, WaveformStore& store, PlaybackEngine* engine,
                       const Uuid& cueID, const Uuid& laneID)
{
    Prompter::ItemsPanel panel;
    panel.message = "Choose the audio file for this lane";
    panel.filterName = "Audio";
    // Each extension goes in as listed and in upper case, so an entry "wav" gives "*.wav" and
    // "*.WAV" for platforms whose filters match case.
    for (const QString& extension : audioExtensions()) {
        panel.nameFilters.push_back("*." + extension.toStdString());
        panel.nameFilters.push_back("*." + extension.toUpper().toStdString());
    }
    const std::vector<std::filesystem::path> chosen = prompter.chooseItemsToOpen(panel);
    // An empty result or several files leave the lane as it was.
    if (chosen.size() != 1)
        return;
    // One regular file of an audio type, whatever the panel let through.
    const QFileInfo info(QString::fromStdString(chosen.front().string()));
    // The suffix is lowered before the lookup, so "Take.WAV" is looked up as "wav"; a folder with
    // such a name fails isFile().
    if (!info.isFile() || !audioExtensions().contains(info.suffix().toLower()))
        return;
    state.lanes().linkLane(cueID, laneID, chosen.front(), store, engine);
}

LanesPage::LanesPage(ShowHistory& state, PlaybackEngine& engine, WaveformStore& store, const Uuid& cueID,
                     LaneActions actions, QWidget* parent)
    : EditPage({EditContentKind::lanes, cueID, std::nullopt}, parent), state_(state), engine_(engine), store_(store),
      cueID_(cueID), actions_(std::move(actions)), drag_(std::make_shared<LaneDragState>()),
      form_(new InspectorForm(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);

    group_ = new InspectorGroup(QStringLiteral("Lanes"), QString(), Color::lane());
    list_ = new QWidget(group_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    group_->addRow(list_);

    caption_ = lanesPageCaption(Color::tertiaryLabel(), group_);
    // Rows stand with no spacing: a caption of two lines would touch the last lane row.
    caption_->setContentsMargins(0, 4, 0, 0);
    group_->addRow(caption_);

    auto* buttons = new QWidget(group_);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    addLane_ = new QPushButton(QStringLiteral("Add Lane"), buttons);
    addLane_->setIcon(showlist::symbolIcon(QStringLiteral("plus"), Color::primaryLabel()));
    editHints::attach(addLane_, "editAddLane");
    routing_ = new QPushButton(QStringLiteral("Routing…"), buttons);
    routing_->setIcon(showlist::symbolIcon(QStringLiteral("arrow.triangle.branch"), Color::primaryLabel()));
    routing_->setToolTip(QStringLiteral("Open the routing matrix — which outputs each lane plays through"));
    editHints::attach(routing_, "editRoutingButton");
    buttonRow->addWidget(addLane_);
    buttonRow->addSpacing(8);
    buttonRow->addStretch(1);
    buttonRow->addWidget(routing_);
    group_->addRow(buttons);

    // The switch's binding holds the history pointer and a copy of the id instead of the page, so
    // the history must outlive the switch.
    ShowHistory* app = &state_;
    const Uuid id = cueID_;
    hide_ =
        new SwitchRow(QStringLiteral("Hide Lanes Without Audio in Show Mode"),
                      Binding<bool>([app, id] { return app->lanes().hidesEmptyLanesInShowMode(id); },
                                    [app, id](const bool& on) { app->lanes().setHideEmptyLanesInShowMode(on, id); }),
                      group_);
    editHints::attach(hide_, "editHideEmptyLanes");
    group_->addRow(hide_);
    scope_ = lanesPageCaption(Color::secondaryLabel(), group_);
    group_->addRow(scope_);
    form_->addPrimary(group_);
    // Reads the member actions_, because the constructor's parameter was already moved into it.
    generated_ =
        new GeneratedLanesGroup(state_, engine_, store_, cueID_,
                                GuideVoiceLinkRow::SettingsOpener{actions_.openSettings, actions_.settingsAvailable});
    form_->addSecondary(generated_);

    // No row is made here; the new lane shows once a sync finds it in the cue.
    connect(addLane_, &QPushButton::clicked, this, [app] { app->lanes().addLaneSlot(""); });
    connect(routing_, &QPushButton::clicked, this, [this] {
        if (actions_.openRouting)
            actions_.openRouting();
    });
    // All rows share this drag state, so one change repaints the whole list. The state is shared
    // by pointer and can outlive the list, hence the guarded pointer rather than a plain one.
    drag_->changed = [rows = QPointer<QWidget>(list_)] {
        if (rows)
            for (QWidget* row : rows->findChildren<LaneListRow*>(Qt::FindDirectChildrenOnly))
                row->update();
    };
    // Slot names, colours and routing live outside the cue: the page follows the show itself.
    connect(&state_, &ShowHistory::showChanged, this, &LanesPage::sync);
    // Each row's unrouted mark depends on the routing in use, so this signal has to bring the
    // models up to date too.
    connect(&state_, &ShowHistory::routingDeviceInUseChanged, this, &LanesPage::sync);
}

// Follows order_, because the map is sorted by id and not by position. Both must hold the same
// ids, or at() throws; sync() replaces them together.
std::vector<LaneListRow*> LanesPage::rows() const
{
    std::vector<LaneListRow*> out;
    out.reserve(order_.size());
    for (const Uuid& id : order_)
        out.push_back(rows_.at(id));
    return out;
}

// Gives null for a lane without a row. Don't keep the pointer across a sync, which may retire the
// row.
LaneListRow* LanesPage::row(const Uuid& laneID) const
{
    const auto found = rows_.find(laneID);
    return found == rows_.end() ? nullptr : found->second;
}

void LanesPage::refreshRows(const EditPageInputs&)
{
    sync();
}

// Gathers what a row paints from the lane, its slot in the show and the cue's click and guide
// settings. A lane without a slot gets a general name and colour and is not marked unrouted, as
// there is no slot to look up.
LaneRowModel LanesPage::modelFor(const Show& show, const Track& cue, const Lane& lane) const
{
    LaneRowModel model;
    model.cueID = cue.id;
    model.lane = lane;
    if (const auto slot = state_.lanes().laneIndex(lane.id)) {
        model.slot = std::int64_t(*slot);
        model.name = QString::fromStdString(state_.lanes().laneDisplayName(cue, *model.slot));
        model.colour = state_.lanes().laneColor(*model.slot);
        model.unrouted = !state_.lanes().routingInUse().destinationForLaneAt(*model.slot).has_value();
    } else {
        model.name = QStringLiteral("Lane");
        model.colour = Color::lane();
    }
    lanerules::LaneFacts& facts = model.facts;
    facts.isClickLane = state_.renders().isClickLane(lane.id);
    facts.isGuideLane = state_.renders().isGuideLane(lane.id);
    facts.liveClick = cue.playsLiveClick(lane, show.slotIndex(GeneratedAudio::Kind::click));
    facts.clickEnabled = cue.liveClickEnabled;
    facts.guideEnabled = cue.guideEnabled;
    return model;
}

// The order of steps matters: rows_ must match the cue's lanes before models are handed out, as
// that loop looks up each lane with at().
void LanesPage::sync()
{
    const Show& show = state_.show();
    const Track* cue = show.tracks.find(cueID_);
    // Stands in when the cue is gone from the show, so the code below needs no null checks;
    // static, so the reference to it stays valid.
    static const Track none;
    const Track& shown = cue ? *cue : none;

    // Rows are kept by lane id: moved, added or removed in place.
    std::vector<Uuid> order;
    order.reserve(shown.lanes.size());
    for (const Lane& lane : shown.lanes)
        order.push_back(lane.id);
    if (order != order_) {
        // Showing a row while the list shows lays out every row before it again: many new rows
        // are shown with the list hidden, unless a rename there holds the focus.
        const auto added =
            std::count_if(order.begin(), order.end(), [this](const Uuid& id) { return !rows_.count(id); });
        QWidget* focus = QApplication::focusWidget();
        // Going from 2 rows to 5 gives added = 3 and hides a visible list; a single new lane
        // leaves it shown. Hiding would take the focus from a rename field and so end the rename.
        const bool batch = added > 1 && list_->isVisible() && !(focus && list_->isAncestorOf(focus));
        if (batch)
            list_->hide();
        // Surviving rows move from rows_ to kept, so whatever is left in rows_ belongs to lanes
        // that are gone. With rows A, B, C and the new order C, A, D, rows C and A are kept, D is
        // created and B is retired.
        std::map<Uuid, LaneListRow*> kept;
        for (const Uuid& id : order) {
            if (const auto found = rows_.find(id); found != rows_.end()) {
                kept.emplace(id, found->second);
                rows_.erase(found);
            } else {
                auto* row = new LaneListRow(state_, &engine_, drag_, list_);
                // Availability is asked at the moment of the request, not when the row is made,
                // since it can change between syncs.
                row->setOpenRouting([this] {
                    if (actions_.openRouting && actions_.routingAvailable && actions_.routingAvailable())
                        actions_.openRouting();
                });
                kept.emplace(id, row);
            }
        }
        for (auto& [id, row] : rows_) {
            // A row being renamed keeps its typed name: it commits as it loses the focus.
            row->hide();
            // Leaves the layout at once so that the indexes below count only live rows, while
            // deletion waits for the event loop in case the row is still handling an event.
            listLayout_->removeWidget(row);
            row->deleteLater();
        }
        rows_ = std::move(kept);
        for (int i = 0; i < int(order.size()); ++i) {
            LaneListRow* row = rows_.at(order[std::size_t(i)]);
            // A new row has index -1 and is inserted. In the example the layout holds A, C: C
            // moves to 0, A is then already at 1, and D goes in at 2.
            if (listLayout_->indexOf(row) != i) {
                listLayout_->removeWidget(row);
                listLayout_->insertWidget(i, row);
            }
            // A child created under a visible parent starts hidden.
            row->show();
        }
        order_ = std::move(order);
        if (batch)
            list_->show();
    }
    // Runs even when the order is unchanged, because names, colours, routing and click state can
    // change on their own.
    for (const Lane& lane : shown.lanes)
        rows_.at(lane.id)->setModel(modelFor(show, shown, lane));

    // Upper-cased before the comparison, as the label holds the upper-case text; otherwise the two
    // would differ on each sync.
    const QString note = lanerules::laneCountNote(show.laneLayout.size()).toUpper();
    if (QLabel* label = group_->header()->noteLabel(); label && label->text() != note)
        label->setText(note);
    const QString caption = lanerules::laneCaption(show.tracks.size());
    if (caption_->text() != caption)
        caption_->setText(caption);
    // The limit counts the show's slots, not this cue's lanes.
    addLane_->setEnabled(show.laneLayout.size() < Show::maxLaneSlots);
    // Without an availability callback the button stays disabled.
    routing_->setEnabled(actions_.routingAvailable && actions_.routingAvailable());
    hide_->refresh();
    generated_->refresh();
    const QString scope = scopeText(show.emptyLaneHidingScope);
    if (scope_->text() != scope)
        scope_->setText(scope);
}

} // namespace brevant
