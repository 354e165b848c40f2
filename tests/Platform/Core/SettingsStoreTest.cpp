/*
 * Runs SettingsStore against real files in a temporary folder and checks what it holds in memory,
 * what lands on disk and what a second store reads back. Setters change the value held and write
 * the file at once. Getters give nothing for a missing key or a value of another kind. Unreadable
 * content is handled when a store is constructed, and lastWriteError, takeUnreadableFile and the
 * failure handler tell the caller what went wrong. Most checks open a fresh store on the same
 * path, which plays the part of the next start.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <fstream>
#include <sstream>

#include "Support/CommaLocale.h"
#include "Platform/Core/SettingsStore.h"

namespace fs = std::filesystem;
using brevant::SettingsStore;
using Json = SettingsStore::Json;

namespace {

// A file that cannot be opened gives an empty text, just like an empty file, so callers that need
// the difference check for the file themselves.
std::string readText(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Which getters give a value for one stored value.
struct Kinds {
    bool boolean = false;
    bool int64 = false;
    bool number = false;
    bool text = false;
    bool list = false;
    // Compares all five flags, so a case names only the getters that should answer and the others
    // are checked to give nothing.
    bool operator==(const Kinds&) const = default;
};

// Asks every typed getter for the same key and notes only whether it answered. The values
// themselves are checked elsewhere.
Kinds readableKinds(const SettingsStore& store, const std::string& key)
{
    return Kinds{store.boolValue(key).has_value(), store.int64Value(key).has_value(),
                 store.doubleValue(key).has_value(), store.stringValue(key).has_value(),
                 store.stringListValue(key).has_value()};
}

// Gives each test its own temporary directory, removed with the fixture. The Brevant folder inside
// it is not created here, so a store's first write has to make it.
class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }
    fs::path file() const { return fs::path(temp_.path().toStdString()) / "Brevant" / "settings.json"; }

private:
    QTemporaryDir temp_;
};

} // namespace

TEST_F(SettingsStoreTest, TellsAMissingKeyFromOneOfAnotherKind)
{
    SettingsStore store(file());
    store.setBool("chaseEnabled", true);
    store.setInt64("oscPort", 53000);
    store.setDouble("autosaveInterval", 30.0);
    store.setDouble("stopFadeSeconds", 2.5);
    store.setString("oscHost", "10.0.0.2");
    store.setStringList("recentShowURLs", {"/shows/a.bv", "/shows/b.bv"});
    // An empty list has no element to show its kind, yet it must still read back as a list of
    // texts.
    store.setStringList("midiClockDestinations", {});
    store.setJson("stageDisplay.panels", Json::array({1, "two"}));

    struct Case {
        const char* key;
        Kinds kinds;
    };
    const Case cases[] = {
        {"missing", {}},
        {"chaseEnabled", {.boolean = true}},
        {"oscPort", {.int64 = true, .number = true}},
        {"autosaveInterval", {.int64 = true, .number = true}}, // a whole number reads as an integer too
        {"stopFadeSeconds", {.number = true}},
        {"oscHost", {.text = true}},
        {"recentShowURLs", {.list = true}},
        {"midiClockDestinations", {.list = true}},
        {"stageDisplay.panels", {}}, // a list that holds more than texts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readableKinds(store, c.key), c.kinds) << c.key;
        EXPECT_EQ(store.contains(c.key), std::string(c.key) != "missing") << c.key;
        // jsonValue answers for whatever is stored, so it has to agree with contains even for the
        // mixed list that no typed getter reads.
        EXPECT_EQ(store.jsonValue(c.key).has_value(), store.contains(c.key)) << c.key;
    }
    EXPECT_EQ(store.stringListValue("recentShowURLs"), (std::vector<std::string>{"/shows/a.bv", "/shows/b.bv"}));
    EXPECT_EQ(store.jsonValue("stageDisplay.panels"), Json::array({1, "two"}));

    store.setString("chaseEnabled", "yes");
    EXPECT_EQ(store.boolValue("chaseEnabled"), std::nullopt) << "a changed kind replaces the old one";
    store.remove("chaseEnabled");
    EXPECT_FALSE(store.contains("chaseEnabled"));
}

TEST_F(SettingsStoreTest, ChangesArePersistedAndReloaded)
{
    // Stays active for writing and reading alike. With a decimal comma in the file, -18.25 would
    // become -18,25, which is not a JSON number.
    const CommaLocale comma;
    {
        SettingsStore store(file()); // the folder does not exist yet
        store.setBool("helplineEnabled", false);
        store.setInt64("big", INT64_MIN);
        store.setDouble("ltcLevelDb", -18.25);
        store.setString("linkPIN", "0042");
        store.setString("name", "Bühne “A”");
        store.setStringList("keys", {"a", ""});
        store.setJson("cueSheet", Json{{"order", "time"}, {"midi", true}});
        store.setInt64("removed", 1);
        store.remove("removed");
        // No value here means that the last write succeeded.
        EXPECT_EQ(store.lastWriteError(), std::nullopt);
    }
    const std::string text = readText(file());
    EXPECT_NE(text.find("-18.25"), std::string::npos) << text;
    // "helplineEnabled" was set before "big", so finding "big" first shows that the order of the
    // calls does not decide the order in the file.
    EXPECT_LT(text.find("\"big\""), text.find("\"helplineEnabled\"")) << "keys are sorted";
    // Only settings.json itself may remain: a temporary left behind by a write would make the
    // count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);

    const SettingsStore reloaded(file());
    EXPECT_EQ(reloaded.boolValue("helplineEnabled"), false);
    EXPECT_EQ(reloaded.int64Value("big"), INT64_MIN);
    EXPECT_EQ(reloaded.doubleValue("ltcLevelDb"), -18.25);
    EXPECT_EQ(reloaded.stringValue("linkPIN"), "0042");
    EXPECT_EQ(reloaded.stringValue("name"), "Bühne “A”");
    // The empty text at the end of the list must survive and not be dropped.
    EXPECT_EQ(reloaded.stringListValue("keys"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(reloaded.jsonValue("cueSheet"), (Json{{"order", "time"}, {"midi", true}}));
    EXPECT_FALSE(reloaded.contains("removed"));
}

TEST_F(SettingsStoreTest, WhatCannotBeReadIsKeptAsideToldOnceAndReplaced)
{
    // Each case puts in place of the settings file something a start must survive: it reads as
    // empty at once; what holds bytes is kept aside whole and told of once; the next change
    // writes a settings file that reads back.
    const auto text = [](std::string content) {
        // The content is captured by copy, because the function made here runs later, when the
        // argument of the outer lambda is gone.
        return [content](const fs::path& f) { std::ofstream(f, std::ios::binary) << content; };
    };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool keptAside;
        const char* reason = "";
    } cases[] = {
        {"empty", text(""), false},
        {"broken JSON", text("{\"helplineEnabled\": tru"), true},
        {"a list", text("[1, 2]"), true, "it does not hold named settings"},
        {"a text", text("\"text\""), true, "it does not hold named settings"},
        {"null", text("null"), true, "it does not hold named settings"},
        {"not UTF-8", text(std::string("\xff\xfe{}", 4)), true},
        {"nested 100,000 deep", text("{\"deep\": " + std::string(100000, '[') + std::string(100000, ']') + "}"), true},
        {"far too large",
         [](const fs::path& f) {
             // Starts as valid JSON and is then stretched with zero bytes to 17 MB, so it is over
             // the limit without that much text being written out.
             std::ofstream(f) << "{}";
             fs::resize_file(f, 17 * 1024 * 1024);
         },
         true, "it is larger than 16 MB"},
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, false},
        {"an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, false},
    };
    const fs::path folder = file().parent_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make(file());
        // symlink_status looks at the entry itself and does not follow a link. That keeps the
        // pipe, which would block, and the link to /dev/zero, which would never end, from being
        // read here.
        const std::string original = fs::is_regular_file(fs::symlink_status(file())) ? readText(file()) : "";

        SettingsStore store(file());
        // The broken and the deeply nested text contain these two keys, so finding either would
        // mean that part of a rejected file was taken over.
        EXPECT_FALSE(store.contains("deep"));
        EXPECT_FALSE(store.contains("helplineEnabled"));
        const auto told = store.takeUnreadableFile();
        // An assertion rather than an expectation, because the lines below look inside the value
        // when a copy is expected.
        ASSERT_EQ(told.has_value(), c.keptAside);
        // Taking the report clears it, so a second call has nothing to give.
        EXPECT_EQ(store.takeUnreadableFile(), std::nullopt) << "told once";
        if (c.keptAside) {
            ASSERT_TRUE(told->keptAs.has_value());
            EXPECT_EQ(told->keptAs->parent_path(), folder);
            EXPECT_TRUE(told->keptAs->filename().string().starts_with("settings-unreadable-"));
            EXPECT_EQ(told->keptAs->extension(), ".json");
            EXPECT_EQ(readText(*told->keptAs), original) << "kept whole";
            EXPECT_FALSE(told->reason.empty());
            // Cases without a stated reason carry an empty text, which find locates at position 0
            // in any string, so for them only the check that a reason exists counts.
            EXPECT_NE(told->reason.find(c.reason), std::string::npos) << told->reason;
        }
        if (std::string_view(c.what) == "a folder")
            continue; // never replaced: see AFailedWriteKeepsTheValueAndTellsWhy
        // The pipe and the link must give way to a regular file here. A write that went through
        // the link would end up in the device instead.
        EXPECT_TRUE(store.setBool("welcomeShown", true));
        EXPECT_EQ(store.lastWriteError(), std::nullopt);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
        // Pins the exact layout: two spaces of indent, a final newline, and nothing from the old
        // content beside the new key.
        EXPECT_EQ(readText(file()), "{\n  \"welcomeShown\": true\n}\n");
        if (c.keptAside) {
            EXPECT_EQ(readText(*told->keptAs), original) << "the change leaves the kept copy alone";
        }
        // The settings file alone, or together with the kept copy. Any temporary would raise the
        // count.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.keptAside ? 2 : 1);
        EXPECT_EQ(SettingsStore(file()).takeUnreadableFile(), std::nullopt) << "the new file reads";
    }
}

TEST_F(SettingsStoreTest, NeverWritesWhatItCouldNotReadBack)
{
    SettingsStore store(file());
    store.setString("notes", "short");
    const std::string saved = readText(file());
    Json deep = 1;
    // Each round wraps the value in one more list, which gives 300 levels. Moving it avoids
    // copying the whole nest each time.
    for (int level = 0; level < 300; ++level)
        deep = Json::array({std::move(deep)});
    // The first case passes the limit with one value. The second does it only in sum: nine texts
    // of 2 MB make 18 MB, though each alone would fit. The third is small but nested too deeply.
    const struct {
        const char* key;
        std::function<bool()> change;
        const char* reason;
    } refused[] = {
        {"notes", [&] { return store.setString("notes", std::string(17 * 1024 * 1024, 'x')); }, "larger than 16 MB"},
        {"recentShowURLs",
         [&] { return store.setStringList("recentShowURLs", std::vector<std::string>(9, std::string(2 << 20, 'y'))); },
         "larger than 16 MB"},
        {"deep", [&] { return store.setJson("deep", deep); }, "deep"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(c.change());
        ASSERT_TRUE(store.lastWriteError().has_value());
        // The message has to name the key as well as the reason, so that a user can tell which
        // setting was refused.
        EXPECT_NE(store.lastWriteError()->find(c.key), std::string::npos) << *store.lastWriteError();
        EXPECT_NE(store.lastWriteError()->find(c.reason), std::string::npos) << *store.lastWriteError();
        // Compared after each refusal, so a write that truncated the file before failing would
        // show.
        EXPECT_EQ(readText(file()), saved) << "the file stays as it was";
    }
    EXPECT_EQ(store.stringValue("notes"), "short") << "a refused change keeps the value held";
    EXPECT_FALSE(store.contains("recentShowURLs"));
    EXPECT_FALSE(store.contains("deep"));

    // Up to the limit is written, and reads back.
    const std::string large(16 * 1024 * 1024 - 64, 'z');
    // The 64 bytes left free hold the key and the punctuation. In the layout checked above these
    // take 18 bytes, so the file ends 46 bytes below 16 MB.
    EXPECT_TRUE(store.setString("notes", large));
    EXPECT_EQ(store.lastWriteError(), std::nullopt);
    EXPECT_EQ(SettingsStore(file()).stringValue("notes"), large);

    SettingsStore inMemory;
    // The size limit applies to a store without a file too, so a setter answers alike in both
    // kinds.
    EXPECT_FALSE(inMemory.setString("notes", std::string(17 * 1024 * 1024, 'x')));
}

TEST_F(SettingsStoreTest, TheFileIsTheOwnersAloneAndAnOpenOneIsClosedAtStart)
{
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        // Keeps the permission bits with the set-id and sticky bits and drops the file type. The
        // sticky bit is needed for the 01777 check below.
        return info.st_mode & 07777;
    };
    const fs::path folder = file().parent_path();
    // With this mask, files and folders created with the usual modes would get 0644 and 0755, so
    // the strict modes below must come from the store. The mask belongs to the whole process and
    // is put back further down.
    const mode_t previous = umask(022);
    {
        SettingsStore store(file()); // neither folder nor file exists yet
        store.setString("linkPIN", "0042");
    }
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_EQ(mode(folder), 0700u);

    // As an earlier version left them.
    ASSERT_EQ(chmod(file().c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    SettingsStore store(file());
    // Checked before any setter runs, so it is the constructor that tightens an existing file and
    // folder.
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(store.stringValue("linkPIN"), "0042");
    store.setString("remotePIN", "1234");
    // The mode must also hold after a rewrite, which could otherwise bring in a file with default
    // permissions.
    EXPECT_EQ(mode(file()), 0600u);
    umask(previous);

    // A folder others share by design is left as it is.
    const fs::path shared = folder.parent_path() / "shared";
    fs::create_directory(shared);
    // Set with chmod because the mask would take bits away from a mode given at creation. 01777 is
    // the mode usual for /tmp: everyone may write, but only owners may delete.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    SettingsStore(shared / "settings.json").setBool("welcomeShown", true);
    EXPECT_EQ(mode(shared), 01777u);
    EXPECT_EQ(mode(shared / "settings.json"), 0600u);
}

TEST_F(SettingsStoreTest, AWriteKilledByTheFileSizeLimitLeavesNoTemporaryAtTheNextStart)
{
    const fs::path folder = file().parent_path();
    SettingsStore(file()).setString("oscHost", "stage.local");
    const std::string saved = readText(file());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ ends the process inside the write.
        std::signal(SIGXFSZ, SIG_DFL);
        // 64 bytes are far less than the 4096 characters written below, so the kernel raises the
        // signal in the middle of the write. Both limits are lowered only in the child.
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        SettingsStore store(file());
        store.setString("notes", std::string(4096, 'x'));
        // Reached only if the write was not killed, and then the check for SIGXFSZ fails. _exit
        // also keeps the child from running the fixture's cleanup, which would delete the folder
        // the parent still uses.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // The settings file and the unfinished temporary. Without the second there would be nothing
    // for the next start to clear away.
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "the killed write's temporary";

    // A temporary that a write in progress holds is kept.
    const fs::path busy = folder / ".settings.json.tmp-0123456789";
    std::ofstream(busy) << "{";
    const int busyFd = open(busy.c_str(), O_RDONLY);
    // An flock lock belongs to the open file description, so a store in this same process that
    // opens the file for itself still finds it locked.
    ASSERT_EQ(flock(busyFd, LOCK_EX), 0);

    // Constructing the store does the cleaning: the killed write's temporary goes, while the
    // locked one and the settings stay.
    const SettingsStore restarted(file());
    EXPECT_EQ(restarted.stringValue("oscHost"), "stage.local");
    EXPECT_EQ(readText(file()), saved);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".settings.json.tmp-0123456789", "settings.json"}));
    // Closing the descriptor also releases the lock, so it has to stay open until the names are
    // checked.
    close(busyFd);
}

TEST_F(SettingsStoreTest, AFailedWriteKeepsTheValueAndTellsWhy)
{
    fs::create_directories(file()); // a folder where the file should be
    SettingsStore store(file());
    store.setString("oscHost", "stage.local");
    // The value stays in memory although the disk write failed, so the program goes on with it. A
    // value refused for its size or depth, by contrast, is not taken over.
    EXPECT_EQ(store.stringValue("oscHost"), "stage.local");
    ASSERT_TRUE(store.lastWriteError().has_value());
    EXPECT_NE(store.lastWriteError()->find("Is a directory"), std::string::npos) << *store.lastWriteError();
}

TEST_F(SettingsStoreTest, AnUnchangedValueIsNotWrittenAndFailuresAreToldWhenTheyStartAndEnd)
{
    SettingsStore store(file());
    std::vector<std::optional<std::string>> told;
    store.setWriteFailureHandler([&told](const std::optional<std::string>& reason) { told.push_back(reason); });
    store.setString("autosaveOriginalPath", "/shows/Gig.bv");
    struct stat written {};
    ASSERT_EQ(::stat(file().c_str(), &written), 0);
    store.setString("autosaveOriginalPath", "/shows/Gig.bv");
    struct stat again {};
    ASSERT_EQ(::stat(file().c_str(), &again), 0);
    // A write puts a new file in the old one's place, so a changed inode would give away a
    // needless second write.
    EXPECT_EQ(again.st_ino, written.st_ino) << "the same value is not written again";

    // A folder where the file goes: every write fails, and is told once.
    fs::remove(file());
    fs::create_directories(file());
    // Three changes fail in a row, the removal among them, but the handler is called only for the
    // first.
    store.setBool("oscEnabled", true);
    store.setBool("oscEnabled", false);
    store.remove("oscEnabled");
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(told[0].has_value());
    EXPECT_NE(told[0]->find("Is a directory"), std::string::npos) << *told[0];

    // The folder is empty, so it can be removed, and the next change finds the path free again.
    fs::remove(file());
    store.setBool("oscEnabled", true);
    ASSERT_EQ(told.size(), 2u);
    // The handler gets no value when writing works again, so the caller can withdraw its warning.
    EXPECT_EQ(told[1], std::nullopt) << "a write that succeeds again is told";
    // The file holding this value was deleted above. It is back because a write puts out all
    // settings held, not just the changed one.
    EXPECT_EQ(SettingsStore(file()).stringValue("autosaveOriginalPath"), "/shows/Gig.bv");
}

TEST_F(SettingsStoreTest, NumbersThatAreNotFiniteAreRefused)
{
    SettingsStore store(file());
    store.setDouble("rate", 1.05);
    // JSON has no form for NaN or infinity, so such a number could not be read back from the file.
    EXPECT_FALSE(store.setDouble("rate", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.setDouble("rate", -std::numeric_limits<double>::infinity()));
    EXPECT_EQ(store.doubleValue("rate"), 1.05);
    // Read by a new store, so the refused numbers did not reach the disk either.
    EXPECT_EQ(SettingsStore(file()).doubleValue("rate"), 1.05);
}

TEST(SettingsStore, InMemoryStoresWriteNothing)
{
    SettingsStore store;
    store.setBool("welcomeShown", true);
    EXPECT_EQ(store.boolValue("welcomeShown"), true);
    EXPECT_EQ(store.file(), std::nullopt);
    // The shared settings have no file in the test program either, so tests that change them leave
    // nothing on disk.
    EXPECT_EQ(brevant::standardSettings().file(), std::nullopt);
}
