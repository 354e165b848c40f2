/*
 * Builds an application rig with a live ShowListView on top, then plays the operator by sending it
 * mouse and drag events. A test names a row, the helpers turn it into a point in the list's
 * viewport, and the result is read back from the state, the model or the view. The view is given
 * parts of the rig, so the rig is made first and destroyed last. Time comes from clockSeconds,
 * which a test sets itself. Dropped files are created in the rig's media folder.
 */
#pragma once

// The show list on a real application state and engine (offline device), with the key map and
// a MIDI input over the in-process loopback, shown offscreen.

#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/ShowControlTestSupport.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/KitTestSupport.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/ShowListView/TrackRowDelegate.h"

namespace brevant::testing {

// Declaration order matters: the watcher is initialised from loopback and post, so both must stand
// above it. The controller is made in the constructor body, when all of these exist, and as the
// last member it is destroyed first.
struct ListRig : ShowRig {
    ListRig() { midiIn = std::make_unique<MidiController>(app.settings, watcher, post); }

    midi::LoopbackMidi loopback;
    std::deque<std::function<void()>> posted;
    // Work is queued, not run, and nothing in this struct empties the queue; a test that needs the
    // work done must call the entries itself. The lambda holds this, so the rig must stay at one
    // address.
    std::function<void(std::function<void()>)> post = [this](std::function<void()> t) {
        posted.push_back(std::move(t));
    };
    MidiSetupWatcher watcher{loopback, post};
    std::unique_ptr<MidiController> midiIn;
};

class ShowListTest : public KitTest {
protected:
    void SetUp() override
    {
        rig = std::make_unique<ListRig>();
        view = std::make_unique<ShowListView>(ShowListView::Parts{rig->state(), rig->engine(), rig->app.store,
                                                                  *rig->midiIn, *rig->keys, [this] { ++welcomes; }});
        // The lambda reads the member on each call, so a test moves time by assigning to
        // clockSeconds.
        view->setClock([this] { return clockSeconds; });
        view->resize(460, 600);
        view->show();
        // A widget gets keyboard focus only in the active window, and no user is there to bring
        // this one forward.
        QApplication::setActiveWindow(view.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The view goes first because it still refers to the rig's state and engine.
        view.reset();
        rig.reset();
    }

    AppState& state() { return rig->state(); }
    CueListView& list() { return *view->listView(); }
    QWidget* viewport() { return list().viewport(); }
    // The running order, which follows the active setlist; showOrder gives the show's own tracks
    // whatever is active. With one cue left in a setlist of a five-cue show, this returns one id
    // and showOrder five.
    std::vector<Uuid> order()
    {
        std::vector<Uuid> ids;
        for (const Track& t : state().show().playOrder())
            ids.push_back(t.id);
        return ids;
    }
    std::vector<Uuid> showOrder()
    {
        std::vector<Uuid> ids;
        for (const Track& t : state().show().tracks)
            ids.push_back(t.id);
        return ids;
    }
    // visualRect answers in viewport coordinates, which is why the mouse helpers send their events
    // to viewport() and not to the list itself.
    QRect rowRect(int row) { return list().visualRect(view->model()->index(row)); }
    // A point on the row's name, clear of its chips and buttons.
    QPoint namePoint(int row) { return rowRect(row).topLeft() + QPoint(60, 17); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, namePoint(row));
    }
    // Works out the layout afresh from the row's data and present rectangle, so the point stays
    // right when chips move. The index must be one that layout.chips has.
    QPoint chipPoint(int row, int chip)
    {
        const auto layout = TrackRowLayout::of(view->model()->row(row), QRectF(rowRect(row)));
        return layout.chips[static_cast<std::size_t>(chip)].center().toPoint();
    }

    // --- Files made by sox, and the other things operators drop ---
    std::filesystem::path wav(const std::string& name, double seconds = 1)
    {
        const auto path = rig->media.folder.path() / name;
        // No input file, just a 440 Hz tone at 48 kHz in stereo. The path stands in single quotes
        // for the shell, so a name must not contain one.
        const std::string command = "sox -n -r 48000 -c 2 -t wav '" + path.string() + "' synth "
                                    + std::to_string(seconds) + " sine 440 2>/dev/null";
        // The check does not stop the test: the path is returned even when sox failed and no file
        // exists.
        EXPECT_EQ(std::system(command.c_str()), 0) << "sox is needed (scripts/install-deps)";
        return path;
    }
    std::filesystem::path textFile(const std::string& name)
    {
        const auto path = rig->media.folder.path() / name;
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // path is returned.
        std::ofstream(path) << "notes\n";
        return path;
    }
    // A FIFO has a path like a file but is not a regular one: opening it for reading normally
    // waits until a writer appears.
    std::filesystem::path fifo(const std::string& name)
    {
        const auto path = rig->media.folder.path() / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    // The caller must keep the result alive while it sends drag events, since those carry just a
    // pointer to it.
    static std::unique_ptr<QMimeData> filesMime(const std::vector<std::filesystem::path>& paths)
    {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        mime->setUrls(urls);
        return mime;
    }
    static std::unique_ptr<QMimeData> textMime(const Uuid& id)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setText(QString::fromStdString(id.toString()));
        return mime;
    }

    // --- Synthetic drags (QTest cannot run QDrag::exec) ---
    struct DragResult {
        bool accepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    // sendEvent delivers at once, so the event can live on the stack and its answer can be read
    // straight after. Copy and move are both offered, and the target's choice comes back in
    // action.
    DragResult enter(QWidget* target, const QPoint& point, const QMimeData& mime)
    {
        QDragEnterEvent event(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    DragResult move(QWidget* target, const QPoint& point, const QMimeData& mime)
    {
        QDragMoveEvent event(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    DragResult drop(QWidget* target, const QPoint& point, const QMimeData& mime)
    {
        QDropEvent event(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    void leave(QWidget* target)
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(target, &event);
    }
    // Enter, move and drop at one point.
    DragResult dropAt(QWidget* target, const QPoint& point, const QMimeData& mime)
    {
        enter(target, point, mime);
        move(target, point, mime);
        return drop(target, point, mime);
    }

    // Declared before the view, so the view is also destroyed first if the fixture goes away
    // without TearDown.
    std::unique_ptr<ListRig> rig;
    std::unique_ptr<ShowListView> view;
    double clockSeconds = 0;
    int welcomes = 0;
};

} // namespace brevant::testing
