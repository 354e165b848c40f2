// The show transfer: a real main and backup pulling real media, and a hostile main scripted
// byte by byte against a backup's files.
#include <gtest/gtest.h>

#include <QProcess>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <map>
#include <climits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "App/Backup/BackupPackager.h"
#include "Link/LinkTestSupport.h"
#include "Platform/Core/Sha256.h"

namespace brevant {
namespace {

using namespace linktest;
using Kind = LinkController::Status::Kind;
using TKind = LinkController::TransferStatus::Kind;
namespace fs = std::filesystem;

// Pulls shows into a backup's folder and checks the bytes, names and inodes left there. The first
// test joins two real controllers; the later pulls use ScriptedMain, which completes the PIN
// exchange and then sends whatever frames a test wants. After TransferBegin the backup answers
// with the paths it wants, takes each file between FileBegin and FileEnd into a .part file and
// finishes on TransferEnd. Syncing and renaming run on a writer thread, so a test has to wait,
// hold the sync or close the link before it judges the disk. A small tmpfs, a held sync and a
// lowered descriptor limit bring about the failures.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so callers that care whether it is
    // there ask `exists` as well.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are made and existing content is replaced. The stream is a temporary, so
// the file is closed and complete when the function returns.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string sha(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : Sha256::of(bytes)) {
        // High half first, in lower case, as sha256sum prints it: 175 gives 175 >> 4 = 10, "a",
        // and 175 & 15 = 15, "f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string repeat(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// No status counts as not finished. A status left by an earlier pull would count as finished, and
// pump asks before it turns the loop, so a wait after a second pullShow relies on that call having
// replaced the old status.
bool done(const std::optional<LinkController::TransferStatus>& t)
{
    return t && (t->kind == TKind::received || t->kind == TKind::failed);
}

// Three pulls on one connection: a full one, one with nothing to fetch, and one whose source file
// changes on the way. Each builds on the folder the one before left behind.
TEST(LinkTransfer, ABackupPullsTheShowByteExactAndAgainWantsNoMedia)
{
    Rig rig;
    testing::Media media;
    Show show;
    // The colon cannot stay in the folder name: it becomes a dash, hence "Tour- Night 1" below.
    show.name = "Tour: Night 1";
    show.tracks.push_back(testing::cueWith({media.constant("bed.wav", 3), media.constant("click.wav", 1, 0.25f)}, 3));
    rig.main.state->setShow(show);
    testing::AppTempFolder documents;
    // Built by hand and not with addBackup, which leaves the documents folder at its default; this
    // test needs to know the folder.
    rig.backups.push_back(std::make_unique<Side>(rig.network, "Booth", documents.path().string()));
    Side& b = *rig.backups.back();
    b.link->setMainAddress("127.0.0.1:" + std::to_string(rig.port));
    b.link->setMainPIN(rig.main.link->pin());
    b.link->setRole(LinkController::Role::backup);
    b.link->start(b.engine.engine.get(), b.state.get());
    ASSERT_TRUE(rig.wait([&] { return b.link->status().kind == Kind::following; }));

    std::vector<LinkController::TransferStatus> seen;
    // Statuses are copied as they are announced, because the link holds only the latest and short
    // stages would be gone by the time a wait looks.
    QObject::connect(b.link.get(), &LinkController::transferChanged, [&] {
        if (b.link->transfer())
            seen.push_back(*b.link->transfer());
    });
    b.link->pullShow();
    ASSERT_TRUE(rig.wait([&] { return done(b.link->transfer()); }));
    ASSERT_EQ(b.link->transfer()->kind, TKind::received) << b.link->transfer()->text;
    const fs::path folder = documents.path() / "Brevant Link" / "Tour- Night 1";
    EXPECT_EQ(fs::path(b.link->transfer()->text), folder / "Tour- Night 1.bv");
    const auto manifest = BackupManifest::decode(readFile(folder / "Brevant Package.json"));
    // The manifest keeps the show document apart from its files, so two here are the two media.
    ASSERT_EQ(manifest.files.size(), 2u);
    // Every file as sha256sum sees it.
    std::string list = manifest.show.sha256 + "  " + manifest.show.path + "\n";
    // Hash, two spaces and path is the list format `sha256sum -c` reads. The paths are relative to
    // the show's folder, which is why the process is started there.
    for (const auto& e : manifest.files)
        list += e.sha256 + "  " + e.path + "\n";
    writeFile(documents.path() / "sums.txt", list);
    QProcess check;
    check.setWorkingDirectory(QString::fromStdString(folder.string()));
    check.start("sha256sum", {"-c", QString::fromStdString((documents.path() / "sums.txt").string())});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    // A .part name is only for a file still being received, so none may be left after a finished
    // pull.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().kind, TKind::preparing);
    // The main cleared its status and removed its staging folder.
    ASSERT_TRUE(rig.wait([&] { return !rig.main.link->transfer(); }));

    // Nothing changed: the second pull asks for nothing, the document included; every received
    // file stays the very file it was (a rename over it would give it another inode).
    const auto inodes = [&] {
        // Maps each regular file's path inside the folder to its inode number, which stays the
        // same only while the file is not replaced by another.
        std::map<std::string, ino_t> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            struct stat info {};
            if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0)
                found[fs::relative(entry.path(), folder).string()] = info.st_ino;
        }
        return found;
    };
    const auto before = inodes();
    // Drops the first pull's statuses, so the check below sees only those of the second.
    seen.clear();
    b.link->pullShow();
    ASSERT_TRUE(rig.wait([&] { return done(b.link->transfer()); }));
    EXPECT_EQ(b.link->transfer()->kind, TKind::received);
    // A receiving status with a total above zero would mean that bytes had been asked for.
    for (const auto& status : seen)
        EXPECT_FALSE(status.kind == TKind::receiving && status.total > 0) << status.done << "/" << status.total;
    const auto after = inodes();
    // `at` throws when a path is missing, so a file that vanished fails the test just as a
    // replaced one does. The package list itself is not compared.
    for (const auto& path : {manifest.show.path, manifest.files[0].path, manifest.files[1].path})
        EXPECT_EQ(after.at(path), before.at(path)) << path;
    ASSERT_TRUE(rig.wait([&] { return !rig.main.link->transfer(); }));

    // A file that changes between the plan and its turn fails the transfer on both sides.
    const fs::path bed = fs::path(show.tracks[0].lanes[0].url->path());
    // Sending with nothing done yet means that the sizes and hashes are already fixed but no file
    // has gone out. Growing the medium by five bytes at that moment makes it differ from what was
    // announced.
    QObject::connect(rig.main.link.get(), &LinkController::transferChanged, [&] {
        const auto& t = rig.main.link->transfer();
        if (t && t->kind == TKind::sending && t->done == 0)
            writeFile(bed, readFile(bed) + "grown");
    });
    // Without this the backup would still hold a matching copy, ask for nothing and never notice
    // the change.
    fs::remove(folder / "Media" / fs::path(bed).filename());
    b.link->pullShow();
    ASSERT_TRUE(rig.wait([&] { return done(b.link->transfer()); }));
    EXPECT_EQ(b.link->transfer()->kind, TKind::failed);
    // `rfind` with position 0 tests only the start of the text, so the rest of the file's name
    // does not matter.
    EXPECT_EQ(b.link->transfer()->text.rfind("The show changed on the main while it was sent (Media/", 0), 0u)
        << b.link->transfer()->text;
    ASSERT_TRUE(
        rig.wait([&] { return rig.main.link->transfer() && rig.main.link->transfer()->kind == TKind::failed; }));
    EXPECT_EQ(rig.main.link->transfer()->text, "Sending the show to Booth failed.");
}

TEST(LinkTransfer, FolderNamesAndPathsFromAMainAreMadeSafe)
{
    EXPECT_EQ(LinkFileTransfer::safeFolderName("Tour/Night: 1"), "Tour-Night- 1");
    // Spaces and dots at the ends are taken off; here nothing remains, so the name falls back to
    // "Show".
    EXPECT_EQ(LinkFileTransfer::safeFolderName("  ..  "), "Show");
    // Control characters are dropped, not replaced by a dash.
    EXPECT_EQ(LinkFileTransfer::safeFolderName("a\nb\x01"), "ab");
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xc3\xa9"; // 2 bytes each
    // 200 characters of two bytes are cut at 120 characters, which makes 240 bytes.
    const auto cut = LinkFileTransfer::safeFolderName(wide);
    EXPECT_EQ(cut.size(), 240u); // 120 characters
    std::string wider;
    for (int i = 0; i < 200; ++i)
        wider += "\xe2\x82\xac"; // 3 bytes each
    // Here the byte limit is reached first: 120 characters would take 360 bytes. 246 is 82 whole
    // characters of three bytes, so no character is cut in two.
    EXPECT_EQ(LinkFileTransfer::safeFolderName(wider).size(), 246u); // bytes cap on a character
    struct Case {
        std::string path;
        bool safe;
    };
    // Accepted are the show's own file name and relative paths below "Media/", spelled exactly so.
    // "Media/" with 30 folders and a file makes 32 names and passes; one folder more makes 33 and
    // fails. "Media/" is 6 characters, so PATH_MAX - 7 more give PATH_MAX - 1, which leaves room
    // for the closing NUL, while PATH_MAX - 6 do not. The NUL case needs its explicit length of 9
    // to keep what follows the NUL.
    const Case cases[] = {
        {"Show.bv", true},
        {"Media/a.wav", true},
        {"Media/x/y.wav", true},
        {"", false},
        {"/etc/passwd", false},
        {"Media\\a.wav", false},
        {"Media/../a", false},
        {"Media/./a", false},
        {"Media//a", false},
        {"Media/a/", false},
        {"media/a.wav", false},
        {"Other.bv", false},
        {std::string("Media/a\0b", 9), false},
        {"Media/a\tb", false},
        // 32 names at most, shorter than PATH_MAX.
        {"Media/" + repeat("d/", 30) + "a.wav", true},
        {"Media/" + repeat("d/", 31) + "a.wav", false},
        {"Media/" + std::string(PATH_MAX - 7, 'a'), true},
        {"Media/" + std::string(PATH_MAX - 6, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkFileTransfer::isSafe(c.path, "Show.bv"), c.safe) << c.path;
}

// A main that admits the backup with the right PIN and then plays a script.
struct ScriptedMain {
    // A constructor cannot use ASSERT, which returns from its function, so a failed listen is
    // reported and the test goes on to fail in `admit`.
    explicit ScriptedMain(std::string pinText) : pin(std::move(pinText)) { EXPECT_TRUE(listenOnLoopback(server)); }

    // Plays the main's half of admission in its fixed order: Hello in, Challenge out, Proof in,
    // Proof and Welcome out. The backup must already be started. Returns false as soon as a step
    // does not come, and true only once the backup itself says it is following.
    bool admit(Side& backup)
    {
        const std::vector<testing::ManualTimers*> timers{backup.timers.get()};
        if (!pump([&] { return server.hasPendingConnections(); }, timers))
            return false;
        conn = server.nextPendingConnection();
        if (!pump([&] { return firstOf<Hello>(read()) != nullptr; }, timers))
            return false;
        const Hello hello = *firstOf<Hello>(frames);
        // Both ends must use the same PIN and the session chosen by the backup, or their tags
        // would not agree and the backup would refuse this main.
        party.emplace(pin, *LinkCpace::fromHex(hello.session));
        party->receive(*LinkCpace::fromHex(hello.share), false);
        send(Challenge{LinkCpace::hex(party->share())});
        if (!pump([&] { return firstOf<Proof>(read()) != nullptr; }, timers))
            return false;
        const auto tag = party->responderTag();
        send(Proof{LinkCpace::hex(tag.data(), tag.size())});
        send(Welcome{1, "test", "Stage", {}});
        return pump([&] { return backup.link->status().kind == Kind::following; }, timers);
    }
    // Frames are added and never removed, so firstOf keeps finding the oldest of a type; whoever
    // waits for a second one has to compare counts. It needs `conn`, so `admit` comes first.
    std::vector<LinkFrame> read()
    {
        const QByteArray data = conn->readAll();
        auto r = decoder.feed(data.constData(), static_cast<std::size_t>(data.size()));
        frames.insert(frames.end(), r.frames.begin(), r.frames.end());
        return frames;
    }
    void send(const LinkMessage& m) { sendBytes(*LinkFrame{m}.encoded()); }
    // A chunk carries no path: it belongs to the file opened by the last FileBegin, so scripts
    // must keep the order.
    void sendChunk(const std::string& bytes)
    {
        sendBytes(*LinkFrame{LinkFrame::Chunk(bytes.begin(), bytes.end())}.encoded());
    }
    void sendBytes(const std::string& bytes)
    {
        conn->write(bytes.data(), static_cast<qint64>(bytes.size()));
        // Hands the bytes over at once, before the script takes its next step, which may be
        // cutting the connection.
        conn->flush();
    }

    std::string pin;
    QTcpServer server;
    // Null until `admit` takes the connection. The server remains its parent and deletes it.
    QTcpSocket* conn = nullptr;
    std::optional<LinkCpace::Party> party;
    LinkFrame::Decoder decoder;
    std::vector<LinkFrame> frames;
};

// Makes `backup` a backup of the scripted main, with the main's PIN.
void backupOf(const ScriptedMain& main, Side& backup)
{
    // The port is chosen by the system when the server starts to listen, so the scripted main must
    // exist before the backup is pointed at it.
    backup.link->setMainAddress("127.0.0.1:" + std::to_string(main.server.serverPort()));
    backup.link->setMainPIN(main.pin);
    backup.link->setRole(LinkController::Role::backup);
    backup.link->start(backup.engine.engine.get(), backup.state.get());
}

// Size and hash are worked out from the bytes and so agree with them; a case that needs a false
// size builds its Entry directly.
BackupManifest::Entry entry(const std::string& path, const std::string& bytes)
{
    return {path, static_cast<std::int64_t>(bytes.size()), sha(bytes), false};
}

// Each case gives a fresh backup one manifest and one script, then checks the status text and the
// disk. The manifest cases must fail before a file is asked for, the script cases while files
// arrive.
TEST(LinkTransfer, AHostileMainChangesNothingOutsideTheDestinationAndNoGoodFile)
{
    const std::string showBytes = R"({"name":"Show"})";
    const std::string audio = std::string(3000, 'a');
    const std::string oldAudio = std::string(1000, 'o');
    using Script = std::function<void(ScriptedMain&, const BackupManifest&)>;
    // With the time fixed at zero, two manifests differ only if their files do, which the
    // comparison with `good` below relies on.
    const auto manifestWith = [&](std::vector<BackupManifest::Entry> files) {
        return BackupManifest::make("test", std::chrono::sys_seconds{}, entry("Show.bv", showBytes), std::move(files));
    };
    const BackupManifest good = manifestWith({entry("Media/a.wav", audio)});
    // Sends the whole of one file as the package lists it.
    const auto sendFile = [](ScriptedMain& m, const std::string& path, const std::string& bytes) {
        m.send(FileBegin{path, static_cast<std::int64_t>(bytes.size())});
        m.sendChunk(bytes);
        m.send(FileEnd{path});
    };
    struct Case {
        const char* what;
        BackupManifest manifest;
        // Whether the backup asks for the show first; without that, a TransferBegin has to be
        // ignored.
        bool pull;
        // Replaces the Media folder by a link to a folder outside the destination.
        bool symlinkedMedia;
        Script script;
        // Only the beginning of the text is compared, because some messages end in a detail.
        std::optional<std::string> failure; // none: no transfer status at all
    };
    const std::string unacceptable = "The main sent a package this computer can't take.";
    const std::string unasked = "The main sent a file this computer didn't ask for.";
    const std::string wrongSize = "The main sent Media/a.wav with another size than its package lists.";
    const auto badPath = [&](const std::string& path) { return manifestWith({entry(path, audio)}); };
    const Script nothing = [](ScriptedMain&, const BackupManifest&) {};
    // The first nine cases are refused for their manifest alone, so their script does nothing. Two
    // sizes of INT64_MAX are each valid numbers, but their sum does not fit in 64 bits. The
    // ".part" case lists a medium whose name is the one another medium has while it is being
    // received.
    const std::vector<Case> cases = {
        {"..", badPath("Media/../../outside.wav"), true, false, nothing, unacceptable},
        {"absolute", badPath("/tmp/outside.wav"), true, false, nothing, unacceptable},
        {"backslash", badPath("Media\\..\\x.wav"), true, false, nothing, unacceptable},
        {"NUL", badPath(std::string("Media/a\0.wav", 12)), true, false, nothing, unacceptable},
        {"33 levels", badPath("Media/" + repeat("d/", 31) + "a.wav"), true, false, nothing, unacceptable},
        {"200,000 levels", badPath("Media/" + repeat("d/", 200000) + "a.wav"), true, false, nothing, unacceptable},
        {"duplicate", manifestWith({entry("Media/a.wav", audio), entry("Media/a.wav", "x")}), true, false, nothing,
         unacceptable},
        {".part collision", manifestWith({entry("Media/a.wav", audio), entry("Media/a.wav.part", "x")}), true, false,
         nothing, unacceptable},
        {"sizes overflowing the total",
         manifestWith({BackupManifest::Entry{"Media/a.wav", INT64_MAX, sha(audio), false},
                       BackupManifest::Entry{"Media/b.wav", INT64_MAX, sha(audio), false}}),
         true, false, nothing, unacceptable},
        {"transferBegin without pull", good, false, false, nothing, std::nullopt},
        {"symlinked Media", good, true, true, nothing, std::string("The folder for the show could not be made: ")},
        {"unrequested path", good, true, false,
         [&](ScriptedMain& m, const BackupManifest&) { sendFile(m, "Media/other.wav", audio); }, unasked},
        {"too long", good, true, false,
         [&](ScriptedMain& m, const BackupManifest&) {
             // 3,002 bytes arrive for the 3,000 listed and no FileEnd follows, so the surplus
             // itself has to end the transfer.
             m.send(FileBegin{"Media/a.wav", 3000});
             m.sendChunk(audio + "zz");
         },
         wrongSize},
        {"too short", good, true, false,
         [&](ScriptedMain& m, const BackupManifest&) {
             // 10 bytes of 3,000 arrive, which can only be told to be too few at FileEnd.
             m.send(FileBegin{"Media/a.wav", 3000});
             m.sendChunk(audio.substr(0, 10));
             m.send(FileEnd{"Media/a.wav"});
         },
         wrongSize},
        {"announced size differs", good, true, false,
         [&](ScriptedMain& m, const BackupManifest&) {
             // The announced size already contradicts the manifest's 3,000, so the transfer fails
             // before a chunk is sent.
             m.send(FileBegin{"Media/a.wav", 999999});
         },
         wrongSize},
        {"wrong hash", good, true, false,
         [&](ScriptedMain& m, const BackupManifest&) {
             // The show arrives whole and the medium has the right length with other bytes, so
             // only the hash tells them apart, and the text counts one file and not two.
             sendFile(m, "Show.bv", showBytes);
             sendFile(m, "Media/a.wav", std::string(3000, 'b'));
             m.send(TransferEnd{});
         },
         std::string("1 file arrived incomplete — pull the show again.")},
        {"connection cut mid-file", good, true, false,
         [&](ScriptedMain& m, const BackupManifest&) {
             m.send(FileBegin{"Media/a.wav", 3000});
             m.sendChunk(audio.substr(0, 100));
             m.conn->abort();
         },
         std::string("The connection to the main ended.")},
        {"transferEnd mid-file", good, true, false,
         [&](ScriptedMain& m, const BackupManifest&) {
             // The open file has 100 of its 3,000 bytes when the end is declared; it counts as the
             // one incomplete file.
             sendFile(m, "Show.bv", showBytes);
             m.send(FileBegin{"Media/a.wav", 3000});
             m.sendChunk(audio.substr(0, 100));
             m.send(TransferEnd{});
         },
         std::string("1 file arrived incomplete — pull the show again.")},
    };
    for (const auto& c : cases) {
        testing::AppTempFolder root;
        const fs::path documents = root.path() / "Documents";
        const fs::path folder = documents / "Brevant Link" / "Show";
        const fs::path outside = root.path() / "outside";
        fs::create_directories(outside);
        writeFile(outside / "a.wav", "precious");
        // The old copy has another length and content than the manifest lists, so the backup has
        // to ask for the file, and later any damage to the copy can be seen.
        writeFile(folder / "Media" / "a.wav", oldAudio);
        if (c.symlinkedMedia) {
            // The link leads to the folder with the "precious" file of the same name, so a writer
            // that followed it would overwrite that file.
            fs::remove_all(folder / "Media");
            fs::create_directory_symlink(outside, folder / "Media");
        }
        auto network = std::make_shared<FakeDiscoveryNetwork>();
        ScriptedMain main("4821");
        Side backup(network, "Booth", documents.string());
        backupOf(main, backup);
        const std::vector<testing::ManualTimers*> timers{backup.timers.get()};
        ASSERT_TRUE(main.admit(backup)) << c.what;
        if (c.pull) {
            backup.link->pullShow();
            ASSERT_TRUE(pump([&] { return firstOf<Pull>(main.read()) != nullptr; }, timers)) << c.what;
        }
        main.send(TransferBegin{c.manifest, "Show"});
        // Only an accepted manifest is answered with a Want. Scripts that send files wait for it,
        // so that their frames meet a backup ready to receive.
        if (c.manifest == good && c.pull && !c.symlinkedMedia) {
            ASSERT_TRUE(pump([&] { return firstOf<Want>(main.read()) != nullptr; }, timers)) << c.what;
            // The show document is asked for first, then the media.
            EXPECT_EQ(firstOf<Want>(main.frames)->paths, (std::vector<std::string>{"Show.bv", "Media/a.wav"}))
                << c.what;
        }
        c.script(main, c.manifest);
        if (c.failure) {
            ASSERT_TRUE(pump([&] { return done(backup.link->transfer()); }, timers)) << c.what;
            EXPECT_EQ(backup.link->transfer()->kind, TKind::failed) << c.what;
            EXPECT_EQ(backup.link->transfer()->text.rfind(*c.failure, 0), 0u)
                << c.what << ": " << backup.link->transfer()->text;
        } else {
            // An ignored TransferBegin causes nothing that could be awaited, so the check comes
            // after a fixed number of rounds.
            settle(timers);
            EXPECT_FALSE(backup.link->transfer()) << c.what;
        }
        // Partials are removed on the writer, after the cut is told; closing the controller
        // runs what its writer still holds, as quitting does.
        backup.link.reset();
        // Nothing outside changed, the old file stands and no partial file is left.
        EXPECT_EQ(readFile(outside / "a.wav"), "precious") << c.what;
        // Counting the entries also catches a new file beside the old one, such as a partial
        // written through the link.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << c.what;
        EXPECT_FALSE(fs::exists(root.path() / "outside.wav")) << c.what;
        // The deep paths all start with Media/d, so its absence shows that no folder was made for
        // a refused manifest.
        EXPECT_FALSE(fs::exists(folder / "Media" / "d")) << c.what;
        // Through the link this path would lead to the outside file, which has been checked
        // already.
        if (!c.symlinkedMedia) {
            EXPECT_EQ(readFile(folder / "Media" / "a.wav"), oldAudio) << c.what;
            EXPECT_FALSE(fs::exists(folder / "Media" / "a.wav.part")) << c.what;
        }
    }
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// A small tmpfs mounted by the test (root only), so that disk-full is real.
struct SmallDisk {
    // Does not fail the test: on any obstacle `mounted` stays false and `reason` tells why, and
    // the test skips itself.
    SmallDisk()
    {
        if (::geteuid() != 0) {
            reason = "mounting a small file system needs root";
            return;
        }
        mount = root.path() / "disk";
        fs::create_directories(mount);
        QProcess p;
        p.start("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", QString::fromStdString(mount.string())});
        // waitForFinished is also false when the program could not be started, so a system without
        // mount ends up here as well.
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            reason = "tmpfs could not be mounted: " + p.readAllStandardError().toStdString();
            return;
        }
        mounted = true;
    }
    ~SmallDisk()
    {
        // The body of the destructor runs before the members are destroyed, so the disk is
        // unmounted before `root` removes the folder it is mounted on.
        if (mounted) {
            QProcess p;
            p.start("umount", {QString::fromStdString(mount.string())});
            p.waitForFinished(30000);
        }
    }
    testing::AppTempFolder root;
    fs::path mount;
    bool mounted = false;
    std::string reason;
};

// The first pass offers 1 MiB to a 256 KiB disk and must be refused before anything is asked for.
// The second offers 64 KiB, which fits when it is checked but no longer when it is written. Both
// must end with the same system text and the old file intact.
TEST(LinkTransfer, ADiskTooSmallOrFullFailsWithoutTouchingTheOldFile)
{
    SmallDisk disk;
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    const fs::path documents = disk.mount / "Documents";
    const fs::path folder = documents / "Brevant Link" / "Show";
    writeFile(folder / "Media" / "a.wav", "old");
    const std::string showBytes = R"({"name":"Show"})";
    const std::string big(1024 * 1024, 'b');
    const std::string fits(64 * 1024, 'f');
    const std::string noSpace = std::string("Writing the show failed: ") + std::strerror(ENOSPC);
    // The pass that fills the disk comes last, because its filler file stays there.
    for (const bool fillAfterWant : {false, true}) {
        const std::string& bytes = fillAfterWant ? fits : big;
        const auto manifest = BackupManifest::make("test", std::chrono::sys_seconds{}, entry("Show.bv", showBytes),
                                                   {entry("Media/a.wav", bytes)});
        auto network = std::make_shared<FakeDiscoveryNetwork>();
        ScriptedMain main("4821");
        Side backup(network, "Booth", documents.string());
        backupOf(main, backup);
        const std::vector<testing::ManualTimers*> timers{backup.timers.get()};
        ASSERT_TRUE(main.admit(backup));
        backup.link->pullShow();
        ASSERT_TRUE(pump([&] { return firstOf<Pull>(main.read()) != nullptr; }, timers));
        main.send(TransferBegin{manifest, "Show"});
        if (fillAfterWant) {
            // The Want shows that the check for space has passed, so filling the disk from here on
            // can only hit the writes.
            ASSERT_TRUE(pump([&] { return firstOf<Want>(main.read()) != nullptr; }, timers));
            // Something else takes the space between the check and the writes.
            std::ofstream filler(disk.mount / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            // Writes 4 KiB blocks until the stream reports a failure, which is when the disk has
            // no room left.
            while (filler.write(block.data(), block.size()))
                ;
            // No FileEnd is sent: the failed write has to end the transfer by itself.
            main.send(FileBegin{"Media/a.wav", static_cast<std::int64_t>(bytes.size())});
            main.sendChunk(bytes);
        }
        ASSERT_TRUE(pump([&] { return done(backup.link->transfer()); }, timers)) << fillAfterWant;
        EXPECT_EQ(backup.link->transfer()->text, noSpace) << fillAfterWant;
        if (!fillAfterWant) {
            EXPECT_EQ(firstOf<Want>(main.read()), nullptr) << "asked for what cannot fit";
        }
        // The partial goes on the writer, after the failure is told: closing the link runs what
        // its writer still holds.
        backup.link.reset();
        EXPECT_EQ(readFile(folder / "Media" / "a.wav"), "old");
        EXPECT_FALSE(fs::exists(folder / "Media" / "a.wav.part"));
    }
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// The backup's file sync, held by the test: each call notes its file, its thread and what stood
// at the target then, and waits until the test lets it through.
class SyncGate {
public:
    // The returned function keeps a pointer to this gate, so the gate must outlive the controller
    // that calls it.
    std::function<int(int)> function()
    {
        return [this](int fd) {
            std::unique_lock lock(mutex_);
            // The sync gets only a descriptor, so the file's name is read from the link Linux
            // keeps for it under /proc.
            const fs::path partial = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
            // `stem` takes off the last extension only: "a.wav.part" becomes "a.wav", the name the
            // file will have once it is in place.
            const fs::path target = partial.parent_path() / partial.stem();
            // Noted before waiting, so the number of calls counts syncs that have begun, not those
            // that are done. The target is read now because the sync must come before the rename.
            calls_.push_back({partial.filename().string(), fs::exists(target) ? readFile(target) : "(none)",
                              std::this_thread::get_id()});
            changed_.notify_all();
            // Bounded, so that a sync run where it must not be cannot hang the test.
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return allowed_ >= calls_.size(); });
            // A set error is returned without syncing; otherwise the result is 0 or the errno of
            // fsync.
            return failWith_ ? failWith_ : (::fsync(fd) == 0 ? 0 : errno);
        };
    }
    // `allowed_` is a running total compared with the number of calls. After two `let(1)` it is 2,
    // so the second call passes and a third waits; allowance given ahead is kept for later calls.
    void let(std::size_t n)
    {
        const std::lock_guard lock(mutex_);
        allowed_ += n;
        changed_.notify_all();
    }
    void failWith(int error)
    {
        const std::lock_guard lock(mutex_);
        // Read by a sync only after its wait, so an error set before the sync is let through still
        // takes effect.
        failWith_ = error;
    }
    struct Call {
        std::string file;
        std::string targetThen;
        std::thread::id thread;
    };
    std::vector<Call> calls()
    {
        // Returns a copy made under the lock, so the test can read it while the writer adds
        // further calls.
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::size_t allowed_ = 0;
    int failWith_ = 0;
};

// A scripted main sending a show document and one medium to a backup whose sync the test holds;
// an older copy of the medium is already in place.
struct HeldSyncRig {
    HeldSyncRig()
    {
        // The members are complete when this body runs, so the old medium is on disk before the
        // backup is started.
        writeFile(folder / "Media" / "a.wav", oldAudio);
        backupOf(main, backup);
    }
    // Nothing may stay held while the backup's writer is stopped.
    ~HeldSyncRig() { gate.let(1000); }
    std::vector<testing::ManualTimers*> timers() { return {backup.timers.get()}; }
    // One pull up to the backup's list of wanted files.
    bool pull()
    {
        // Counted before asking, because a second pull on the same rig still has the first one's
        // Pull and Want among the frames.
        const auto pulls = countOf<Pull>(main.read());
        const auto wants = countOf<Want>(main.frames);
        backup.link->pullShow();
        if (!pump([&] { return countOf<Pull>(main.read()) > pulls; }, timers()))
            return false;
        main.send(TransferBegin{manifest, "Show"});
        return pump([&] { return countOf<Want>(main.read()) > wants; }, timers());
    }
    void sendFile(const std::string& path, const std::string& bytes)
    {
        main.send(FileBegin{path, static_cast<std::int64_t>(bytes.size())});
        main.sendChunk(bytes);
        main.send(FileEnd{path});
    }
    bool syncsEntered(std::size_t n)
    {
        // `n` is the total since the rig was made. The loop has to turn while waiting, since the
        // writer gets its work from what the main thread reads.
        return pump([&] { return gate.calls().size() >= n; }, timers());
    }
    // Needs a transfer status to be present, so it is called only after a pull has begun.
    LinkController::TransferStatus::Kind kind() { return backup.link->transfer()->kind; }

    const std::string showBytes = R"({"name":"Show"})";
    const std::string audio = std::string(3000, 'a');
    const std::string oldAudio = std::string(1000, 'o');
    // Built from showBytes and audio, so it has to be declared after them: members are initialised
    // in the order they are declared.
    const BackupManifest manifest = BackupManifest::make("test", std::chrono::sys_seconds{},
                                                         entry("Show.bv", showBytes), {entry("Media/a.wav", audio)});
    testing::AppTempFolder root;
    const fs::path documents = root.path() / "Documents";
    const fs::path folder = documents / "Brevant Link" / "Show";
    // Declared before `backup`, and so destroyed after it, because the backup's writer calls into
    // the gate until it stops.
    SyncGate gate;
    ScriptedMain main{"4821"};
    Side backup{std::make_shared<FakeDiscoveryNetwork>(), "Booth", documents.string(), false, gate.function()};
};

// Whether this process still holds the file open with its last name gone: its blocks are not
// freed yet.
bool isOpenRemoved(const struct stat& file)
{
    // Linux lists each open descriptor here, and stat on an entry reaches the open file even when
    // its name is gone. Device and inode identify the file, and a link count of 0 says that no
    // name is left.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        struct stat open {};
        if (::stat(fd.path().c_str(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino
            && open.st_nlink == 0)
            return true;
    }
    return false;
}

// Everything is sent at once, and then the syncs are let through one at a time. Between the steps
// the disk and the status must show that no file appears under its name, and no success is told,
// ahead of its sync.
TEST(LinkTransfer, AReceivedFileIsDurableBeforeItTakesItsPlaceAndBeforeTheTransferEnds)
{
    HeldSyncRig rig;
    ASSERT_TRUE(rig.main.admit(rig.backup));
    ASSERT_TRUE(rig.pull());
    rig.sendFile("Show.bv", rig.showBytes);
    rig.sendFile("Media/a.wav", rig.audio);
    rig.main.send(TransferEnd{});

    // The first sync is held off the main thread; everything else arrives meanwhile, and nothing
    // is put in place or reported done.
    ASSERT_TRUE(rig.syncsEntered(1));
    settle(rig.timers());
    EXPECT_NE(rig.gate.calls()[0].thread, std::this_thread::get_id());
    // TransferEnd has been sent and given time to arrive, yet the status must not run ahead of the
    // writer.
    EXPECT_EQ(rig.kind(), TKind::receiving);
    EXPECT_FALSE(fs::exists(rig.folder / "Show.bv"));
    // The show's bytes are on disk, but only under the partial name.
    EXPECT_TRUE(fs::exists(rig.folder / "Show.bv.part"));
    EXPECT_EQ(readFile(rig.folder / "Media" / "a.wav"), rig.oldAudio);

    rig.gate.let(1);
    // That the second sync has begun means the writer is through with the first file, so the show
    // can be expected in place.
    ASSERT_TRUE(rig.syncsEntered(2));
    settle(rig.timers());
    EXPECT_EQ(rig.kind(), TKind::receiving) << "done before the last file was durable";
    EXPECT_EQ(readFile(rig.folder / "Show.bv"), rig.showBytes);
    EXPECT_EQ(readFile(rig.folder / "Media" / "a.wav"), rig.oldAudio);

    rig.gate.let(1);
    ASSERT_TRUE(pump([&] { return done(rig.backup.link->transfer()); }, rig.timers()));
    EXPECT_EQ(rig.kind(), TKind::received) << rig.backup.link->transfer()->text;
    EXPECT_EQ(readFile(rig.folder / "Media" / "a.wav"), rig.audio);
    EXPECT_FALSE(fs::exists(rig.folder / "Media" / "a.wav.part"));
    // Each sync ran while the target still held what was there before.
    const auto calls = rig.gate.calls();
    // One sync for each file, in the order the files were sent.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file, "Show.bv.part");
    EXPECT_EQ(calls[0].targetThen, "(none)");
    EXPECT_EQ(calls[1].file, "a.wav.part");
    // The old medium was still readable under its name during the sync, so a crash at that point
    // would have left it there.
    EXPECT_EQ(calls[1].targetThen, rig.oldAudio);
}

TEST(LinkTransfer, AFailedSyncOrACancelLeavesNoPartialAndTheOldFile)
{
    // The sync fails: the transfer fails with the reason, on both sides.
    {
        HeldSyncRig rig;
        // The error is set before the sync is let through, so already the first file fails and no
        // TransferEnd is needed.
        rig.gate.failWith(EIO);
        rig.gate.let(1000);
        ASSERT_TRUE(rig.main.admit(rig.backup));
        ASSERT_TRUE(rig.pull());
        rig.sendFile("Show.bv", rig.showBytes);
        ASSERT_TRUE(pump([&] { return done(rig.backup.link->transfer()); }, rig.timers()));
        EXPECT_EQ(rig.backup.link->transfer()->text, std::string("Writing the show failed: ") + std::strerror(EIO));
        // The backup also has to tell the main, which otherwise could go on sending.
        ASSERT_TRUE(pump([&] { return firstOf<TransferFailed>(rig.main.read()) != nullptr; }, rig.timers()));
        EXPECT_FALSE(fs::exists(rig.folder / "Show.bv"));
        EXPECT_FALSE(fs::exists(rig.folder / "Show.bv.part"));
    }
    // The main cancels with one file ended and held and the next half sent over a stale partial:
    // nothing is touched on the main thread meanwhile; once the writer goes on, the whole file is
    // put in place, the stale and the half partial are gone and no removed file stays open.
    {
        HeldSyncRig rig;
        const fs::path partial = rig.folder / "Media" / "a.wav.part";
        // 5,000 bytes left over from some earlier attempt. The inode kept below tells this file
        // from a new one of the same name.
        writeFile(partial, std::string(5000, 's'));
        struct stat stale {};
        ASSERT_EQ(::stat(partial.c_str(), &stale), 0);
        ASSERT_TRUE(rig.main.admit(rig.backup));
        ASSERT_TRUE(rig.pull());
        rig.sendFile("Show.bv", rig.showBytes);
        // With the show's sync held, the writer can do nothing else, so a change to the medium's
        // partial before the release could come only from the main thread.
        ASSERT_TRUE(rig.syncsEntered(1));
        rig.main.send(FileBegin{"Media/a.wav", 3000});
        rig.main.sendChunk(rig.audio.substr(0, 100));
        rig.main.send(TransferFailed{"Stopped on the main."});
        ASSERT_TRUE(pump([&] { return done(rig.backup.link->transfer()); }, rig.timers()));
        EXPECT_EQ(rig.backup.link->transfer()->text, "Stopped on the main.");
        struct stat still {};
        ASSERT_EQ(::stat(partial.c_str(), &still), 0);
        EXPECT_EQ(still.st_ino, stale.st_ino) << "the stale partial was touched on the main thread";
        // One is enough: the half-sent medium never reached its FileEnd, so it must not ask for a
        // sync.
        rig.gate.let(1);
        ASSERT_TRUE(pump(
            [&] { return !fs::exists(rig.folder / "Show.bv.part") && !fs::exists(partial) && !isOpenRemoved(stale); },
            rig.timers()));
        // The show had arrived whole before the cancel, so it still takes its place; the medium
        // had not, so the old one remains.
        EXPECT_EQ(readFile(rig.folder / "Show.bv"), rig.showBytes);
        EXPECT_EQ(readFile(rig.folder / "Media" / "a.wav"), rig.oldAudio);
    }
    // A new pull begins the same file while the cancelled one's sync is still held: the old,
    // whole and matching file takes its place once synced, and its ending never puts the new,
    // unfinished partial in place.
    {
        HeldSyncRig rig;
        ASSERT_TRUE(rig.main.admit(rig.backup));
        ASSERT_TRUE(rig.pull());
        rig.sendFile("Media/a.wav", rig.audio);
        ASSERT_TRUE(rig.syncsEntered(1));
        rig.main.send(TransferFailed{"Stopped on the main."});
        ASSERT_TRUE(pump([&] { return done(rig.backup.link->transfer()); }, rig.timers()));
        // The medium's target still holds the old bytes, as the first copy is waiting for its
        // sync, so this pull wants it again.
        ASSERT_TRUE(rig.pull());
        rig.main.send(FileBegin{"Media/a.wav", 3000});
        rig.main.sendChunk(rig.audio.substr(0, 100));
        settle(rig.timers());
        // Lets the first pull's copy through while the second pull has sent 100 of its 3,000 bytes
        // under the same name.
        rig.gate.let(1);
        rig.main.sendChunk(rig.audio.substr(100));
        rig.main.send(FileEnd{"Media/a.wav"});
        // This second sync belongs to the new partial, so the first copy has been dealt with by
        // now.
        ASSERT_TRUE(rig.syncsEntered(2));
        // The first copy has 3,000 bytes. Had its ending renamed the newer partial, the target
        // would not hold the finished file while the new partial is still waiting.
        EXPECT_EQ(readFile(rig.folder / "Media" / "a.wav"), rig.audio) << "a partial was put in place";
        EXPECT_TRUE(fs::exists(rig.folder / "Media" / "a.wav.part"));
        rig.gate.let(1);
        rig.sendFile("Show.bv", rig.showBytes);
        // Three syncs in all, one for the first copy, one for the second and one for the show, and
        // each is let through once.
        rig.gate.let(1);
        rig.main.send(TransferEnd{});
        ASSERT_TRUE(pump([&] { return done(rig.backup.link->transfer()); }, rig.timers()));
        EXPECT_EQ(rig.kind(), TKind::received) << rig.backup.link->transfer()->text;
        EXPECT_EQ(readFile(rig.folder / "Media" / "a.wav"), rig.audio);
        EXPECT_FALSE(fs::exists(rig.folder / "Media" / "a.wav.part"));
    }
}

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// Open descriptors of this process.
std::size_t openDescriptors()
{
    // The walk over the folder opens a descriptor of its own, which is counted too; as each caller
    // counts in the same way, the numbers can be compared.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Many times more one-byte files than there is room for descriptors arrive while the first one's
// sync is held, with room for only a few dozen more: every file is received, and the writer never
// has more than one received file open.
TEST(LinkTransfer, HundredsOfSmallFilesNeverRunOutOfDescriptors)
{
    constexpr int fileCount = 600;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::size_t syncs = 0;
    std::size_t mostOpen = 0;
    // Stands in for the real sync: it only counts, notes how many descriptors are open and reports
    // success. The first call waits until it is released, at most 20 s, so that the other files
    // pile up behind it. It runs on the writer's thread, hence the lock.
    const auto sync = [&](int) {
        std::unique_lock lock(mutex);
        mostOpen = std::max(mostOpen, openDescriptors());
        if (++syncs == 1)
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        return 0;
    };
    testing::AppTempFolder root;
    const fs::path documents = root.path() / "Documents";
    std::vector<BackupManifest::Entry> files;
    for (int i = 0; i < fileCount; ++i)
        files.push_back(entry("Media/f" + std::to_string(i) + ".wav", std::string(1, static_cast<char>('a' + i % 26))));
    const auto manifest = BackupManifest::make("test", std::chrono::sys_seconds{}, entry("Show.bv", "{}"), files);
    ScriptedMain main("4821");
    Side backup(std::make_shared<FakeDiscoveryNetwork>(), "Booth", documents.string(), false, sync);
    backupOf(main, backup);
    const std::vector<testing::ManualTimers*> timers{backup.timers.get()};
    ASSERT_TRUE(main.admit(backup));
    backup.link->pullShow();
    ASSERT_TRUE(pump([&] { return firstOf<Pull>(main.read()) != nullptr; }, timers));
    main.send(TransferBegin{manifest, "Show"});
    ASSERT_TRUE(pump([&] { return firstOf<Want>(main.read()) != nullptr; }, timers));
    // 600 media and the show document make 601 paths.
    ASSERT_EQ(firstOf<Want>(main.frames)->paths.size(), static_cast<std::size_t>(fileCount + 1));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // Set once the connection and the backup's writer are in use, so the 48 spare descriptors are
    // for receiving alone. Only the soft limit is lowered, which a process may raise again up to
    // its hard limit.
    tight.rlim_cur = openDescriptors() + 48;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // All frames are joined into one string and written in one go, so the backup gets the files as
    // fast as it can read them.
    std::string bytes;
    const auto add = [&](const LinkFrame& frame) { bytes += *frame.encoded(); };
    const auto addFile = [&](const std::string& path, const std::string& content) {
        add(LinkFrame{LinkMessage{FileBegin{path, static_cast<std::int64_t>(content.size())}}});
        add(LinkFrame{LinkFrame::Chunk(content.begin(), content.end())});
        add(LinkFrame{LinkMessage{FileEnd{path}}});
    };
    addFile("Show.bv", "{}");
    for (int i = 0; i < fileCount; ++i)
        addFile("Media/f" + std::to_string(i) + ".wav", std::string(1, static_cast<char>('a' + i % 26)));
    add(LinkFrame{LinkMessage{TransferEnd{}}});
    main.sendBytes(bytes);
    // Everything is taken from the connection while the first file's sync is held.
    ASSERT_TRUE(pump([&] { return countOf<Ack>(main.read()) >= 1 && main.conn->bytesToWrite() == 0; }, timers));
    // Gives the backup rounds to work through what it has read before the writer is released.
    settle(timers);
    {
        const std::lock_guard lock(mutex);
        // Changed under the lock that the waiting sync checks it with, so the wake-up cannot be
        // missed.
        released = true;
        changed.notify_all();
    }
    // Each file is synced on its own: under a sanitizer on a busy machine that takes minutes, so
    // the wait is bounded only far beyond any real run.
    const bool finished = spin([&] { return done(backup.link->transfer()); }, timers, 250000);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Checked only after the old limit is back: a failed ASSERT leaves the test at once and would
    // otherwise pass the low limit on to the tests after it.
    ASSERT_TRUE(finished);
    EXPECT_EQ(backup.link->transfer()->kind, TKind::received) << backup.link->transfer()->text;
    EXPECT_EQ(syncs, static_cast<std::size_t>(fileCount + 1));
    // The count was taken in each of the syncs, so it covers the whole run and not only the time
    // of the held one.
    EXPECT_LT(mostOpen, tight.rlim_cur);
    // The last file is f599.wav. 599 % 26 is 1, so its single byte must be "b".
    const std::string last = "f" + std::to_string(fileCount - 1) + ".wav";
    EXPECT_EQ(readFile(documents / "Brevant Link" / "Show" / "Media" / last),
              std::string(1, 'a' + (fileCount - 1) % 26));
}

} // namespace
} // namespace brevant
