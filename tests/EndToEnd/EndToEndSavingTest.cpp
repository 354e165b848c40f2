// The built program on a private desktop with no audio server (it plays on its silent device),
// its files put under strain from outside: a full or unwritable folder, leftovers of killed
// saves, the signals a logout or a service manager sends. Judged by the files it leaves, what
// its windows show and what it says on its terminal.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <set>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"

namespace brevant::e2e {
namespace {

namespace fs = std::filesystem;

// A folder the program cannot write into, made as this machine allows: a small tmpfs filled to
// the last byte where the test may mount one (the program is then told "No space left on
// device"), a folder without write permission for a user other than root, and for root that may
// not mount, a file where the folder goes. Each names what the program meets.
class UnwritableFolder {
public:
    enum class Kind { full, readOnly, fileInTheWay };

    // `size`: of the tmpfs, the room it leaves before it is filled.
    UnwritableFolder(fs::path folder, const char* size = "256k") : folder_(std::move(folder))
    {
        fs::create_directories(folder_);
        if (::geteuid() == 0) {
            const std::string options = std::string("size=") + size + ",mode=0755";
            if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
                mounted_ = true;
                kind_ = Kind::full;
                return;
            }
            fs::remove(folder_);
            std::ofstream(folder_) << "a file where the folder goes";
            kind_ = Kind::fileInTheWay;
            return;
        }
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        kind_ = Kind::readOnly;
    }
    ~UnwritableFolder()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    Kind kind() const { return kind_; }
    // Takes the room that is left (a full disk); nothing for the other kinds.
    void fill() const
    {
        if (kind_ != Kind::full)
            return;
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
    }
    // Writable again: room freed, permission given, the file in the way removed.
    void release() const
    {
        switch (kind_) {
        case Kind::full:
            fs::remove(folder_ / "filler");
            break;
        case Kind::readOnly:
            fs::permissions(folder_, fs::perms::owner_all);
            break;
        case Kind::fileInTheWay:
            fs::remove(folder_);
            break;
        }
    }
    // The system's reason, as the program says it.
    std::string reason() const
    {
        switch (kind_) {
        case Kind::full:
            return std::strerror(ENOSPC);
        case Kind::readOnly:
            return std::strerror(EACCES);
        case Kind::fileInTheWay:
            return std::strerror(EEXIST);
        }
        return {};
    }

private:
    fs::path folder_;
    Kind kind_ = Kind::readOnly;
    bool mounted_ = false;
};

// A stereo 16-bit WAV file of silence of `frames` frames at 48 kHz.
void writeWav(const fs::path& file, std::uint32_t frames)
{
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = frames * 4;
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::string silence(bytes, '\0');
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

// A show document of one-file cues "Cue 1" ... as an older version wrote them.
void writeShow(const fs::path& file, const std::vector<fs::path>& audio)
{
    nlohmann::json tracks = nlohmann::json::array();
    for (std::size_t i = 0; i < audio.size(); ++i)
        tracks.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                          {"name", "Cue " + std::to_string(i + 1)},
                          {"url", "file://" + audio[i].string()}});
    std::ofstream(file) << nlohmann::json{{"name", "Strain"}, {"tracks", tracks}}.dump(2);
}

std::size_t cuesIn(const fs::path& file)
{
    std::ifstream in(file);
    const auto json = nlohmann::json::parse(in, nullptr, false);
    return json.is_object() && json.contains("tracks") ? json["tracks"].size() : 0;
}

int occurrences(const QString& text, const QString& part)
{
    return static_cast<int>(text.count(part));
}

// The badge the header shows while saving fails: its orange, as drawn.
int orangePixelsInHeader(const QImage& picture)
{
    const QRgb orange = qRgb(255, 159, 10);
    int count = 0;
    for (int y = 0; y < std::min(picture.height(), 56); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixel(x, y) == orange ? 1 : 0;
    return count;
}

constexpr int badgePixels = 200;

class EndToEndSavingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop->error().isEmpty()) << desktop->error().toStdString();
        home.writeSettings({{"welcomeShown", true}});
    }

    fs::path path(const char* name) const { return fs::path(folder.path().toStdString()) / name; }
    fs::path recoveryFile() const { return home.root() / "data" / "Brevant" / "Recovery" / "autosave.bv"; }

    std::unique_ptr<BrevantApp> start(const QStringList& arguments = {})
    {
        // No audio server of this name runs: the silent device plays.
        const std::string server = "brevant-e2e-none-" + std::to_string(::getpid());
        return std::make_unique<BrevantApp>(home.environment(*desktop, server), arguments, path("terminal.txt"));
    }

    Window mainWindow() const
    {
        Window found;
        waitUntil([&] {
            for (const auto& window : desktop->windows())
                if (window.geometry.width() > 800) {
                    found = window;
                    return true;
                }
            return false;
        });
        return found;
    }

    Window now(const Window& window) const
    {
        for (const auto& shown : desktop->windows())
            if (shown.id == window.id)
                return shown;
        return {};
    }

    // One key chord to the main window.
    void press(const Window& main, const char* keys) const
    {
        desktop->activate(main);
        desktop->key(QString::fromUtf8(keys));
    }

    // Adds an empty cue: one change of the show.
    void addEmptyCue(const Window& main) const { press(main, "ctrl+shift+i"); }

    QTemporaryDir folder;
    std::unique_ptr<Desktop> desktop = std::make_unique<Desktop>();
    Home home{path("home")};
};

TEST_F(EndToEndSavingTest, AnAutosaveThatCannotBeWrittenIsShownUntilOneIsAndIsRetriedOnlyAfterAChange)
{
    home.writeSettings({{"welcomeShown", true}, {"autosaveInterval", 1}});
    fs::create_directories(recoveryFile().parent_path().parent_path());
    const UnwritableFolder recovery(recoveryFile().parent_path());
    recovery.fill();
    const auto app = start();
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    EXPECT_LT(orangePixelsInHeader(desktop->picture(main)), badgePixels) << "nothing to tell yet";

    const QString failed = QStringLiteral("Autosave failed");
    addEmptyCue(main);
    QImage told;
    EXPECT_TRUE(waitUntil([&] {
        told = desktop->picture(main);
        return occurrences(app->terminal(), failed) >= 1 && orangePixelsInHeader(told) >= badgePixels;
    })) << "the operator is told that crash protection stopped\n"
        << app->terminal().toStdString();
    keepPicture(told, QStringLiteral("saving-autosave-failed"));
    EXPECT_TRUE(app->terminal().contains(QString::fromStdString(recovery.reason()))) << app->terminal().toStdString();

    // Another change is tried again, and fails again; the badge stays.
    addEmptyCue(main);
    EXPECT_TRUE(waitUntil([&] { return occurrences(app->terminal(), failed) >= 2; }));
    EXPECT_GE(orangePixelsInHeader(desktop->picture(main)), badgePixels);

    // Room again: the next change is written, and the badge goes.
    recovery.release();
    addEmptyCue(main);
    QImage clear;
    EXPECT_TRUE(waitUntil([&] {
        clear = desktop->picture(main);
        return cuesIn(recoveryFile()) == 3 && orangePixelsInHeader(clear) < badgePixels;
    })) << "cues in the recovery copy: "
        << cuesIn(recoveryFile());
    keepPicture(clear, QStringLiteral("saving-autosave-written-again"));
    // Every firing of the timer in between found the state it had failed on: one try per change.
    EXPECT_EQ(occurrences(app->terminal(), failed), 2) << app->terminal().toStdString();
}

TEST_F(EndToEndSavingTest, AProjectThatDoesNotFitSaysWhyInADialogThatFitsTheScreen)
{
    desktop = std::make_unique<Desktop>("1280x720x24");
    ASSERT_TRUE(desktop->error().isEmpty()) << desktop->error().toStdString();
    // Fifty cues of 150 kB each; about six of them fit.
    fs::create_directories(path("audio"));
    std::vector<fs::path> audio;
    for (int i = 1; i <= 50; ++i) {
        audio.push_back(path("audio") / ("Take " + std::to_string(i) + ".wav"));
        writeWav(audio.back(), 37500);
    }
    writeShow(path("Strain.bv"), audio);
    // The project's media folder is what fills up; its show file has room beside it.
    const UnwritableFolder media(path("disk") / "Tour" / "Media", "1m");
    const auto app = start({QString::fromStdString(path("Strain.bv").string())});
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();

    // Save As with "Copy media into a project folder" ticked, as it is at first.
    std::set<QString> before;
    for (const auto& window : desktop->windows())
        before.insert(window.id);
    press(main, "ctrl+shift+s");
    Window save;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& window : desktop->windows())
            if (!before.count(window.id))
                save = window;
        return !save.id.isEmpty();
    })) << "Save Show As... opens a file dialog";
    before.insert(save.id);
    desktop->activate(save);
    desktop->key(QStringLiteral("ctrl+a"));
    desktop->type(QString::fromStdString((path("disk") / "Tour.bv").string()));
    desktop->key(QStringLiteral("Return"));

    // What the save reports, once its dialogs are up: each within the screen.
    std::vector<Window> reports;
    EXPECT_TRUE(waitUntil([&] {
        reports.clear();
        for (const auto& window : desktop->windows())
            if (!before.count(window.id) && window.id != save.id)
                reports.push_back(window);
        // With a file where the media folder goes, the folder cannot be made: that alert alone.
        return !reports.empty()
               && (media.kind() == UnwritableFolder::Kind::fileInTheWay
                   || app->terminal().contains(QStringLiteral("Not copied into the project")));
    })) << app->terminal().toStdString();
    for (const auto& report : reports) {
        keepPicture(desktop->picture(report), QStringLiteral("saving-project-report-") + report.id);
        EXPECT_GE(report.geometry.top(), 0) << report.title.toStdString();
        EXPECT_LE(report.geometry.bottom(), 720) << "taller than the screen: " << report.geometry.height() << " px";
    }
    if (media.kind() != UnwritableFolder::Kind::fileInTheWay) {
        const std::string reason =
            media.kind() == UnwritableFolder::Kind::full ? "(no space left on device)" : "(permission denied)";
        EXPECT_TRUE(app->terminal().contains(QString::fromStdString("\"Cue 50\" " + reason)))
            << app->terminal().toStdString();
    }
}

TEST_F(EndToEndSavingTest, OpeningAndSavingRemoveTheLeftoversOfKilledSavesAndNothingElse)
{
    const fs::path shows = path("shows");
    fs::create_directories(shows);
    writeShow(shows / "Gig.bv", {});
    // Leftovers of killed saves of this show and of another, and files that only look alike.
    const std::vector<std::string> leftovers{".Gig.bv.tmp-0123456789", ".Other.bv.tmp-abcdefghij"};
    const std::vector<std::string> foreign{".notes.txt.tmp-0123456789", ".Gig.bv.tmp-short", "Gig.bv.tmp-0123456789",
                                           ".Gig.bv.swp", ".Gig.bv.tmp-ABCDEFGHIJ"};
    auto plant = [&] {
        for (const auto& name : leftovers)
            std::ofstream(shows / name) << "half a show";
    };
    plant();
    for (const auto& name : foreign)
        std::ofstream(shows / name) << "someone else's";
    // A save still being written by another running instance holds its temporary locked.
    const std::string held = ".Gig.bv.tmp-heldbyothr";
    std::ofstream(shows / held) << "being written";
    const int heldFd = ::open((shows / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);

    auto gone = [&] {
        for (const auto& name : leftovers)
            if (fs::exists(shows / name))
                return false;
        return true;
    };
    auto expectOthersKept = [&](const char* when) {
        for (const auto& name : foreign)
            EXPECT_TRUE(fs::exists(shows / name)) << name << " after " << when;
        EXPECT_TRUE(fs::exists(shows / held)) << "a temporary being written, after " << when;
    };

    const auto app = start({QString::fromStdString((shows / "Gig.bv").string())});
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    EXPECT_TRUE(waitUntil(gone)) << "opening the show";
    expectOthersKept("opening");

    plant();
    addEmptyCue(main);
    ASSERT_TRUE(waitUntil([&] { return now(main).title.contains(QLatin1Char('*')); })) << "the show is changed";
    press(main, "ctrl+s");
    EXPECT_TRUE(waitUntil([&] { return cuesIn(shows / "Gig.bv") == 1; })) << "saved";
    EXPECT_TRUE(gone()) << "saving the show";
    expectOthersKept("saving");
    ::close(heldFd);
}

// Save Show? at a quit is dismissed as any question is, by Escape or by its frame's close
// button: the quit is cancelled and the changed show stays open.
TEST_F(EndToEndSavingTest, EscapeOrTheCloseButtonOnSaveShowCancelsTheQuit)
{
    const auto app = start();
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    addEmptyCue(main);
    ASSERT_TRUE(waitUntil([&] { return now(main).title.contains(QLatin1Char('*')); })) << "the show is changed";
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Escape" : "the close button");
        press(main, "ctrl+q");
        Window question;
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& window : desktop->windows())
                if (window.id != main.id)
                    question = window;
            return !question.id.isEmpty();
        })) << "Save Show? asks";
        if (byKey) {
            ASSERT_TRUE(desktop->activate(question));
            desktop->key(QStringLiteral("Escape"));
        } else {
            desktop->close(question);
        }
        EXPECT_TRUE(waitUntil([&] { return now(question).id.isEmpty(); })) << "the question is still open";
        EXPECT_TRUE(app->running()) << app->terminal().toStdString();
        EXPECT_TRUE(now(main).title.contains(QLatin1Char('*'))) << "the changed show is still open";
    }
}

// Escape is the key that fades out: pressed while Restore Unsaved Show? asks at a start, it leaves
// the question open, and the recovered show is still there to restore.
TEST_F(EndToEndSavingTest, EscapeAtRestoreUnsavedShowNeverDiscardsTheRecoveredShow)
{
    fs::create_directories(path("audio"));
    writeWav(path("audio") / "Take.wav", 4800);
    fs::create_directories(recoveryFile().parent_path());
    writeShow(recoveryFile(), {path("audio") / "Take.wav"});
    const auto app = start();
    const Window question = desktop->waitForWindow(QStringLiteral("Brevant"), 60000);
    ASSERT_FALSE(question.id.isEmpty()) << "Restore Unsaved Show? asks\n" << app->terminal().toStdString();
    ASSERT_TRUE(desktop->activate(question));
    desktop->key(QStringLiteral("Escape"));
    // Still asking: Return takes its default answer, Restore.
    ASSERT_TRUE(desktop->activate(question)) << "Escape closed the question";
    desktop->key(QStringLiteral("Return"));
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    EXPECT_TRUE(waitUntil([&] { return now(main).title.contains(QLatin1Char('*')); }))
        << "the recovered show is restored, unsaved: " << now(main).title.toStdString();
}

// A logout, a service manager's stop, a closed terminal: the unsaved show is kept for the next
// start and the program ends as a quit does, also while a question is open.
TEST_F(EndToEndSavingTest, TheEndOfTheSessionKeepsTheUnsavedShowAndQuits)
{
    const struct {
        int signal;
        bool questionOpen;
        const char* name;
    } cases[] = {
        {SIGTERM, false, "SIGTERM"},
        {SIGHUP, false, "SIGHUP"},
        {SIGTERM, true, "SIGTERM while Save Show? asks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(recoveryFile());
        const auto app = start();
        const Window main = mainWindow();
        ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
        addEmptyCue(main);
        ASSERT_TRUE(waitUntil([&] { return now(main).title.contains(QLatin1Char('*')); })) << "the show is changed";
        if (c.questionOpen) {
            const auto shown = desktop->windows().size();
            press(main, "ctrl+q");
            ASSERT_TRUE(waitUntil([&] { return desktop->windows().size() > shown; })) << "Save Show? asks";
        }
        QElapsedTimer ended;
        ended.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(app->processId()), c.signal), 0);
        ASSERT_TRUE(app->waitForExit()) << "still running after the signal";
        std::cout << "[          ] " << c.name << ": ended " << ended.elapsed() << " ms after the signal\n";
        EXPECT_EQ(app->exitCode(), 0) << "a quit, not the signal's end";
        EXPECT_EQ(cuesIn(recoveryFile()), 1u) << "the unsaved show is kept for the next start";
    }
}

} // namespace
} // namespace brevant::e2e
