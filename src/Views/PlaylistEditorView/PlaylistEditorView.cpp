/*
 * Shows one cue's playlist as a list of titles with a resizable column header, and turns mouse,
 * key and menu input into edits and playback commands. The list and the divider pass gestures to
 * the editor, which asks the playlisteditor functions for the outcome and applies it to the
 * application state or the engine. Changes come back as signals: one path reloads the rows, the
 * other recomputes selection, playing and next marks and scrolls. The editor owns the selection
 * and the open rename, and the model and delegate get copies that must be updated along with them.
 */
#include "Views/PlaylistEditorView/PlaylistEditorView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowLock.h"
#include "App/Help/HelplineText.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/AudioExtensions.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Help/Helpline.h"
#include "Views/PlaylistEditorView/PlaylistTitleModel.h"
#include "Views/PlaylistEditorView/TitleRowDelegate.h"
#include "Views/Support/DroppedFiles.h"
#include "Views/Theme/Theme.h"

namespace brevant {

using namespace playlisteditor;

namespace {

// Seconds between the Unix epoch and 2001-01-01 UTC.
constexpr double referenceDateOffset = 978307200.0;
// Room below the last row that takes file drops.
constexpr int dropZoneHeight = 48;

// Sets both roles because plain widgets paint their background with Window, while item views use
// Base.
void fillBackground(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

// The column divider's hit area: its own resize cursor, kept through the mouse grab.
class DividerHandle : public QWidget {
public:
    DividerHandle(PlaylistEditorView& owner, QWidget* parent) : QWidget(parent), owner_(owner)
    {
        setFixedSize(16, TitleColumnHeader::headerHeight);
        setCursor(Qt::SplitHCursor);
        setToolTip(QStringLiteral("Drag to resize the title column"));
    }

protected:
    void enterEvent(QEnterEvent*) override { owner_.setDividerState(true, dragging_); }
    void leaveEvent(QEvent*) override { owner_.setDividerState(false, dragging_); }
    void mousePressEvent(QMouseEvent* event) override
    {
        press_ = event->position();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // A press without movement does not start a drag, so a mere click on the divider leaves
        // the width alone.
        if (!dragging_ && (event->position() - press_).manhattanLength() < 1)
            return;
        dragging_ = true;
        // Mapped to the header because the handle itself moves with the width; a position relative
        // to the handle would shift during the drag.
        owner_.dragDividerTo(mapTo(parentWidget(), event->position().toPoint()).x());
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        dragging_ = false;
        // The drag may end away from the handle, so hover is worked out from the real cursor
        // position and not assumed.
        owner_.setDividerState(rect().contains(mapFromGlobal(QCursor::pos())), false);
    }

private:
    PlaylistEditorView& owner_;
    QPointF press_;
    bool dragging_ = false;
};

// The editor's frame: a hairline, or 2 DIPs of accent while files hover an editable drop area.
class EditorBorder : public QWidget {
public:
    EditorBorder(std::function<bool()> highlighted, QWidget* parent)
        : QWidget(parent), highlighted_(std::move(highlighted))
    {
        // The frame lies over the whole editor, so it has to let clicks through to the list.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool accent = highlighted_();
        const double width = accent ? 2 : 1;
        painter.setPen(QPen(accent ? Color::accent() : Color::hairline(), width));
        // Moved inwards by half the pen width, so the whole stroke falls inside the widget: 0.5
        // for the hairline, 1 for the accent.
        painter.drawRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    std::function<bool()> highlighted_;
};

} // namespace

// --- Header ---

TitleColumnHeader::TitleColumnHeader(PlaylistEditorView& owner, QWidget* parent)
    : QWidget(parent), owner_(owner), divider_(new DividerHandle(owner, this))
{
    setFixedHeight(headerHeight);
    fillBackground(this, Color::appBar());
    // Reads the owner's column width, so the owner must have set it before it creates the header.
    place();
}

void TitleColumnHeader::place()
{
    // 26 of padding, a 26-wide spacer and 8 of spacing put the title column at x = 60.
    divider_->move(static_cast<int>(std::lround(60 + owner_.titleColumnWidth() + 8)), 0);
    update();
}

void TitleColumnHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void TitleColumnHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::appBar());
    QFont font = sectionLabelFont();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    painter.setFont(font);
    painter.setPen(foregroundColor(Foreground::secondary));
    const double width = owner_.titleColumnWidth();
    const QFontMetricsF metrics(font);
    painter.drawText(QRectF(60, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(QStringLiteral("TITLE"), Qt::ElideRight, width));
    const QRectF divider = QRectF(divider_->geometry());
    QColor line = owner_.dividerHighlighted() ? Color::accent() : Color::hairline();
    if (owner_.dividerHighlighted())
        line.setAlphaF(0.6);
    painter.fillRect(QRectF(divider.center().x() - 0.5, divider.center().y() - 6, 1, 12), line);
    // With a title column of 360 the handle spans 428 to 444, so the artist column starts at 453.
    const double artistLeft = divider.right() + 1 + 8;
    painter.drawText(QRectF(artistLeft, 0, std::max(0.0, this->width() - 16 - artistLeft), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ARTIST"));
}

// --- Title list ---

TitleListView::TitleListView(PlaylistEditorView& owner, QWidget* parent) : QListView(parent), owner_(owner)
{
    // Qt's own selection stays off: the editor keeps the selected ids and hands them to the model
    // as flags.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // 4 DIPs above the first row and below the drop area (the rows pad themselves sideways).
    setViewportMargins(0, 4, 0, 4);
    fillBackground(this, Color::appPanel());
    fillBackground(viewport(), Color::appPanel());
}

QStyleOptionViewItem TitleListView::optionFor(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // initViewItemOption does not fill in the row's rectangle, so it is added here.
    option.rect = visualRect(index);
    return option;
}

void TitleListView::updateGeometries()
{
    // The base class sets the scroll range from the rows alone, so the extra room has to be added
    // after it each time.
    QListView::updateGeometries();
    // Room below the last row for file drops, reachable by scrolling.
    if (model() && model()->rowCount() > 0) {
        const int content = model()->rowCount() * TitleRowLayout::rowHeight + dropZoneHeight;
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    }
}

void TitleListView::mousePressEvent(QMouseEvent* event)
{
    if (owner_.editable())
        setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    // The press state is cleared for every button, so a release never acts on what an earlier
    // press left behind.
    dragStarted_ = false;
    pressOnChip_ = false;
    pressed_.reset();
    event->accept();
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    // A persistent index follows its row if titles are inserted or moved before the release.
    pressed_ = QPersistentModelIndex(index);
    pressPoint_ = event->position().toPoint();
    const auto* titles = static_cast<PlaylistTitleModel*>(model());
    const auto layout =
        TitleRowLayout::of(titles->row(index.row()), QRectF(visualRect(index)), owner_.titleColumnWidth());
    // Decided at the press: a gesture that starts on the skip chip can neither start a drag nor
    // count as a click on the title.
    pressOnChip_ = layout.skipHit.contains(event->position());
}

void TitleListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && pressed_ && pressed_->isValid() && !pressOnChip_ && !dragStarted_
        && (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Stays set until the next press, so the release that ends this gesture is not also taken
        // as a click.
        dragStarted_ = true;
        const auto id = PlaylistTitleModel::titleID(*pressed_);
        if (!id)
            return;
        // In show mode the drag runs but carries nothing: nothing can be dropped from it.
        const bool moving = owner_.beginTitleDrag(*id);
        auto mime = std::make_unique<QMimeData>();
        if (moving) {
            mime = DragSource::title(*id).mimeData();
            // The title's id is added as text under the editor's own type, next to the data of the
            // general drag source.
            mime->setData(QString::fromLatin1(titleMimeType), QByteArray::fromStdString(id->toString()));
        }
        execRowDrag(this, std::move(mime), owner_.execDrag);
        // Only a drag that beginTitleDrag accepted is ended again.
        if (moving)
            owner_.endTitleDrag();
        return;
    }
    auto& context = owner_.delegate_->context();
    const QModelIndex index = indexAt(point);
    const auto previous = context.hoverRow;
    context.hoverRow = index.isValid() ? std::optional<int>(index.row()) : std::nullopt;
    context.hoverPoint = event->position();
    // The row the pointer left is repainted to drop its hover look. The row under the pointer is
    // repainted on each move, since the hover point changes within it too.
    if (previous && previous != context.hoverRow)
        viewport()->update(visualRect(model()->index(*previous, 0)));
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void TitleListView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed_ || !pressed_->isValid()) {
        pressed_.reset();
        return;
    }
    // Copied out before the reset, which destroys the stored index.
    const QModelIndex index = *pressed_;
    pressed_.reset();
    // Releasing on another row, or outside the rows, cancels the click.
    if (dragStarted_ || indexAt(event->position().toPoint()) != index)
        return;
    const auto id = PlaylistTitleModel::titleID(index);
    if (!id)
        return;
    // The chip needs both press and release on it. Sliding off it before the release does nothing,
    // not even a click on the title.
    if (pressOnChip_) {
        const auto* titles = static_cast<PlaylistTitleModel*>(model());
        const auto layout =
            TitleRowLayout::of(titles->row(index.row()), QRectF(visualRect(index)), owner_.titleColumnWidth());
        if (layout.skipHit.contains(event->position()))
            owner_.flipSkip(*id);
        return;
    }
    owner_.handleTap(*id, event->modifiers());
}

// Qt sends this event in place of the second press. Without the forwarding, the second release
// would find no pressed row and do nothing.
void TitleListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is two clicks: the second one renames an only selected title.
    mousePressEvent(event);
}

void TitleListView::leaveEvent(QEvent* event)
{
    auto& context = owner_.delegate_->context();
    if (const auto row = context.hoverRow) {
        context.hoverRow.reset();
        viewport()->update(visualRect(model()->index(*row, 0)));
    }
    QListView::leaveEvent(event);
}

void TitleListView::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // Without Ctrl, or in show mode, the key is ignored here and travels on to the parent.
    if (deleteKey && (event->modifiers() & Qt::ControlModifier) && owner_.editable()) {
        owner_.deleteSelection();
        event->accept();
        return;
    }
    // Every other key belongs to the window's key handler and menus.
    event->ignore();
}

void TitleListView::contextMenuEvent(QContextMenuEvent* event)
{
    const auto id = PlaylistTitleModel::titleID(indexAt(event->pos()));
    if (!id)
        return;
    if (auto menu = owner_.makeMenu(*id))
        menu->exec(event->globalPos());
    event->accept();
}

void TitleListView::dragEnterEvent(QDragEnterEvent* event)
{
    // The position is in viewport coordinates, as the scroll area forwards the drag events of its
    // viewport. Move and drop take the same route with their own phase.
    owner_.dragAt(*event, event->position(), PlaylistEditorView::Phase::enter);
}

void TitleListView::dragMoveEvent(QDragMoveEvent* event)
{
    owner_.dragAt(*event, event->position(), PlaylistEditorView::Phase::move);
}

void TitleListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    owner_.dragLeft();
}

void TitleListView::dropEvent(QDropEvent* event)
{
    owner_.dragAt(*event, event->position(), PlaylistEditorView::Phase::drop);
}

// --- The editor ---

PlaylistEditorView::PlaylistEditorView(Parts parts, const Uuid& trackID, QWidget* parent)
    : QWidget(parent), parts_(parts), trackID_(trackID)
{
    setObjectName(QStringLiteral("playlistEditor"));
    setAcceptDrops(true);
    fillBackground(this, Color::appPanel());
    // Comes before the header and the delegate are set up, as both take their first width from
    // this value.
    titleColumnWidth_ = storedTitleColumnWidth(parts_.settings.doubleValue(titleColumnWidthKey));
    // Gives seconds since the 2001 reference date, with milliseconds as the fraction: a Unix time
    // of 978307260.5 becomes 60.5.
    clock_ = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDateOffset; };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new TitleColumnHeader(*this, this);
    column->addWidget(header_);
    list_ = new TitleListView(*this, this);
    model_ = new PlaylistTitleModel(this);
    delegate_ = new TitleRowDelegate(this);
    auto& context = delegate_->context();
    context.titleColumnWidth = titleColumnWidth_;
    // Goes through the member on each call, so a clock set later with setClock also reaches the
    // delegate.
    context.clock = [this] { return clock_(); };
    context.onSubmit = [this](const Uuid& id) { commitRename(id); };
    context.onCancel = [this](const Uuid&) { cancelRename(); };
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    column->addWidget(list_, 1);

    empty_ = new EmptyStateView(QStringLiteral("No titles yet"),
                                QStringLiteral("Drop audio files here, or onto the cue's row in the show list."),
                                QStringLiteral("music.note.list"), this);
    empty_->hide();
    // The condition is evaluated at paint time, so a change of mode or drag state needs no more
    // than an update() of the border.
    border_ = new EditorBorder([this] { return fileTargeted_ && editable(); }, this);

    // Animates the scroll bar's own value, so the list scrolls along as it would by hand.
    scroll_ = new QPropertyAnimation(list_->verticalScrollBar(), "value", this);
    scroll_->setDuration(250);
    scroll_->setEasingCurve(QEasingCurve::InOutQuad);

    blink_.setInterval(550);
    // Repaints the row marked as next and nothing else. The row is looked up on each tick because
    // it may have moved since the last one.
    connect(&blink_, &QTimer::timeout, this, [this] {
        if (nextShown_)
            if (const auto row = model_->rowOf(*nextShown_))
                list_->viewport()->update(list_->visualRect(model_->index(*row)));
    });

    Helpline::setHint(this, HelplineText::playlistTitles());

    AppState& state = parts_.state;
    PlaybackEngine& engine = parts_.engine;
    connectShowChangesButNoteBodies(state, this, &PlaylistEditorView::refreshRows);
    connect(&state, &AppState::playlistMeasuringChanged, this, &PlaylistEditorView::refreshRows);
    connect(&state, &AppState::modeChanged, this, &PlaylistEditorView::modeChanged);
    for (auto signal : {&PlaybackEngine::currentCueIDChanged, &PlaybackEngine::playlistTitleChanged,
                        &PlaybackEngine::playlistPreselectedIDChanged, &PlaybackEngine::isPlayingChanged})
        connect(&engine, signal, this, &PlaylistEditorView::refreshFlags);
    connect(qApp, &QApplication::focusChanged, this, &PlaylistEditorView::focusChanged);

    // Remembered so that modeChanged can tell a real switch from a signal that leaves editing as
    // it was.
    editableShown_ = editable();
    refreshRows();
    // The editor opens without scrolling to what already plays.
    measureIfMatching();
}

PlaylistEditorView::~PlaylistEditorView()
{
    // Destroying the child widgets can move the focus. Cut off here, that signal no longer reaches
    // a slot of an object that is already half destroyed.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Looks the cue up by id on each call and returns null when the show does not hold it. The pointer
// leads into the show's own list, so don't keep it across an edit.
const Track* PlaylistEditorView::track() const
{
    for (const Track& t : parts_.state.show().tracks)
        if (t.id == trackID_)
            return &t;
    return nullptr;
}

std::vector<PlaylistTitle> PlaylistEditorView::currentTitles() const
{
    return model_->titles();
}

bool PlaylistEditorView::editable() const
{
    return parts_.state.mode() == AppMode::edit;
}

bool PlaylistEditorView::loaded() const
{
    return parts_.engine.currentCueID() == trackID_;
}

QWidget* PlaylistEditorView::emptyState() const
{
    return empty_;
}

TitleRenameEditor* PlaylistEditorView::renameEditor() const
{
    return editor_.data();
}

void PlaylistEditorView::setClock(std::function<double()> clock)
{
    clock_ = std::move(clock);
}

void PlaylistEditorView::setTrack(const Uuid& trackID)
{
    // Without this check, setting the same cue again would close an open rename and clear the
    // selection.
    if (trackID == trackID_)
        return;
    // A rename in progress belongs to the cue it was opened in.
    endRename(trackID_);
    // The click anchor is kept. If it is not among the new cue's titles, tap() treats a Shift
    // click as a plain one.
    selection_.clear();
    trackID_ = trackID;
    refreshRows();
    measureIfMatching();
}

void PlaylistEditorView::measureIfMatching()
{
    // Measuring starts only for a cue that exists, has a playlist and uses loudness matching.
    const Track* t = track();
    if (t && t->playlist && t->playlist->loudnessMatch)
        (void)parts_.state.measurePlaylistTitles(trackID_, parts_.store);
}

// Reloads the rows from the show, then switches between list and empty state. It ends in
// refreshFlags, because the marks must be worked out against the new rows.
void PlaylistEditorView::refreshRows()
{
    const Track* t = track();
    const Playlist* playlist = t && t->playlist ? &*t->playlist : nullptr;
    // A named empty list lets the conditional below yield a reference; a temporary there would
    // force a copy of the titles.
    static const std::vector<PlaylistTitle> none;
    model_->setTitles(playlist ? playlist->titles : none, playlist,
                      parts_.state.playlistMeasuring().count(trackID_) > 0);
    if (renamingID_ && !model_->rowOf(*renamingID_)) {
        // The title went away: its editor went with its row.
        renamingID_.reset();
        delegate_->context().renamingID.reset();
    }
    const bool empty = model_->rowCount() == 0;
    header_->setVisible(!empty);
    list_->setVisible(!empty);
    empty_->setVisible(empty);
    // Keeps the frame above whichever of the list and the empty state is now visible.
    border_->raise();
    refreshFlags();
}

// Works out the playing and next titles, lets the selection follow, passes the marks to the model
// and then scrolls. The selection has to be settled before the flags are built, or the model would
// show the old one until the next refresh.
void PlaylistEditorView::refreshFlags()
{
    const bool isLoaded = loaded();
    const auto& title = parts_.engine.playlistTitle();
    // The engine's title counts only while this cue is the loaded one; otherwise nothing here is
    // marked as playing.
    const std::optional<Uuid> playing = isLoaded && title ? std::optional<Uuid>(title->id) : std::nullopt;
    const std::optional<Uuid> next = isLoaded ? parts_.engine.playlistPreselectedID() : std::nullopt;
    // Kept before playingShown_ is overwritten, as followPlaying compares the selection with the
    // title that played before.
    const std::optional<Uuid> previousPlaying = playingShown_;
    const bool playingMoved = playing != playingShown_;
    playingShown_ = playing;
    if (playingMoved && playing)
        if (const auto follow = followPlaying(editable(), selection_, previousPlaying, *playing)) {
            selection_ = follow->selection;
            lastClicked_ = follow->lastClicked;
        }
    PlaylistTitleModel::Flags flags;
    // In show mode the flags carry no selection, so no row is marked as selected.
    if (editable())
        flags.selection = selection_;
    flags.playing = playing;
    flags.next = next;
    flags.sounding = parts_.engine.isPlaying();
    model_->setFlags(flags);

    if (playingMoved && playing)
        playingChanged(previousPlaying, playing);
    // Runs after the scroll for the playing title. If both changed, this one starts from where
    // that scroll will end and adds the least move that shows the next title.
    if (next != nextShown_) {
        nextShown_ = next;
        if (next)
            if (const auto row = model_->rowOf(*next))
                scrollToRow(*row, false);
    }
    updateBlink();
}

void PlaylistEditorView::playingChanged(const std::optional<Uuid>&, const std::optional<Uuid>& now)
{
    if (!now)
        return;
    // While the engine plays, the row is brought to the middle at once.
    if (parts_.engine.isPlaying()) {
        if (const auto row = model_->rowOf(*now))
            scrollToRow(*row, true);
        return;
    }
    // Stopped: the least move, once the current update has finished.
    const Uuid id = *now;
    // The row is looked up again when the timer fires, as the list may have changed by then. With
    // the editor as context, the call is dropped if the editor is destroyed first.
    QTimer::singleShot(0, this, [this, id] {
        if (const auto row = model_->rowOf(id))
            scrollToRow(*row, false);
    });
}

// Scrolls so that the row is visible, or centred on request. All positions are worked out for
// where a running scroll will end, not for where the list is now, so calls in quick succession add
// up correctly.
void PlaylistEditorView::scrollToRow(int row, bool centred)
{
    QScrollBar* bar = list_->verticalScrollBar();
    const QRect rect = list_->visualRect(model_->index(row));
    const int viewHeight = list_->viewport()->height();
    const int value = scroll_->state() == QAbstractAnimation::Running ? scroll_->endValue().toInt() : bar->value();
    // With the bar at 100 and a scroll heading for 300, the offset is 200: a row now at 250 will
    // be at 50 and needs no further move.
    const int offset = value - bar->value();
    const int top = rect.top() - offset;
    const int bottom = rect.bottom() - offset;
    int target = value;
    if (centred) {
        // From 0, a row from 400 to 439 in a view 300 high gives 419 - 150 = 269.
        target = value + (top + bottom) / 2 - viewHeight / 2;
    } else if (top < 0) {
        target = value + top;
    } else if (bottom >= viewHeight) {
        // From 0, a row ending at 319 in a view 300 high gives 20, which puts its last pixel at
        // 299.
        target = value + bottom - viewHeight + 1;
    }
    // Rows near either end cannot be centred fully, so the target stops at the bar's limits.
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == bar->value() && scroll_->state() != QAbstractAnimation::Running)
        return;
    // A running scroll is restarted from the current position, so the list changes course without
    // a jump.
    scroll_->stop();
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->start();
}

std::optional<int> PlaylistEditorView::scrollTarget() const
{
    if (scroll_->state() != QAbstractAnimation::Running)
        return std::nullopt;
    return scroll_->endValue().toInt();
}

void PlaylistEditorView::updateBlink()
{
    // The timer runs only while there is a visible row to repaint: none when nothing is next, its
    // title is gone or the list is hidden.
    const bool shown = nextShown_ && model_->rowOf(*nextShown_) && list_->isVisible();
    if (shown && !blink_.isActive())
        blink_.start();
    else if (!shown && blink_.isActive())
        blink_.stop();
}

void PlaylistEditorView::modeChanged()
{
    if (editable() == editableShown_)
        return;
    editableShown_ = editable();
    // Text typed into an open rename is committed when the mode changes, not thrown away.
    endRename();
    selection_.clear();
    setFileTargeted(false);
    refreshFlags();
    border_->update();
}

// --- Clicks ---

void PlaylistEditorView::handleTap(const Uuid& id, Qt::KeyboardModifiers modifiers)
{
    // Closing the rename comes first, so that tap() sees the titles as they are after the edit.
    const bool edit = editable();
    if (edit)
        endRename();
    // The values follow the order of TapContext's fields. The first three are all bool, so
    // swapping them would still compile.
    const Tap result =
        tap({edit, parts_.engine.isPlaying(), loaded(), selection_, lastClicked_}, currentTitles(), id, modifiers);
    if (edit) {
        selection_ = result.selection;
        lastClicked_ = result.lastClicked;
        list_->setFocus(Qt::MouseFocusReason);
        // Done before the action, so a playback change it causes meets the new selection. After a
        // click on B while A plays, followPlaying finds B selected, not A, and leaves it alone.
        refreshFlags();
    }
    switch (result.action) {
    case Tap::Action::play:
        play(id);
        break;
    case Tap::Action::preselect:
        parts_.engine.playlistPreselect(id);
        break;
    case Tap::Action::rename:
        beginRename(id);
        break;
    case Tap::Action::none:
        break;
    }
}

void PlaylistEditorView::play(const Uuid& id)
{
    PlaybackEngine& engine = parts_.engine;
    // While the engine follows timecode or another computer, a click changes nothing in playback
    // and only shows a notice.
    if (engine.isChasing()) {
        engine.setNotice("Chasing timecode — playback follows the master.");
        return;
    }
    if (engine.isFollowingLink()) {
        engine.setNotice("Following the main Brevant — playback follows the main computer.");
        return;
    }
    // The jump names a title of the loaded cue, so this cue is loaded first if another one, or
    // none, is current.
    if (!loaded()) {
        const Track* t = track();
        if (!t)
            return;
        engine.load(*t);
    }
    engine.playlistJump(id);
}

// --- Renaming ---

void PlaylistEditorView::beginRename(const Uuid& id)
{
    // A rename already open for this title just gets the focus back; what was typed stays in the
    // fields.
    if (renamingID_ == id && editor_) {
        editor_->nameField()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // An open rename of another title is written first, never dropped.
    endRename();
    // Looked up after endRename, since committing the other rename can reload the rows.
    const auto row = model_->rowOf(id);
    if (!row)
        return;
    const PlaylistTitle& title = model_->row(*row).title;
    const QString name = QString::fromStdString(title.displayName());
    const QString artist = QString::fromStdString(title.artist.value_or(std::string()));
    renamingID_ = id;
    delegate_->context().renamingID = id;
    // Follows the row if titles are reordered, so the right editor is closed later.
    renameIndex_ = QPersistentModelIndex(model_->index(*row));
    list_->openPersistentEditor(renameIndex_);
    editor_ = nullptr;
    // openPersistentEditor returns no widget, so the editor is searched for among the viewport's
    // children. The id check passes over editors of other titles that are closed but not yet
    // deleted.
    for (auto* editor : list_->viewport()->findChildren<TitleRenameEditor*>())
        if (editor->titleID() == id)
            editor_ = editor;
    if (!editor_)
        return;
    editor_->nameField()->setText(name);
    editor_->artistField()->setText(artist);
    editor_->show();
    editor_->nameField()->setFocus(Qt::OtherFocusReason);
    list_->viewport()->update(list_->visualRect(renameIndex_));
}

void PlaylistEditorView::commitRename(const Uuid& id, const std::optional<Uuid>& cue)
{
    // Makes a second commit harmless, for example when Enter has closed the rename and the focus
    // change follows.
    if (renamingID_ != id)
        return;
    // Read before cancelRename, which lets go of the editor.
    const QString name = editor_ ? editor_->nameField()->text() : QString();
    const QString artist = editor_ ? editor_->artistField()->text() : QString();
    const bool typedIn = editor_ != nullptr;
    // Closed before the edit, because the edit can reload the rows and come back here; by then no
    // rename is open.
    cancelRename();
    if (!typedIn)
        return;
    // The cue defaults to the one shown. A caller that is switching cues can name the one the
    // rename was opened in.
    parts_.state.editPlaylist(cue.value_or(trackID_),
                              [&](Playlist& playlist) { applyRename(playlist, id, name, artist); });
}

void PlaylistEditorView::endRename(const std::optional<Uuid>& cue)
{
    if (renamingID_)
        commitRename(*renamingID_, cue);
}

void PlaylistEditorView::cancelRename()
{
    if (!renamingID_)
        return;
    // Cleared first: the focus change of closing the editor then finds no open rename.
    renamingID_.reset();
    delegate_->context().renamingID.reset();
    // Asked before the editor closes, as the focus is gone afterwards. The list takes the focus
    // only if the editor had it, so a click into another widget keeps it there.
    const bool hadFocus = editor_ && editor_->holds(QApplication::focusWidget());
    // An invalid index means the row no longer exists, so the view cannot close the editor by
    // index and it is deleted directly.
    if (renameIndex_.isValid()) {
        list_->closePersistentEditor(renameIndex_);
        list_->viewport()->update(list_->visualRect(renameIndex_));
    } else if (editor_) {
        editor_->deleteLater();
    }
    editor_ = nullptr;
    renameIndex_ = QPersistentModelIndex();
    if (hadFocus)
        list_->setFocus(Qt::OtherFocusReason);
}

void PlaylistEditorView::focusChanged(QWidget* old, QWidget* now)
{
    if (!renamingID_ || !editor_)
        return;
    // Moving between the two fields keeps the rename open; leaving both commits it once.
    if (editor_->holds(old) && !editor_->holds(now))
        commitRename(*renamingID_);
}

// --- Skip, menu, delete ---

void PlaylistEditorView::flipSkip(const Uuid& id)
{
    // The lock keeps a running show as it is, skip flags included.
    if (parts_.state.lock().isShowLocked())
        return;
    // Qualified because the member function of the same name hides the free one.
    parts_.state.editPlaylist(trackID_, [&](Playlist& playlist) { playlisteditor::flipSkip(playlist, id); });
}

std::unique_ptr<QMenu> PlaylistEditorView::makeMenu(const Uuid& id)
{
    const bool isNext = loaded() && parts_.engine.playlistPreselectedID() == id;
    // Like the tap context, these values depend on the order of the struct's fields.
    const auto items = menu({editable(), parts_.engine.isPlaying(), loaded(), isNext, selection_}, id);
    auto popup = std::make_unique<QMenu>();
    for (const MenuItem& item : items) {
        QAction* action = popup->addAction(item.title);
        action->setProperty("kind", static_cast<int>(item.kind));
        // The id is captured by value, as the action may fire after the caller's reference is
        // gone. Mode, cue and selection are not captured and are read when the action fires.
        connect(action, &QAction::triggered, this, [this, id, kind = item.kind] {
            switch (kind) {
            case MenuItem::Kind::play:
                play(id);
                break;
            case MenuItem::Kind::preselect:
                parts_.engine.playlistPreselect(id);
                break;
            case MenuItem::Kind::rename:
                beginRename(id);
                break;
            case MenuItem::Kind::rereadTags:
                (void)parts_.state.rereadPlaylistTags(trackID_);
                break;
            case MenuItem::Kind::remove: {
                // A set of its own, so the loop below can erase from selection_ without changing
                // what it walks over.
                const auto ids = removalIDs(selection_, id);
                parts_.state.removePlaylistTitles(trackID_, ids);
                for (const Uuid& removed : ids)
                    selection_.erase(removed);
                refreshFlags();
                break;
            }
            }
        });
    }
    return popup;
}

void PlaylistEditorView::deleteSelection()
{
    if (!editable() || selection_.empty())
        return;
    // Copied because the removal can trigger a refresh that reassigns selection_ while the ids are
    // still in use.
    const auto ids = selection_;
    parts_.state.removePlaylistTitles(trackID_, ids);
    selection_.clear();
    refreshFlags();
}

void PlaylistEditorView::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored, and start no measurement.
    QWidget::showEvent(event);
    // Each time it comes on screen, not only when its cue changes: titles whose files were not
    // there before are measured once they are.
    if (!event->spontaneous())
        measureIfMatching();
}

void PlaylistEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The empty state and the frame are not in the layout, so they are sized by hand to cover the
    // whole editor.
    empty_->setGeometry(rect());
    border_->setGeometry(rect());
    border_->raise();
}

// --- Title column ---

void PlaylistEditorView::dragDividerTo(double x)
{
    // Set directly so the divider is highlighted from the first step of a drag; the release clears
    // it through setDividerState.
    dividerDragging_ = true;
    const double width = titleColumnWidthAt(x);
    // Once the width has reached a limit, further dragging outwards writes no setting and moves no
    // editor.
    if (width != titleColumnWidth_) {
        titleColumnWidth_ = width;
        parts_.settings.setDouble(titleColumnWidthKey, width);
        // The delegate paints from its own copy of the width. Header, open rename fields and rows
        // are then brought in line with it, so that the columns keep matching.
        delegate_->context().titleColumnWidth = width;
        header_->place();
        list_->relayoutEditors();
        list_->viewport()->update();
    }
    header_->update();
}

void PlaylistEditorView::setDividerState(bool hover, bool dragging)
{
    if (hover == dividerHover_ && dragging == dividerDragging_)
        return;
    dividerHover_ = hover;
    dividerDragging_ = dragging;
    header_->update();
}

// Names the help text for a point in editor coordinates: the skip chip has its own, the rest of
// the editor shares one, and a point outside gives none.
std::optional<QString> PlaylistEditorView::hintAt(const QPoint& point) const
{
    if (!rect().contains(point))
        return std::nullopt;
    if (list_->isVisible()) {
        // indexAt and the row layout work in viewport coordinates, so the point is converted
        // first.
        const QPoint inList = list_->viewport()->mapFrom(this, point);
        const QModelIndex index = list_->indexAt(inList);
        if (index.isValid()) {
            // Uses the same layout as the mouse handlers, so the hint covers exactly the area
            // where a click toggles the skip.
            const auto layout =
                TitleRowLayout::of(model_->row(index.row()), QRectF(list_->visualRect(index)), titleColumnWidth_);
            if (layout.skipHit.contains(QPointF(inList)))
                return QStringLiteral("playlistTitleSkip");
        }
    }
    return QStringLiteral("playlistTitles");
}

} // namespace brevant
