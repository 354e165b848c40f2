// Every window and page the running shell can show, each at the smallest size it allows and with
// a show of realistic names in it: no text cut short that the window does not cut by design, no
// symbol asked for that is not drawn.
#include <QMessageBox>
#include <QSet>
#include <QTimer>
#include <fstream>

#include "App/AppState/ShowSelection.h"
#include "App/Help/HelpContent.h"
#include "App/ShowControl/WaveformController.h"
#include "App/Settings/SettingsTab.h"
#include "Audio/Engine/EngineTestSupport.h"
#include "Views/EditPanelView/EditPanelView.h"
#include "Views/FormControls/Rows.h"
#include "Views/Help/HelpWindow.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/QtPrompter.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/Shell/WelcomeChapters.h"
#include "Views/Screenshots.h"
#include "Views/TextFit.h"
#include "Views/Tools/LoudnessWindow.h"
#include "Views/Waveform/TimeRulerView.h"
#include "Views/XvfbServer.h"

namespace brevant::testing {
namespace {

// Brings the shell to rest between steps. The walks measure real widgets, so layouts, repaints and
// deletions still queued from the last action have to be done before anything is measured.
void settle()
{
    // One pass is not enough, because handling a show or resize event can post further events,
    // such as layout requests, that only a later pass delivers.
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        // processEvents() does not carry out deleteLater() when called like this, outside a
        // returning event loop, so the deferred deletes are sent by hand. Otherwise widgets of a
        // closed window would linger among the top-level ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A show as an operator builds one: stems on named lanes, sections, a loop, a note, MIDI and OSC
// triggers, and a playlist of named titles.
Show realisticShow(Media& media)
{
    // Order and contents matter to walkMainWindow(), which finds things by index: cue 0 needs at
    // least two sections and two lanes, and a first loop, note, MIDI trigger and OSC trigger; cue
    // 1 must be the playlist; cue 2 must have a single lane.
    Show show;
    show.name = "Spring Gala — Second Night";
    // Three stems of 6 seconds each give this cue its three lanes. The sections, loop, note and
    // triggers below all lie within those 6 seconds.
    Track opener = cueWith({media.constant("Overture Strings.wav", 6), media.constant("Overture Brass.wav", 6),
                            media.constant("Overture Percussion.wav", 6)},
                           6);
    opener.name = "Overture and Walk-in Music";
    opener.duration = 6;
    opener.beatgridEnabled = true;
    opener.bpm = 96;
    for (const auto& [name, at] : {std::pair{"Intro", 0.0}, std::pair{"Verse 1", 2.0}, std::pair{"Big Chorus", 4.0}}) {
        Section section;
        section.name = name;
        section.timeSeconds = at;
        opener.sections.push_back(section);
    }
    Loop vamp;
    vamp.name = "Vamp until the curtain is up";
    // The loop runs from 2 to 4 seconds, which is exactly the stretch from the start of "Verse 1"
    // to the start of "Big Chorus".
    vamp.startSeconds = 2;
    vamp.endSeconds = 4;
    opener.loops = {vamp};
    Note note;
    note.name = "House lights";
    note.body = "Wait for the stage manager's standby before the house goes to half.";
    note.timeSeconds = 1;
    opener.timelineNotes = {note};
    MidiTrigger lights;
    lights.name = "Lights: scene 12";
    lights.timeSeconds = 1.5;
    opener.midiTriggers = {lights};
    OSCTrigger video;
    video.name = "Video: start the backdrop";
    video.timeSeconds = 2.5;
    video.address = "/video/clip/3/start";
    opener.oscTriggers = {video};
    show.tracks.push_back(opener);

    Track interval;
    interval.name = "Interval Playlist";
    interval.timecodeStartSeconds = 0;
    Playlist playlist;
    for (const char* name : {"Moonlight Serenade", "In the Mood", "String of Pearls"}) {
        PlaylistTitle title;
        title.url = media.constant(std::string(name) + ".wav", 4);
        title.fileDuration = 4;
        title.name = name;
        title.artist = "Glenn Miller Orchestra";
        playlist.titles.push_back(title);
    }
    interval.playlist = playlist;
    show.tracks.push_back(interval);

    // A single stem, so that the "single-lane cue" page has a cue with one lane to show.
    Track bows = cueWith({media.constant("Finale Bows.wav", 4)}, 4);
    bows.name = "Finale – Curtain Call and Bows";
    bows.duration = 4;
    show.tracks.push_back(bows);

    // Three slots for the opener's three stems, in the order the stems were given. "Brass & Winds"
    // carries an ampersand on purpose of the check: Qt buttons and menus read a lone one as a key
    // marker and do not draw it.
    show.ensureLaneCount(3);
    show.setLaneSlotName(0, "Strings");
    show.setLaneSlotName(1, "Brass & Winds");
    show.setLaneSlotName(2, "Percussion");
    show.normalizeLanes();
    return show;
}

// The windows whose texts the walk once found cut, pictured at their smallest.
QStringList mendedWindows()
{
    // Each entry has to equal a name that reaches keepPicture(), letter for letter. A name that
    // matches none gets no picture, and the X server test then fails on a null image.
    return {QStringLiteral("Toolbox"), QStringLiteral("Help"), QStringLiteral("Audio Matrix"),
            QStringLiteral("Stage Display Settings"), QStringLiteral("main window")};
}

// Used both by the run that saves a picture and by the test that reads it back, so the two agree
// on the path. "Audio Matrix" becomes "smallest-audio-matrix.png" in the folder.
QString shotFile(const QString& folder, const QString& name)
{
    return folder + QStringLiteral("/smallest-") + QString(name).replace(QLatin1Char(' '), QLatin1Char('-')).toLower()
           + QStringLiteral(".png");
}

// Drives a launched shell through its windows and gathers complaints in `found` instead of
// asserting on the spot, so one run reports all the cut texts together. Each test gets its own
// shell and its own copy of the show.
class EveryWindowTextFit : public KitTest {
protected:
    void SetUp() override
    {
        // The shell is launched first and given its show afterwards, so the main window already
        // exists when the show arrives and has to take it in; settle() lets that finish before a
        // test starts.
        rig = std::make_unique<ShellRig>();
        rig->launch();
        rig->state().setShow(realisticShow(media));
        settle();
    }
    // Ends the shell here rather than in the destructor, while `media`, whose files the show
    // refers to, still exists.
    void TearDown() override { rig.reset(); }

    AppState& state() { return rig->state(); }
    // The result refers into the show the state holds, so it should not be kept across a
    // setShow(). at() throws if the show has fewer cues than asked for.
    const Track& cue(std::size_t at) { return state().show().tracks.at(at); }

    // The texts of `window` that do not fit, each under `name` and once: a window's frame stays
    // the same from page to page.
    void walk(QWidget* window, const QString& name)
    {
        // Pending events go first, since they may still change the texts. Activating the layout
        // then applies its new geometry at once, and the second settle() delivers the resizes that
        // follow from it.
        settle();
        if (QLayout* layout = window->layout())
            layout->activate();
        settle();
        for (const QString& text :
             textfit::unfitTexts(window, allowed, [this](const QWidget* w) { return cutByDesign(w); }))
            if (!seen.contains(text)) {
                // Texts are remembered without the page they were on. One that is cut on two pages
                // is therefore reported under the first only, and a second, different widget with
                // the same text is not listed again.
                seen.insert(text);
                found << name + QStringLiteral(": ") + text;
            }
    }

    // Opens a window, makes it as small as it allows and walks it; `pages` walks more of it.
    void walkWindow(const QString& name, const std::function<void()>& open,
                    const std::function<void(QWidget*)>& pages = nullptr)
    {
        // The new window is recognised by comparison: it is the visible top-level one that was not
        // visible before open() ran. A window that is already up would count as "did not open",
        // which is why each walk closes its own.
        QSet<QWidget*> before;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                before.insert(window);
        open();
        settle();
        QWidget* opened = nullptr;
        // Menus are top-level widgets too and are passed over. If several windows appear at once,
        // the last in the list is taken.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !before.contains(window) && !qobject_cast<QMenu*>(window))
                opened = window;
        if (!opened) {
            // Noted and left, so the remaining windows are still walked.
            found << name + QStringLiteral(": did not open");
            return;
        }
        smallest(opened);
        walk(opened, name);
        // Taken before `pages` runs, so the picture shows the window as it opened and not on its
        // last page.
        keepPicture(opened, name);
        if (pages)
            pages(opened);
        // Closed and settled so that this window is out of the way when the next walkWindow()
        // notes what is visible.
        opened->close();
        settle();
    }

    // A picture of a window the walk once found cut, when the run keeps pictures.
    void keepPicture(QWidget* window, const QString& name) const
    {
        // `shots` is filled only by the run on the private X server; in the other tests this does
        // nothing.
        if (!shots.isEmpty() && mendedWindows().contains(name))
            window->grab().save(shotFile(shots, name));
    }

    static void smallest(QWidget* window)
    {
        settle(); // a window's least size follows what it shows
        if (QLayout* layout = window->layout())
            layout->activate();
        // Takes the larger value in each direction. With a minimum size of 400 by 0 and a hint of
        // 300 by 200, the window becomes 400 by 200. The hint alone could fall short of a fixed
        // minimum, and the minimum alone is zero where none was set.
        window->resize(window->minimumSize().expandedTo(window->minimumSizeHint()));
        settle();
    }

    // Every secondary window, each page of those that have pages.
    void walkSecondaryWindows()
    {
        ShellWindows& windows = rig->shell->windows();

        walkWindow(QStringLiteral("About"), [&] { windows.openAbout(); });
        walkWindow(QStringLiteral("What's New"), [&] { windows.openChangelog(); });
        // The chapter number in the name counts from 0, as openWelcome() does. Each pass closes
        // its window, so the next chapter comes up as a new one.
        for (int chapter = 0; chapter < int(welcomeChapters().size()); ++chapter)
            walkWindow(QStringLiteral("Welcome %1").arg(chapter), [&] { windows.openWelcome(chapter); });
        walkWindow(QStringLiteral("Toolbox"), [&] { windows.openToolbox(); });
        walkWindow(
            QStringLiteral("Help"), [&] { windows.open(LaterWindow::help); },
            [&](QWidget* window) {
                auto* view = window->findChild<HelpView*>();
                if (!view) {
                    found << QStringLiteral("Help: no view");
                    return;
                }
                // Topics are changed inside the one window, without making it smallest again, so
                // they are all walked at the size found when it opened.
                for (const HelpTopic* topic : allTopics(HelpContent::chapters())) {
                    view->choose(topic->id);
                    walk(window, QStringLiteral("Help, ") + topic->title);
                }
                // Done last, so that no topic above is chosen with a search still entered.
                view->setSearch(QStringLiteral("Trackpad"));
                walk(window, QStringLiteral("Help, searching"));
            });
        walkWindow(
            QStringLiteral("Settings"), [&] { windows.open(LaterWindow::settings); },
            [&](QWidget* window) {
                SettingsView* view = SettingsWindowController::view();
                if (!view) {
                    found << QStringLiteral("Settings: no view");
                    return;
                }
                for (const SettingsTab tab : SettingsTab::allCases()) {
                    view->select(tab);
                    // Unlike the Help topics, each tab is shrunk again: a tab can allow a smaller
                    // window than the one before it or need a larger one.
                    smallest(window);
                    walk(window, QStringLiteral("Settings, ") + tab.title());
                }
            });

        // From here on the windows open with the three-stem cue selected.
        state().selection().setSelectedTrackID(cue(0).id);
        settle();
        walkWindow(QStringLiteral("Show Check"), [&] { windows.open(LaterWindow::showCheck); });
        walkWindow(
            QStringLiteral("Match Levels"), [&] { windows.open(LaterWindow::matchLevels); },
            [&](QWidget* window) {
                // The measured values too; and nothing left measuring for a show that goes.
                auto* view = window->findChild<LoudnessMatchView*>();
                // walkWindow() has already walked this window once, perhaps with values still
                // pending. This waits for the measuring to end and walks the final numbers. No
                // view and a wait that runs out are reported alike.
                if (!view || !spinUntil([view] { return !view->model().isMeasuring(); })) {
                    found << QStringLiteral("Match Levels: did not measure");
                    return;
                }
                walk(window, QStringLiteral("Match Levels, measured"));
            });
        walkWindow(QStringLiteral("Audio Matrix"), [&] { windows.open(LaterWindow::routing); });
        walkWindow(QStringLiteral("Backup Package"), [&] { windows.open(LaterWindow::backupPackage); });
        walkWindow(QStringLiteral("Cue Sheet"), [&] { windows.open(LaterWindow::cueSheet); });
        walkWindow(QStringLiteral("Stage Display Settings"), [&] { windows.open(LaterWindow::stageDisplaySettings); });
        walkWindow(QStringLiteral("Web Remote"), [&] { windows.open(LaterWindow::webRemote); });
    }

    // The main window with each page of its edit panel, then in show mode.
    void walkMainWindow()
    {
        // Not sent through walkWindow(), which would not find it: the main window is already
        // visible before the walk, and it has to stay open afterwards.
        QWidget* window = rig->shell->mainWindow();
        // A menu item's lone "&" before a space is no key of its own: it is an "&" the item loses.
        if (window->findChildren<QMenu*>().isEmpty())
            found << QStringLiteral("no menus");
        for (const QMenu* menu : window->findChildren<QMenu*>())
            for (const QAction* item : menu->actions()) {
                QString text = item->text();
                // Doubled ampersands are the correct way to show one, so they are taken out before
                // the search. "Brass && Winds" passes, "Brass & Winds" is reported, and "&File"
                // passes because its ampersand marks a letter.
                text.remove(QStringLiteral("&&"));
                if (text.contains(QStringLiteral("& ")) || text.endsWith(QLatin1Char('&')))
                    found << QStringLiteral("menu %1: \"%2\" loses its \"&\"").arg(menu->title(), item->text());
            }
        smallest(window);
        ShowSelection& selection = state().selection();
        const Track& opener = cue(0);
        // One stop of the walk: the name used in messages, the action that brings the page up, and
        // the class of edit panel page expected to result.
        struct Page {
            const char* name;
            std::function<void()> show;
            const char* form; // the edit panel's page; none in show mode
        };
        // The order is part of the test, because each action starts from the state the one before
        // it left. The item pages rely on the opener still being selected, and the last page on
        // show mode being on. Moving an entry can change what it shows.
        const std::vector<Page> pages{
            {"cue",
             [&] {
                 // The cue is both selected and asked for its editor, so the page does not depend
                 // on what the panel showed before.
                 selection.setSelectedTrackID(opener.id);
                 selection.showTrackEditor();
             },
             "brevant::TrackSettingsForm"},
            {"section", [&] { selection.setSelectedSectionID(opener.sections[1].id); }, "brevant::SectionForm"},
            {"loop", [&] { selection.setSelectedLoopID(opener.loops[0].id); }, "brevant::LoopForm"},
            {"note", [&] { selection.setSelectedNoteID(opener.timelineNotes[0].id); }, "brevant::NoteForm"},
            {"MIDI trigger", [&] { selection.setSelectedMidiTriggerID(opener.midiTriggers[0].id); },
             "brevant::MidiTriggerForm"},
            {"OSC trigger", [&] { selection.setSelectedOSCTriggerID(opener.oscTriggers[0].id); },
             "brevant::OscTriggerForm"},
            {"lanes",
             [&] {
                 // The trigger selected by the previous page is dropped first, so that the lanes
                 // section is not competing with it for the panel.
                 selection.setSelectedOSCTriggerID(std::nullopt);
                 selection.setEditPanelSection(EditPanelSection::lanes);
             },
             "brevant::LanesPage"},
            {"lane", [&] { selection.setSelectedLaneID(opener.lanes[1].id); }, "brevant::LaneForm"},
            {"playlist cue",
             [&] {
                 selection.setSelectedTrackID(cue(1).id);
                 selection.showTrackEditor();
             },
             "brevant::PlaylistCueForm"},
            {"single-lane cue", [&] { selection.setSelectedTrackID(cue(2).id); }, "brevant::TrackSettingsForm"},
            {"lane editor",
             [&] {
                 selection.setSelectedTrackID(opener.id);
                 rig->shell->objects().waveform->setMultitrackExpanded(true);
             },
             "brevant::LanesPage"},
            {"show mode",
             [&] {
                 // Collapses the lane editor that the previous page expanded, so show mode is
                 // walked without it.
                 rig->shell->objects().waveform->setMultitrackExpanded(false);
                 state().setMode(AppMode::show);
             },
             nullptr},
            {"show mode, playlist", [&] { selection.setSelectedTrackID(cue(1).id); }, nullptr},
        };
        for (const Page& page : pages) {
            page.show();
            smallest(window);
            if (page.form) {
                auto* panel = window->findChild<EditPanelView*>();
                // metaObject() gives the actual class with its namespace, which is why the
                // expected names are written with "brevant::". An absent or hidden panel reads as
                // "nothing", so it fails the comparison with a clear message.
                const char* shown =
                    panel && panel->isVisible() && panel->page() ? panel->page()->metaObject()->className() : "nothing";
                if (std::string_view(shown) != page.form)
                    found << QString::fromUtf8(page.name) + QStringLiteral(": the edit panel shows ")
                                 + QString::fromLatin1(shown);
            }
            // The form check cannot tell this page from "lanes", as both expect LanesPage, so the
            // editor itself is looked for as well.
            if (std::string_view(page.name) == "lane editor") {
                auto* lanes = window->findChild<MultitrackView*>();
                if (!lanes || !lanes->isVisible())
                    found << QStringLiteral("lane editor: not shown");
            }
            walk(window, QString::fromUtf8(page.name));
            // The "cue" page stands for the whole main window in the pictures; "main window" is
            // the name mendedWindows() lists for it.
            if (std::string_view(page.name) == "cue")
                keepPicture(window, QStringLiteral("main window"));
        }
    }

    // What the windows cut by design, and why.
    bool cutByDesign(const QWidget* widget) const
    {
        // The cue's name in the playback title row narrows to 78 points before the window stops.
        if (auto* section = rig->shell->mainWindow()->findChild<PlaybackSectionView*>();
            section && widget == section->nameLabel())
            return true;
        // The ruler's label nearest its right end runs into the clip.
        if (qobject_cast<const TimeRulerView*>(widget))
            return true;
        // A read-only value is cut in the middle at its 115-point column.
        if (const auto* value = qobject_cast<const ElidedLabel*>(widget);
            value && !value->wrapping() && qobject_cast<const ReadoutRow*>(widget->parentWidget()))
            return true;
        // Any other widget has to show its text whole. A wrapping ElidedLabel, or one outside a
        // ReadoutRow, gets no exemption.
        return false;
    }

    // Declared before `rig`, so it is built first and destroyed last.
    Media media;
    std::unique_ptr<ShellRig> rig;
    // One line per problem, in the order met. The tests compare the whole list with an empty text,
    // so a failure prints all of it.
    QStringList found;
    QSet<QString> seen;
    // Where the pictures go; none taken when empty.
    QString shots;
    // Match Levels shows a loudness still being measured as an ellipsis.
    const QStringList allowed{QStringLiteral("\u2026")};
};

TEST_F(EveryWindowTextFit, EveryWindowAtItsSmallestShowsItsTextsWhole)
{
    // Made before the walk and read after it, so that symbols asked for while the windows are
    // opening are within its lifetime.
    const textfit::MissingGlyphs glyphs;
    walkSecondaryWindows();
    EXPECT_EQ(textfit::listed(found), "");
    EXPECT_EQ(textfit::listed(glyphs.names()), "");
}

TEST_F(EveryWindowTextFit, TheMainWindowAtItsSmallestShowsEveryPageWhole)
{
    const textfit::MissingGlyphs glyphs;
    walkMainWindow();
    EXPECT_EQ(textfit::listed(found), "");
    EXPECT_EQ(textfit::listed(glyphs.names()), "");
}

TEST_F(EveryWindowTextFit, ThePromptsAUserMeetsShowTheirTextsWhole)
{
    // What the shell asks: about unsaved changes, then about a show file that is damaged.
    Show edited = state().show();
    // The longer name makes the show differ from the one set up for the test, which gives
    // newShow() a change to ask about.
    edited.tracks.update(cue(0).id, [](Track& t) { t.name += " (rewritten)"; });
    state().setShow(edited);
    // One answer for each of the two alerts expected below, the first from newShow() and the
    // second from loadShow().
    rig->prompter.alertAnswers = {1, 1};
    state().newShow();
    const auto damaged = rig->folder.path() / "Second Night.bv";
    // The text stops in the middle of an object, so it cannot be parsed as JSON. The temporary
    // stream closes at the end of this statement, and the file is therefore complete on disk
    // before loadShow() reads it.
    std::ofstream(damaged) << "{\"tracks\": [ {\"name\": ";
    state().loadShow(damaged, *rig->shell->objects().waveformStore);
    ASSERT_EQ(rig->prompter.alerts.size(), 2u) << "asked " << rig->prompter.alerts.size();

    // The rig's prompter only recorded the alerts and answered them; this one puts the same alerts
    // up as real message boxes.
    QtPrompter prompter(rig->shell->mainWindow());
    for (const Prompter::Alert& alert : rig->prompter.alerts) {
        // Walked from inside the box's own event loop, once it is up.
        QTimer poll;
        bool walked = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before the walk, because walk() processes events itself and a further tick
            // would enter this function again.
            poll.stop();
            walk(box, QString::fromStdString(alert.title));
            walked = true;
            // alert() returns only when its box is closed, so without this the test would hang.
            box->reject();
        });
        poll.start(5);
        prompter.alert(alert);
        // Catches an alert that came back without its box ever being seen, which would otherwise
        // pass with nothing checked.
        EXPECT_TRUE(walked) << alert.title;
    }
    EXPECT_EQ(textfit::listed(found), "");
}

// Run by the test below on its private X server, whose fonts and resolution are a desktop's.
TEST_F(EveryWindowTextFit, DISABLED_OnTheDesktopsPlatform)
{
    // Fonts differ between Qt platforms, so the test stops at once if it was not started on an X
    // server.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Empty when the variable is not set; the walk then runs without taking pictures.
    shots = qEnvironmentVariable("BREVANT_TEXTFIT_SHOTS");
    // The secondary windows go first because walkMainWindow() leaves the shell in show mode. Both
    // walks share `found` and `seen`.
    walkSecondaryWindows();
    walkMainWindow();
    EXPECT_EQ(textfit::listed(found), "");
}

// Launches no shell of its own: the walking is done in a child process, and this side only starts
// it and examines the pictures.
class EveryWindowTextFitOnAnXServer : public KitTest {};

TEST_F(EveryWindowTextFitOnAnXServer, EveryWindowAtItsSmallestShowsItsTextsWhole)
{
    // Has to outlive the child run below, since the server belongs to this object.
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = screenshots::folder();
    // Old pictures are deleted first, so that one left by an earlier run cannot stand in for one
    // that was not taken this time.
    for (const QString& name : mendedWindows())
        QFile::remove(shotFile(folder, name));
    // The child is picked by its full test name, so renaming the fixture or the test means
    // changing this text too.
    const QString failure =
        screenshots::runChild(server.display(), QStringLiteral("EveryWindowTextFit.DISABLED_OnTheDesktopsPlatform"),
                              {{QStringLiteral("BREVANT_TEXTFIT_SHOTS"), folder}});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    for (const QString& name : mendedWindows()) {
        const QImage picture(shotFile(folder, name));
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        // A window that was never painted has very few colours, while drawn text with smoothed
        // edges gives many.
        EXPECT_GT(screenshots::distinctColours(picture), 30) << name.toStdString() << " is blank";
    }
}

} // namespace
} // namespace brevant::testing
