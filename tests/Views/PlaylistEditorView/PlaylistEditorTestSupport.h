/*
 * Gives the playlist editor tests a fixture that opens an editor on a fresh playlist cue, turns
 * row numbers into ids and points to click, and makes files and drag events. A test calls open()
 * first, since the row helpers read the cue and the view it sets. Titles are read from the state
 * and geometry from the view, so the results describe the moment of the call. Drags are sent as
 * separate events straight to a widget, and their outcome comes back as a small value.
 */
#pragma once

// The playlist editor on a real application state and engine (offline device), shown offscreen.

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/KitTestSupport.h"
#include "Views/PlaylistEditorView/PlaylistEditorView.h"
#include "Views/PlaylistEditorView/PlaylistTitleModel.h"
#include "Views/PlaylistEditorView/TitleRowDelegate.h"

namespace brevant::testing {

class PlaylistEditorTest : public KitTest {
protected:
    void SetUp() override { rig = std::make_unique<ShowRig>(); }
    // The editor holds references to the state, engine and store of the rig, so it has to go
    // first.
    void TearDown() override
    {
        view.reset();
        rig.reset();
    }

    // An editor of a playlist cue of titles of 10 s with those names.
    Uuid open(const std::vector<std::string>& names, QSize size = {900, 500})
    {
        // The cue is kept for titles(), id() and the other row helpers. A second call replaces
        // both cue and editor.
        cue = rig->addPlaylist(names);
        view = std::make_unique<PlaylistEditorView>(
            PlaylistEditorView::Parts{state(), engine(), rig->app.store, settings}, cue);
        // The editor asks this function for the time, so a test moves its clock by setting
        // clockSeconds, with no waiting.
        view->setClock([this] { return clockSeconds; });
        view->resize(size);
        view->show();
        // Focus goes to widgets of the active window, and the tests check focus and send keys.
        QApplication::setActiveWindow(view.get());
        QCoreApplication::processEvents();
        return cue;
    }

    AppState& state() { return rig->state(); }
    PlaybackEngine& engine() { return rig->engine(); }
    TitleListView& list() { return *view->listView(); }
    QWidget* viewport() { return list().viewport(); }
    // Read this again after an edit instead of keeping the reference, as the playlist may have
    // been replaced.
    const std::vector<PlaylistTitle>& titles() { return rig->track(cue).playlist->titles; }
    // The row is not checked against the size, so it has to exist.
    Uuid id(int row) { return titles()[static_cast<std::size_t>(row)].id; }
    // Joins the shown names with spaces, so a whole order can be compared as one text such as "A B
    // C".
    std::string names()
    {
        std::string out;
        for (const auto& t : titles())
            out += (out.empty() ? "" : " ") + t.displayName();
        return out;
    }
    // Rows are looked up at the time of the call. After a reorder the same numbers stand for other
    // titles.
    std::set<Uuid> ids(std::initializer_list<int> rows)
    {
        std::set<Uuid> out;
        for (int r : rows)
            out.insert(id(r));
        return out;
    }
    QRect rowRect(int row) { return list().visualRect(view->model()->index(row)); }
    // The name column starts at 60 and a drag leaves it at least 120 wide, so 90 falls on the name
    // at any such width.
    QPoint namePoint(int row) { return rowRect(row).topLeft() + QPoint(90, rowRect(row).height() / 2); }
    // Asks the row layout for the chip's clickable area at the present column width, so the point
    // moves along with the column.
    QPoint chipPoint(int row)
    {
        return TitleRowLayout::of(view->model()->row(row), QRectF(rowRect(row)), view->titleColumnWidth())
            .skipHit.center()
            .toPoint();
    }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, namePoint(row));
    }

    // --- Files made by sox, and the other things operators drop ---
    std::filesystem::path wav(const std::string& name, double seconds = 1)
    {
        // Two channels of a sine tone at 48 kHz. The format is given outright, so the file is a
        // WAV whatever its extension. The path stands in single quotes for the shell, so the name
        // must not contain one.
        const auto path = rig->media.folder.path() / name;
        const std::string command = "sox -n -r 48000 -c 2 -t wav '" + path.string() + "' synth "
                                    + std::to_string(seconds) + " sine 440 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << "sox is needed (scripts/install-deps)";
        return path;
    }
    std::filesystem::path textFile(const std::string& name)
    {
        const auto path = rig->media.folder.path() / name;
        std::ofstream(path) << "notes\n";
        return path;
    }
    // A named pipe may carry an audio file's name, but opening it to read would block until
    // something writes to it.
    std::filesystem::path fifo(const std::string& name)
    {
        const auto path = rig->media.folder.path() / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    static std::unique_ptr<QMimeData> filesMime(const std::vector<std::filesystem::path>& paths)
    {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        mime->setUrls(urls);
        return mime;
    }

    // --- Synthetic drags (QTest cannot run QDrag::exec) ---
    struct DragResult {
        bool accepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    // Works for enter, move and drop alike, as the three event types take the same arguments. Both
    // copy and move are offered, and the action returned is the one the receiver settled on.
    template <class Event>
    DragResult send(QWidget* target, const QPoint& point, const QMimeData& mime)
    {
        Event event(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    DragResult enter(QWidget* t, const QPoint& p, const QMimeData& m) { return send<QDragEnterEvent>(t, p, m); }
    DragResult move(QWidget* t, const QPoint& p, const QMimeData& m) { return send<QDragMoveEvent>(t, p, m); }
    DragResult drop(QWidget* t, const QPoint& p, const QMimeData& m) { return send<QDropEvent>(t, p, m); }
    // Sends the three events in the order of a real drag, but goes on to the drop even when the
    // earlier ones were refused. The result is that of the drop alone.
    DragResult dropAt(QWidget* target, const QPoint& point, const QMimeData& mime)
    {
        enter(target, point, mime);
        move(target, point, mime);
        return drop(target, point, mime);
    }

    // Declared before the view, so that it outlives the view even without TearDown(). The same
    // goes for the settings.
    std::unique_ptr<ShowRig> rig;
    SettingsStore settings;
    std::unique_ptr<PlaylistEditorView> view;
    Uuid cue;
    double clockSeconds = 0;
};

} // namespace brevant::testing
