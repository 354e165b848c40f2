#pragma once

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Views/PlaylistEditorView/PlaylistEditorLogic.h"

class QDrag;
class QDropEvent;
class QMenu;
class QMimeData;
class QPropertyAnimation;

namespace brevant {

class AppState;
class EmptyStateView;
class PlaybackEngine;
class PlaylistEditorView;
class PlaylistTitleModel;
class SettingsStore;
class TitleRenameEditor;
class TitleRowDelegate;
class WaveformStore;
struct Track;

// The column header: "TITLE", the divider that resizes the title column, "ARTIST".
class TitleColumnHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 22;
    explicit TitleColumnHeader(PlaylistEditorView& owner, QWidget* parent = nullptr);
    // The divider's 16 x 22 hit area.
    QWidget* divider() const { return divider_; }
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PlaylistEditorView& owner_;
    QWidget* divider_;
};

// The title list: its own selection and edit triggers are off; clicks, keys, drags and drops go
// to the editor.
class TitleListView : public QListView {
    Q_OBJECT
public:
    explicit TitleListView(PlaylistEditorView& owner, QWidget* parent = nullptr);
    QStyleOptionViewItem optionFor(const QModelIndex& index) const;
    // Moves the rename editor after the title column changed width.
    void relayoutEditors() { updateEditorGeometries(); }

protected:
    void updateGeometries() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PlaylistEditorView& owner_;
    std::optional<QPersistentModelIndex> pressed_;
    QPoint pressPoint_;
    bool pressOnChip_ = false;
    bool dragStarted_ = false;
};

// The title table of a playlist cue, shown where other cues show their waveform: selects,
// plays, marks, renames, skips, removes, reorders and inserts titles. Edits the show only
// through the application state; holds the cue and its titles by identifier.
class PlaylistEditorView : public QWidget {
    Q_OBJECT
public:
    // What the editor is made with; every object outlives it.
    struct Parts {
        AppState& state;
        PlaybackEngine& engine;
        WaveformStore& store;
        SettingsStore& settings; // "playlist.titleColumnWidth"
    };

    PlaylistEditorView(Parts parts, const Uuid& trackID, QWidget* parent = nullptr);
    ~PlaylistEditorView() override;

    // Shows another cue: a rename in progress is written into the cue it belongs to and the
    // selection is emptied.
    void setTrack(const Uuid& trackID);
    const Uuid& trackID() const { return trackID_; }

    // --- Flags ---
    bool editable() const;
    bool loaded() const;

    // --- Row operations ---
    // A click on a title with that click's modifiers (Ctrl stands for Command).
    void handleTap(const Uuid& id, Qt::KeyboardModifiers modifiers);
    void play(const Uuid& id);
    void beginRename(const Uuid& id);
    void commitRename(const Uuid& id, const std::optional<Uuid>& cue = std::nullopt);
    void endRename(const std::optional<Uuid>& cue = std::nullopt);
    void cancelRename();
    // The skip chip: inert while the show is locked.
    void flipSkip(const Uuid& id);
    // The context menu of a title; the caller owns it.
    std::unique_ptr<QMenu> makeMenu(const Uuid& id);
    // The delete command (edit mode): removes the selection.
    void deleteSelection();
    // Dropped files become titles at `at` (none: appended); false when not taken.
    bool insertFiles(const QMimeData& mime, std::optional<std::int64_t> at);

    // --- Drags ---
    // Starts a title drag: true when it carries titles (edit mode).
    bool beginTitleDrag(const Uuid& id);
    void endTitleDrag();
    // Runs a started drag to its end; replaceable in tests (QTest cannot drive QDrag::exec).
    std::function<Qt::DropAction(QDrag&)> execDrag;
    // Seconds since 2001-01-01 UTC; the blink phase reads it.
    void setClock(std::function<double()> clock);

    // --- Title column ---
    double titleColumnWidth() const { return titleColumnWidth_; }
    // The divider dragged to `x` in the header's coordinates.
    void dragDividerTo(double x);
    void setDividerState(bool hover, bool dragging);
    bool dividerHighlighted() const { return dividerHover_ || dividerDragging_; }

    // The helpline hint's name at a point of this widget: "playlistTitleSkip" over a skip chip,
    // "playlistTitles" elsewhere; none outside.
    std::optional<QString> hintAt(const QPoint& point) const;

    // --- For tests ---
    TitleListView* listView() const { return list_; }
    PlaylistTitleModel* model() const { return model_; }
    TitleRowDelegate* delegate() const { return delegate_; }
    TitleColumnHeader* header() const { return header_; }
    QWidget* emptyState() const;
    const std::set<Uuid>& selection() const { return selection_; }
    const std::optional<Uuid>& lastClicked() const { return lastClicked_; }
    const std::optional<Uuid>& renamingID() const { return renamingID_; }
    TitleRenameEditor* renameEditor() const;
    const std::optional<Uuid>& draggingID() const { return draggingID_; }
    const std::set<Uuid>& movingIDs() const { return movingIDs_; }
    bool fileTargeted() const { return fileTargeted_; }
    bool blinkRunning() const { return blink_.isActive(); }
    // The scroll target of the running scroll animation, none when still.
    std::optional<int> scrollTarget() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TitleListView;
    friend class TitleColumnHeader;
    enum class Phase { enter, move, drop };

    const Track* track() const;
    std::vector<PlaylistTitle> currentTitles() const;
    void refreshRows();
    void refreshFlags();
    void modeChanged();
    void measureIfMatching();
    void playingChanged(const std::optional<Uuid>& previous, const std::optional<Uuid>& now);
    void scrollToRow(int row, bool centred);
    void updateBlink();
    void setFileTargeted(bool targeted);
    void focusChanged(QWidget* old, QWidget* now);

    // Drags over the list: `point` in the viewport's coordinates.
    void dragAt(QDropEvent& event, const QPointF& point, Phase phase);
    void dragLeft();

    Parts parts_;
    Uuid trackID_;
    TitleColumnHeader* header_;
    TitleListView* list_;
    PlaylistTitleModel* model_;
    TitleRowDelegate* delegate_;
    EmptyStateView* empty_;
    QWidget* border_;
    QPropertyAnimation* scroll_;
    QTimer blink_;
    std::function<double()> clock_;

    std::set<Uuid> selection_;
    std::optional<Uuid> lastClicked_;
    std::optional<Uuid> renamingID_;
    QPersistentModelIndex renameIndex_;
    QPointer<TitleRenameEditor> editor_;
    std::optional<Uuid> dropRowID_; // the row a drag last entered
    std::optional<Uuid> draggingID_;
    std::set<Uuid> movingIDs_;
    bool fileTargeted_ = false;
    double titleColumnWidth_ = playlisteditor::defaultTitleColumnWidth;
    bool dividerHover_ = false;
    bool dividerDragging_ = false;
    bool editableShown_ = true;
    std::optional<Uuid> playingShown_;
    std::optional<Uuid> nextShown_;
    bool committing_ = false;
};

} // namespace brevant
