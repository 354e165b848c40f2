/*
 * Runs the main window's cue list: pointer and key input, inline renaming, row actions, overlays
 * and hints. CueListView turns raw events into calls on its owner, ShowListView, which changes the
 * application state. ShowListModel then signals refreshed, and refreshAround brings the header
 * total, overlays, rename field, blink timer and an open popover into line with the new rows.
 * Hover and the row callbacks travel through the context of TrackRowDelegate, which both classes
 * share. The constructor must create the list, model and delegate before it connects signals,
 * because the handlers use all three.
 */
#include "Views/ShowListView/ShowListView.h"

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowRelinking.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/ShowCommands.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/AudioExtensions.h"
#include "Views/FormControls/Chips.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListSheets.h"
#include "Views/ShowListView/TrackRowDelegate.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/DroppedFiles.h"
#include "Views/Support/Popover.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// Seconds between the Unix epoch and 2001-01-01 UTC.
constexpr double referenceDateOffset = 978307200.0;

// Tags a row drag with the cue's id as text; mouseMoveEvent adds it to the data that DragSource
// supplies.
const QString cueMimeType = QStringLiteral("application/x-brevant-cue");

// The accent border shown while a drop would land on the list.
class DropHighlight : public QWidget {
public:
    // The frame is raised above the list, so it has to let mouse events through or it would
    // swallow clicks meant for the rows.
    explicit DropHighlight(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("dropHighlight"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(Color::accent(), 2));
        // A 2 pixel pen is centred on the line it draws. Insetting the rectangle by 1 keeps the
        // stroke between 0 and 2 pixels from the edge, so none of it is clipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

// --- The list ---

CueListView::CueListView(ShowListView& owner, QWidget* parent) : QListView(parent), owner_(owner)
{
    setObjectName(QStringLiteral("cueList"));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view take one row's size for all of them, so the delegate has to give every row the
    // same height.
    setUniformItemSizes(true);
    // Without tracking, moves arrive only while a button is held and the hover state would not
    // follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Qt's own drag start is off because mouseMoveEvent measures the distance and starts row drags
    // itself.
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Color::appBackground());
    setPalette(palette);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(palette);
}

// Builds the option the delegate needs to handle an event outside painting. The rectangle is
// filled in here because initViewItemOption knows nothing of the row.
QStyleOptionViewItem CueListView::optionFor(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return option;
}

// Starts a click without calling the base class. A right click acts at once: the popover on a row,
// the context menu elsewhere. A left click is offered to the delegate first, and its answer, kept
// in pressConsumed_, decides whether the release goes back to the delegate or counts as a tap.
void CueListView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    dragStarted_ = false;
    pressConsumed_ = false;
    pressed_.reset();
    if (event->button() == Qt::RightButton) {
        if (index.isValid()) {
            owner_.openPopover(index.row());
        } else if (auto menu = owner_.makeContextMenu()) {
            menu->exec(event->globalPosition().toPoint());
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        event->accept();
        return;
    }
    // A persistent index follows its row when the model inserts or removes others before the
    // release, and turns invalid if the row itself goes. That is why the later handlers test
    // isValid.
    pressed_ = QPersistentModelIndex(index);
    pressPoint_ = event->position().toPoint();
    pressConsumed_ = itemDelegate()->editorEvent(event, model(), optionFor(index), index);
    event->accept();
}

void CueListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Drags start only from a press the delegate left alone. The distance is the sum of both axes:
    // with a start distance of 10, a move of 6 across and 4 down is enough.
    if ((event->buttons() & Qt::LeftButton) && pressed_ && pressed_->isValid() && !pressConsumed_ && !dragStarted_
        && (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Set before the owner is asked, so a refused drag is not tried again on the next move and
        // its release does not count as a tap.
        dragStarted_ = true;
        const auto id = Uuid::parse(pressed_->data(ShowListModel::IdRole).toString().toStdString());
        if (id && owner_.beginRowDrag(*id)) {
            auto mime = DragSource::cue(*id).mimeData();
            mime->setData(cueMimeType, QByteArray::fromStdString(id->toString()));
            // endRowDrag must follow each beginRowDrag that returned true, once the drag has run
            // to its end.
            execRowDrag(this, std::move(mime), owner_.execDrag);
            owner_.endRowDrag();
        }
        return;
    }
    const QModelIndex index = indexAt(point);
    setHover(index.isValid() ? std::optional<int>(index.row()) : std::nullopt, event->position());
}

void CueListView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The release of another button, or a row that has gone since the press, drops the click.
    if (event->button() != Qt::LeftButton || !pressed_ || !pressed_->isValid()) {
        pressed_.reset();
        return;
    }
    const QModelIndex index = *pressed_;
    pressed_.reset();
    if (pressConsumed_) {
        // A press taken by the delegate is completed only when the button comes up over the same
        // row; moving off the row cancels it.
        if (indexAt(event->position().toPoint()) == index)
            itemDelegate()->editorEvent(event, model(), optionFor(index), index);
        return;
    }
    // A tap needs press and release on one row with no drag between them.
    if (dragStarted_ || indexAt(event->position().toPoint()) != index)
        return;
    if (const auto id = Uuid::parse(index.data(ShowListModel::IdRole).toString().toStdString()))
        owner_.handleTap(*id, event->modifiers());
}

// Qt sends this event in place of the second press, so pressed_ has to be set here for the release
// that follows to reach handleTap.
void CueListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click counts as another single click, as it does on the rows' tap.
    mousePressEvent(event);
}

void CueListView::leaveEvent(QEvent* event)
{
    setHover(std::nullopt, {});
    QListView::leaveEvent(event);
}

// Stores the hover in the delegate's context and repaints only the rows concerned. The current row
// is repainted even when the row number is unchanged, because the point within it may have moved.
void CueListView::setHover(std::optional<int> row, const QPointF& point)
{
    auto& context = owner_.delegate_->context();
    const auto previous = context.hoverRow;
    context.hoverRow = row;
    context.hoverPoint = point;
    if (previous && previous != row)
        viewport()->update(visualRect(model()->index(*previous, 0)));
    if (row)
        viewport()->update(visualRect(model()->index(*row, 0)));
}

void CueListView::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // Deleting takes the Ctrl modifier and edit mode; a bare Delete or Backspace falls through to
    // the window.
    if (deleteKey && (event->modifiers() & Qt::ControlModifier) && owner_.editable()) {
        // The selection is turned into row positions: with rows A, B, C, D and B and D selected,
        // the offsets are 1 and 3. deleteByOffsets looks them up in playOrder, so the model's rows
        // must stand in that same order.
        std::set<int> offsets;
        const auto& selected = owner_.parts_.state.selection().selectedTrackIDs();
        const auto& rows = owner_.model_->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (selected.count(rows[i].cue().id))
                offsets.insert(static_cast<int>(i));
        owner_.deleteByOffsets(offsets);
        event->accept();
        return;
    }
    // Every other key belongs to the window's key handler and menus.
    event->ignore();
}

// Enter, move and drop all go through dragAt, told apart by the phase, and none of them reaches
// the base class, so Qt's own drop handling stays out of the way.
void CueListView::dragEnterEvent(QDragEnterEvent* event)
{
    owner_.dragAt(*event, event->position(), ShowListView::Phase::enter);
}

void CueListView::dragMoveEvent(QDragMoveEvent* event)
{
    owner_.dragAt(*event, event->position(), ShowListView::Phase::move);
}

void CueListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    owner_.dragLeft();
}

void CueListView::dropEvent(QDropEvent* event)
{
    owner_.dragAt(*event, event->position(), ShowListView::Phase::drop);
}

// --- The show list ---

ShowListView::ShowListView(Parts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts))
{
    setObjectName(QStringLiteral("showList"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color::appBackground());
    setPalette(palette);
    // Default clock: milliseconds become seconds and the epoch shifts to 2001, so Unix second
    // 978307260 reads as 60.0.
    clock_ = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDateOffset; };

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new SetlistHeader(
        parts_.state, [this](const Setlist& setlist) { openRenameSheet(setlist); }, this);
    stack->addWidget(header_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    QPalette line = divider->palette();
    line.setColor(QPalette::WindowText, Color::hairline());
    divider->setPalette(line);
    stack->addWidget(divider);

    // model_ and delegate_ are not set yet. The list's constructor only keeps the reference to its
    // owner; the handlers that use them run on later events.
    list_ = new CueListView(*this, this);
    model_ = new ShowListModel(parts_.state, parts_.midi, parts_.keys, this);
    delegate_ = new TrackRowDelegate(this);
    auto& context = delegate_->context();
    // Reads through clock_ on each call instead of copying it, so a clock given later to setClock
    // takes effect.
    context.clock = [this] { return clock_(); };
    context.locked = [this] { return locked(); };
    context.onChip = [this](const Uuid& id, RowHit hit) {
        // The numbers are the ones chipClicked expects: 0 for loop cue, 1 for autoplay, 2 for
        // skip.
        chipClicked(id, hit == RowHit::chipLoopCue ? 0 : hit == RowHit::chipAutoplay ? 1 : 2);
    };
    context.onRelink = [this](const Uuid& id) {
        if (!locked())
            parts_.state.relinking().relinkTrack(id, parts_.store, parts_.engine);
    };
    context.onNameEdited = [this](const Uuid& id, const QString& text) {
        // Each edit is written straight to the track, which is why syncEditor keeps the old name
        // and commitEdit reads the typed one back from the binding.
        parts_.state.trackBinding(id).member(&Track::name).set(text.toStdString());
    };
    context.onCommit = [this](const Uuid& id) { commitEdit(id); };
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    stack->addWidget(list_, 1);

    emptyState_ = new ShowListEmptyState(parts_.showWelcome, list_);
    setlistEmpty_ = makeSetlistEmptyState(list_);
    // The overlays cover the viewport, which the list lays out after this view's own resize.
    list_->viewport()->installEventFilter(this);
    highlight_ = new DropHighlight(this);
    highlight_->hide();

    blink_.setInterval(550);
    // A tick only asks for a repaint. The id and its row are looked up each time, so the blink
    // follows a cue that has moved in the running order.
    connect(&blink_, &QTimer::timeout, this, [this] {
        if (const auto& id = parts_.state.selection().preselectedTrackID())
            if (const auto row = model_->rowOf(*id))
                list_->viewport()->update(list_->visualRect(model_->index(*row)));
    });

    connect(model_, &ShowListModel::refreshed, this, &ShowListView::refreshAround);
    // The engine reports failures per lane; the rows need only the cues, so the lanes are dropped
    // and a set of ids goes to the model.
    const auto followFailedLanes = [this] {
        std::set<Uuid> cues;
        for (const auto& [cue, lanes] : parts_.engine.failedLanes())
            cues.insert(cue);
        model_->setFailedCues(std::move(cues));
    };
    connect(&parts_.engine, &PlaybackEngine::failedLanesChanged, this, followFailedLanes);
    // The signal tells only of later changes, so failures that already exist are fetched once
    // here.
    followFailedLanes();
    connect(&parts_.state.selection(), &ShowSelection::selectedTrackIDChanged, this,
            [this] { followSelection(parts_.state.selection().selectedTrackID()); });
    connect(&parts_.state.selection(), &ShowSelection::preselectedTrackIDChanged, this,
            [this] { followSelection(parts_.state.selection().preselectedTrackID()); });
    // Scrolling can bring the preselected row into view or take it out, and the blink timer runs
    // only while it is visible.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ShowListView::updateBlink);
    refreshAround();
}

ShowListView::~ShowListView()
{
    // The popover's callbacks capture this view. As a child it would otherwise live until the base
    // class destructor, after the members those callbacks use are gone. The pointer is null if it
    // has already closed.
    if (popover_)
        delete popover_.data();
}

TrackColorPopover* ShowListView::popover() const
{
    return popover_.data();
}

QDialog* ShowListView::sheet() const
{
    return sheet_.data();
}

const std::optional<Uuid>& ShowListView::editingTrackID() const
{
    return model_->editingID();
}

// Returns the open rename field, or null when no cue is being renamed or the cue has no row.
QWidget* ShowListView::editor() const
{
    if (!editorCue_)
        return nullptr;
    const auto row = model_->rowOf(*editorCue_);
    return row ? list_->indexWidget(model_->index(*row)) : nullptr;
}

bool ShowListView::editable() const
{
    return parts_.state.mode() == AppMode::edit;
}

bool ShowListView::locked() const
{
    return parts_.state.lock().isShowLocked();
}

void ShowListView::setClock(std::function<double()> clock)
{
    clock_ = std::move(clock);
}

// Runs after each model refresh and once at construction, so everything derived from the rows is
// brought up to date in one place.
void ShowListView::refreshAround()
{
    const Show& show = parts_.state.show();
    header_->setTotal(showlist::runningTotal(show.playOrder()));
    updateOverlays();
    syncEditor();
    updateBlink();
    // An open popover keeps showing the right setlists after a toggle; if its cue has left the
    // rows, it keeps what it last showed.
    if (popover_ && popover_->isVisible() && popoverCue_) {
        if (const auto row = model_->rowOf(*popoverCue_))
            popover_->setMemberships(model_->row(*row).setlists);
    }
}

void ShowListView::updateOverlays()
{
    const Show& show = parts_.state.show();
    // The empty states are children of the list, not of its viewport, so they need the viewport's
    // geometry in the list's coordinates.
    const QRect area = list_->viewport()->geometry();
    const bool noCues = show.tracks.empty();
    // Tells a show without cues from one whose running order is empty. With 12 tracks and no rows,
    // only the setlist message shows; with no tracks, only the general one.
    const bool emptySetlist = !noCues && model_->rowCount() == 0;
    emptyState_->setGeometry(area);
    setlistEmpty_->setGeometry(area);
    emptyState_->setVisible(noCues);
    setlistEmpty_->setVisible(emptySetlist);
    highlight_->setGeometry(rect());
    highlight_->setVisible(isTargeted_ || isFileRowTargeted_);
    highlight_->raise();
}

void ShowListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateOverlays();
    updateBlink();
}

// Watches the viewport without consuming anything: the event goes on to the list after the
// overlays have been placed.
bool ShowListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateOverlays();
    return QWidget::eventFilter(watched, event);
}

// Brings the open field, tracked by editorCue_, into line with the model's editingID. Going from
// cue A to cue B closes A's field and then opens B's in the same call; when both already agree,
// nothing happens.
void ShowListView::syncEditor()
{
    const std::optional<Uuid> editing = model_->editingID();
    if (editing && !model_->rowOf(*editing)) {
        // The cue left the running order: its rename ends with it.
        editorCue_.reset();
        model_->setEditingID(std::nullopt);
        return;
    }
    if (editorCue_ && editorCue_ != editing) {
        if (const auto row = model_->rowOf(*editorCue_))
            list_->closePersistentEditor(model_->index(*row));
        editorCue_.reset();
    }
    if (editing && !editorCue_) {
        // The row exists: the first check above has already returned if the cue had none.
        const int row = *model_->rowOf(*editing);
        editorCue_ = editing;
        // Must be read before the field opens, since typing overwrites the name in the show.
        // commitEdit hands it to committedName along with the typed text.
        nameBeforeEdit_ = model_->row(row).cue().name;
        const QModelIndex index = model_->index(row);
        list_->openPersistentEditor(index);
        if (QWidget* field = list_->indexWidget(index))
            field->setFocus(Qt::OtherFocusReason);
    }
}

void ShowListView::setEditing(const std::optional<Uuid>& id)
{
    model_->setEditingID(id);
    syncEditor();
}

void ShowListView::commitEdit(const Uuid& id)
{
    // Ignores a commit from a field whose cue is no longer the one being renamed.
    if (model_->editingID() != id)
        return;
    const auto binding = parts_.state.trackBinding(id).member(&Track::name);
    const std::string typed = binding.get();
    const std::string kept = showlist::committedName(typed, nameBeforeEdit_);
    // The typed text is already in the show, so a second write is needed only when committedName
    // chose something else.
    if (kept != typed)
        binding.set(kept);
    setEditing(std::nullopt);
}

void ShowListView::followSelection(const std::optional<Uuid>& id)
{
    if (!id)
        return;
    if (const auto row = model_->rowOf(*id))
        list_->scrollTo(model_->index(*row), QAbstractItemView::EnsureVisible);
    // Needed even though the scroll bar also triggers it: a row already in view causes no
    // scrolling, so no signal would come.
    updateBlink();
}

// Keeps the timer running only while some part of the preselected row is in the viewport. An
// active timer is left alone, because starting it again would restart its 550 ms interval.
void ShowListView::updateBlink()
{
    bool shown = false;
    if (const auto& id = parts_.state.selection().preselectedTrackID()) {
        if (const auto row = model_->rowOf(*id))
            shown = list_->viewport()->rect().intersects(list_->visualRect(model_->index(*row)));
    }
    if (shown && !blink_.isActive())
        blink_.start();
    else if (!shown && blink_.isActive())
        blink_.stop();
}

void ShowListView::setTargeted(bool isTargeted, bool isFileRowTargeted)
{
    // Repeated calls with the same flags, as while a drag moves, cost no overlay work.
    if (isTargeted_ == isTargeted && isFileRowTargeted_ == isFileRowTargeted)
        return;
    isTargeted_ = isTargeted;
    isFileRowTargeted_ = isFileRowTargeted;
    updateOverlays();
}

// --- Taps and deletes ---

void ShowListView::handleTap(const Uuid& id, Qt::KeyboardModifiers modifiers)
{
    // Gathers modes, modifiers and selection into one input, lets reduceTap decide, and carries
    // out the outcome below. The decision itself changes nothing in the application state.
    AppState& state = parts_.state;
    showlist::TapInput input;
    input.id = id;
    input.midiMapMode = parts_.midi.mapMode();
    input.keyMapMode = parts_.keys.mapMode();
    input.editable = editable();
    input.command = modifiers.testFlag(Qt::ControlModifier);
    input.shift = modifiers.testFlag(Qt::ShiftModifier);
    input.selected = state.selection().selectedTrackID();
    input.selectedIDs = state.selection().selectedTrackIDs();
    // The running order is copied only for shift clicks; other clicks leave it empty.
    if (input.shift)
        for (const Track& track : state.show().playOrder())
            input.order.push_back(track.id);
    const auto outcome = showlist::reduceTap(input);
    using Kind = showlist::TapOutcome::Kind;
    switch (outcome.kind) {
    case Kind::learnMidi:
        parts_.midi.beginLearningTrack(id);
        break;
    case Kind::learnKey:
        parts_.keys.beginLearning(KeyMapTarget::forCue(id));
        break;
    case Kind::pick:
        ShowCommands::pickCue(id, state, parts_.engine);
        setEditing(std::nullopt);
        break;
    case Kind::nothing:
        break;
    case Kind::setSelection:
        state.selection().setSelectedTrackIDs(outcome.ids);
        break;
    // The selection is set before the rename starts, so the field opens with the new selection in
    // place. Unlike pick and select, this case does not end a rename when startRename is false.
    case Kind::collapse:
        state.selection().setSelectedTrackIDs(outcome.ids);
        if (outcome.startRename)
            setEditing(id);
        state.selection().clearTimelineSelection();
        state.selection().showTrackEditor();
        break;
    case Kind::select:
        state.selection().setSelectedTrackID(id);
        setEditing(std::nullopt);
        break;
    }
}

void ShowListView::deleteByOffsets(const std::set<int>& offsets)
{
    AppState& state = parts_.state;
    // Offsets become ids before anything is removed, since each removal would shift the positions
    // after it. An active setlist then decides whether the cues leave that setlist or the show.
    const auto ids = showlist::idsAtOffsets(state.show().playOrder(), offsets);
    if (state.show().activeSetlist())
        state.removeFromActiveSetlist(ids);
    else
        state.removeTracks(ids);
}

void ShowListView::insertCues(const std::vector<Uuid>& titleIDs, const Uuid& playlistID, std::int64_t at)
{
    AppState& state = parts_.state;
    const auto result = state.addCuesFromTitles(titleIDs, playlistID, at);
    // Reported before the early return, so missing titles are announced even when no cue could be
    // added.
    state.reportMissingTitles(result.missing);
    if (result.added.empty())
        return;
    state.selection().setSelectedTrackID(result.added.front());
    // The files come from the tracks now in the show, filtered by the new ids, so only audio of
    // the cues just added is prerendered.
    const std::set<Uuid> added(result.added.begin(), result.added.end());
    std::vector<std::filesystem::path> files;
    for (const Track& track : state.show().tracks)
        if (added.count(track.id))
            for (const FileUrl& url : track.audioURLs())
                files.emplace_back(url.path());
    parts_.store.prerender(files);
}

// --- Row actions ---

std::set<Uuid> ShowListView::rowCues(const Uuid& id) const
{
    // An action on a selected row covers the whole selection; on any other row it covers that row
    // alone. With A and B selected, B gives A and B, while C gives only C.
    const auto& selected = parts_.state.selection().selectedTrackIDs();
    return selected.count(id) ? selected : std::set<Uuid>{id};
}

void ShowListView::chipClicked(const Uuid& id, int chip)
{
    if (locked())
        return;
    const auto binding = parts_.state.trackBinding(id);
    Track track = binding.get();
    // If the binding returns a track with another id, the cue was not found and nothing may be
    // written back.
    if (track.id != id)
        return;
    // The reference points into the local copy, so the flip reaches the show only through the set
    // below.
    bool& flag = chip == 0 ? track.loopCue : chip == 1 ? track.autoplay : track.skip;
    flag = !flag;
    binding.set(track);
}

void ShowListView::openPopover(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const auto& inputs = model_->row(row);
    // Copied because the callbacks run later, when the model's row may have changed or gone.
    const Uuid id = inputs.cue().id;
    if (popover_)
        popover_->deleteLater();
    TrackColorPopover::Actions actions;
    // The lock is tested when a colour is picked, not only when the popover opens, as the show may
    // be locked in between.
    actions.onColorChange = [this, id](std::optional<QString> hex) {
        if (locked())
            return;
        for (const Uuid& cue : rowCues(id)) {
            // The show is read afresh for each cue, so each step builds on the one stored before
            // it. A cue that is no longer in the show is skipped.
            Show show = parts_.state.show();
            if (!show.tracks.find(cue))
                continue;
            show.tracks.update(cue, [&hex](Track& t) {
                t.colorHex = hex ? std::optional<std::string>(hex->toStdString()) : std::nullopt;
            });
            parts_.state.setShow(show);
        }
    };
    actions.onDuplicate = [this, id] { parts_.state.duplicateTrack(id); };
    actions.onRemove = [this, id] {
        const auto cues = rowCues(id);
        if (parts_.state.show().activeSetlist())
            parts_.state.removeFromActiveSetlist(cues);
        else
            parts_.state.removeTracks(cues);
    };
    actions.onToggleSetlist = [this, id](const Uuid& setlist) {
        if (locked())
            return;
        const auto& selected = parts_.state.selection().selectedTrackIDs();
        // A selection is passed on in running order rather than in the set's id order: for the
        // order C, A, B with A and C selected, the result is C, A.
        std::vector<Uuid> cues;
        if (!selected.count(id)) {
            cues.push_back(id);
        } else {
            for (const Track& track : parts_.state.show().playOrder())
                if (selected.count(track.id))
                    cues.push_back(track.id);
        }
        parts_.state.toggleInSetlist(setlist, cues);
    };
    popover_ = new TrackColorPopover(inputs.cue().colorHex, inputs.canRemove, inputs.removeLabel, inputs.setlists,
                                     locked(), std::move(actions), this);
    // Closing deletes the popover, which clears the guarded pointer popover_, so other code has to
    // test it before use.
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popoverCue_ = id;
    const QRect rowRect = list_->visualRect(model_->index(row));
    popover_->adjustSize();
    // QRect::bottom is the last pixel inside the row, so one more is the first below it: a row at
    // y 40 with height 30 has bottom 69, and the popover opens at 70.
    popover_->move(list_->viewport()->mapToGlobal(QPoint(rowRect.left() + 10, rowRect.bottom() + 1)));
    popover_->show();
}

std::unique_ptr<QMenu> ShowListView::makeContextMenu()
{
    // A null result tells mousePressEvent to show no menu.
    if (!editable())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("Add Empty Cue"), this,
                    [this] { parts_.state.addEmptyCue(std::nullopt, "New Cue"); });
    menu->addAction(QStringLiteral("Add Playlist Cue"), this,
                    [this] { parts_.state.addPlaylistCue(std::nullopt, "Playlist"); });
    menu->addAction(QStringLiteral("Add Multiple Empty Cues…"), this, [this] { openAddMultipleSheet(); });
    return menu;
}

void ShowListView::openAddMultipleSheet()
{
    // Each opening starts again from one cue, whatever count was used before.
    addCount_ = 1;
    auto* sheet = new AddMultipleCuesSheet(
        addCount_, [this](int count) { parts_.state.addEmptyCues(count, std::nullopt, "New Cue"); }, this);
    sheet_ = sheet;
    openSheet(*sheet);
}

void ShowListView::openRenameSheet(const Setlist& setlist)
{
    // The id is copied because the callback runs later and the setlist is only a reference;
    // looking it up by id also survives a reordering.
    const Uuid id = setlist.id;
    auto* sheet = new SetlistNameSheet(
        QString::fromStdString(setlist.name),
        [this, id](const std::string& name) { parts_.state.renameSetlist(id, name); }, this);
    sheet_ = sheet;
    openSheet(*sheet);
}

// --- Hints ---

std::optional<QString> ShowListView::hintAt(const QPoint& point) const
{
    // Checks from the outside in: the header, then the viewport, then a row, then the part of the
    // row under the point. Places below the last row give no hint.
    if (header_->geometry().contains(point))
        return QStringLiteral("showListTotal");
    const QPoint inList = list_->viewport()->mapFrom(this, point);
    if (!list_->viewport()->rect().contains(inList))
        return std::nullopt;
    const QModelIndex index = list_->indexAt(inList);
    if (!index.isValid())
        return std::nullopt;
    const auto& row = model_->row(index.row());
    const Track& cue = row.cue();
    // The layout is built from the row's current rectangle in viewport coordinates, so the point
    // given to hitRow has to be in the same coordinates.
    const auto layout = TrackRowLayout::of(row, QRectF(list_->visualRect(index)));
    switch (hitRow(row, layout, QPointF(inList))) {
    case RowHit::badge:
        return QStringLiteral("trackPlaylistBadge");
    case RowHit::summary:
        if (row.summary.playlistHint)
            return QStringLiteral("trackPlaylistBadge");
        break;
    case RowHit::clock:
        // A playlist cue has no pre-roll hint; like the other cases that break, it ends at the
        // general hint for the current mode.
        if (cue.isPlaylist())
            break;
        return showlist::preRollState(cue) == showlist::FlagState::overridden
                   ? QStringLiteral("trackPreRollOverriddenFlag")
                   : QStringLiteral("trackPreRollFlag");
    case RowHit::loop:
        return cue.isPlaylist() ? QStringLiteral("trackPlaylistRepeatFlag") : QStringLiteral("trackLoopFlag");
    case RowHit::crossfade:
        return QStringLiteral("trackCrossfadeFlag");
    case RowHit::chipLoopCue:
        return QStringLiteral("trackLoopCueFlag");
    case RowHit::chipAutoplay:
        return QStringLiteral("trackAutoplayFlag");
    case RowHit::chipSkip:
        return QStringLiteral("trackSkipFlag");
    default:
        break;
    }
    return editable() ? QStringLiteral("showListEdit") : QStringLiteral("showListShow");
}

} // namespace brevant
