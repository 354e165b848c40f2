#pragma once

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Views/ShowListView/ShowListLogic.h"

class QDialog;
class QDrag;
class QDropEvent;
class QMenu;

namespace brevant {

class AppState;
class KeyMapController;
class MidiController;
class PlaybackEngine;
class SetlistHeader;
class ShowListModel;
class ShowListView;
class TrackColorPopover;
class TrackRowDelegate;
class WaveformStore;

// The cue list itself: its own selection and edit triggers are off (the application state holds
// the selections); clicks, keys, drags and drops go to the show list.
class CueListView : public QListView {
    Q_OBJECT
public:
    explicit CueListView(ShowListView& owner, QWidget* parent = nullptr);
    QStyleOptionViewItem optionFor(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setHover(std::optional<int> row, const QPointF& point);

    ShowListView& owner_;
    std::optional<QPersistentModelIndex> pressed_;
    QPoint pressPoint_;
    bool pressConsumed_ = false;
    bool dragStarted_ = false;
};

// The cue list of the main window: the setlist header with the running order and its total,
// then one painted row per cue of the running order, with the empty states over it. Edits the
// show only through the application state.
class ShowListView : public QWidget {
    Q_OBJECT
public:
    // What the list is made with; every object outlives it.
    struct Parts {
        AppState& state;
        PlaybackEngine& engine;
        WaveformStore& store;
        MidiController& midi;
        KeyMapController& keys;
        // Opens the welcome window at its first chapter ("Show Welcome" of the empty state).
        std::function<void()> showWelcome;
    };

    explicit ShowListView(Parts parts, QWidget* parent = nullptr);
    ~ShowListView() override;

    // --- Row operations ---
    // A single click on a cue's row, with the modifiers of that click (Ctrl stands for Command).
    void handleTap(const Uuid& id, Qt::KeyboardModifiers modifiers);
    // The list's delete command: the cues at those running-order offsets.
    void deleteByOffsets(const std::set<int>& offsets);
    // Cues made from dragged playlist titles at `at` in the running order.
    void insertCues(const std::vector<Uuid>& titleIDs, const Uuid& playlistID, std::int64_t at);
    // Opens the cue popover on a row.
    void openPopover(int row);
    // The context menu of the list outside the rows; none in show mode. The caller owns it.
    std::unique_ptr<QMenu> makeContextMenu();
    void openAddMultipleSheet();
    void openRenameSheet(const Setlist& setlist);

    // --- Drags ---
    // Starts a row drag: true when the list lets it go (edit mode, no map mode).
    bool beginRowDrag(const Uuid& id);
    void endRowDrag();
    // Runs a started drag to its end; replaceable in tests (QTest cannot drive QDrag::exec).
    std::function<Qt::DropAction(QDrag&)> execDrag;
    // Seconds since 2001-01-01 UTC; the blink phase reads it.
    void setClock(std::function<double()> clock);

    // The helpline hint's name at a point of this widget; none over nothing.
    std::optional<QString> hintAt(const QPoint& point) const;

    // --- For the window and for tests ---
    CueListView* listView() const { return list_; }
    ShowListModel* model() const { return model_; }
    TrackRowDelegate* delegate() const { return delegate_; }
    SetlistHeader* header() const { return header_; }
    QWidget* emptyState() const { return emptyState_; }
    QWidget* setlistEmptyState() const { return setlistEmpty_; }
    TrackColorPopover* popover() const;
    QDialog* sheet() const;
    const std::optional<Uuid>& editingTrackID() const;
    const std::optional<Uuid>& draggingID() const { return draggingID_; }
    bool isTargeted() const { return isTargeted_; }
    bool isFileRowTargeted() const { return isFileRowTargeted_; }
    bool blinkRunning() const { return blink_.isActive(); }
    QWidget* editor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class CueListView;
    enum class Phase { enter, move, drop };

    bool editable() const;
    bool locked() const;
    void refreshAround();
    void syncEditor();
    void followSelection(const std::optional<Uuid>& id);
    void updateBlink();
    void updateOverlays();
    void setTargeted(bool isTargeted, bool isFileRowTargeted);
    std::set<Uuid> rowCues(const Uuid& id) const;
    void setEditing(const std::optional<Uuid>& id);
    void commitEdit(const Uuid& id);
    void chipClicked(const Uuid& id, int chip);

    // Drops: `point` in the list viewport's coordinates (negative y over the header).
    void dragAt(QDropEvent& event, const QPointF& point, Phase phase);
    void dragLeft();
    bool titleDropAvailable() const;
    void rowEntered(int row, bool hasFiles);
    void rowExited(bool hasFiles);
    Qt::DropAction rowProposal(bool hasFiles) const;
    bool rowDrop(int row, bool hasFiles, const QMimeData& mime, double yInRow);
    bool listDrop(const QMimeData& mime, double yInList);
    void insertFiles(const Uuid& cue, const std::vector<std::filesystem::path>& files);

    Parts parts_;
    SetlistHeader* header_;
    CueListView* list_;
    ShowListModel* model_;
    TrackRowDelegate* delegate_;
    QWidget* emptyState_;
    QWidget* setlistEmpty_;
    QWidget* highlight_;
    QPointer<TrackColorPopover> popover_;
    std::optional<Uuid> popoverCue_;
    QPointer<QDialog> sheet_;
    QTimer blink_;
    std::function<double()> clock_;

    std::optional<Uuid> draggingID_;
    std::optional<Uuid> dropRow_;
    bool isTargeted_ = false;
    bool isFileRowTargeted_ = false;
    std::optional<Uuid> editorCue_;
    std::string nameBeforeEdit_;
    std::int64_t addCount_ = 1;
};

} // namespace brevant
