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
    bool operator==(const Kinds&) const = default;
};

Kinds readableKinds(const SettingsStore& store, const std::string& key)
{
    return Kinds{store.boolValue(key).has_value(), store.int64Value(key).has_value(),
                 store.doubleValue(key).has_value(), store.stringValue(key).has_value(),
                 store.stringListValue(key).has_value()};
}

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
        EXPECT_EQ(store.lastWriteError(), std::nullopt);
    }
    const std::string text = readText(file());
    EXPECT_NE(text.find("-18.25"), std::string::npos) << text;
    EXPECT_LT(text.find("\"big\""), text.find("\"helplineEnabled\"")) << "keys are sorted";
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);

    const SettingsStore reloaded(file());
    EXPECT_EQ(reloaded.boolValue("helplineEnabled"), false);
    EXPECT_EQ(reloaded.int64Value("big"), INT64_MIN);
    EXPECT_EQ(reloaded.doubleValue("ltcLevelDb"), -18.25);
    EXPECT_EQ(reloaded.stringValue("linkPIN"), "0042");
    EXPECT_EQ(reloaded.stringValue("name"), "Bühne “A”");
    EXPECT_EQ(reloaded.stringListValue("keys"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(reloaded.jsonValue("cueSheet"), (Json{{"order", "time"}, {"midi", true}}));
    EXPECT_FALSE(reloaded.contains("removed"));
}

TEST_F(SettingsStoreTest, ABadFileReadsAsEmptyAndIsReplacedOnTheNextChange)
{
    const std::string contents[] = {"", "{\"helplineEnabled\": tru", "[1, 2]", "\"text\"", "null",
                                    std::string("\xff\xfe{}", 4)};
    for (const std::string& content : contents) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << content;
        SettingsStore store(file());
        EXPECT_FALSE(store.contains("helplineEnabled")) << content;
        store.setBool("welcomeShown", true);
        EXPECT_EQ(SettingsStore(file()).boolValue("welcomeShown"), true) << content;
    }
    fs::remove(file());
    fs::create_directory(file());
    const SettingsStore folderInstead(file());
    EXPECT_FALSE(folderInstead.contains("welcomeShown"));
}

TEST_F(SettingsStoreTest, WhatIsNoSettingsFileReadsAsEmptyWithoutBlockingAndIsReplaced)
{
    // Each case makes `file()` something a start must survive: it reads as empty at once, and
    // the next change replaces it with a settings file that reads back.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"nested 100,000 deep",
         [](const fs::path& f) {
             std::ofstream(f) << "{\"deep\": " << std::string(100000, '[') << std::string(100000, ']') << "}";
         }},
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
        {"an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"far too large", [](const fs::path& f) {
             std::ofstream(f) << "{}";
             fs::resize_file(f, 17 * 1024 * 1024);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        c.make(file());
        SettingsStore store(file());
        EXPECT_FALSE(store.contains("deep"));
        store.setBool("welcomeShown", true);
        EXPECT_EQ(store.lastWriteError(), std::nullopt);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
        EXPECT_EQ(readText(file()), "{\n  \"welcomeShown\": true\n}\n");
    }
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
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        SettingsStore store(file());
        store.setString("notes", std::string(4096, 'x'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "the killed write's temporary";

    // A temporary that a write in progress holds is kept.
    const fs::path busy = folder / ".settings.json.tmp-0123456789";
    std::ofstream(busy) << "{";
    const int busyFd = open(busy.c_str(), O_RDONLY);
    ASSERT_EQ(flock(busyFd, LOCK_EX), 0);

    const SettingsStore restarted(file());
    EXPECT_EQ(restarted.stringValue("oscHost"), "stage.local");
    EXPECT_EQ(readText(file()), saved);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".settings.json.tmp-0123456789", "settings.json"}));
    close(busyFd);
}

TEST_F(SettingsStoreTest, AFailedWriteKeepsTheValueAndTellsWhy)
{
    fs::create_directories(file()); // a folder where the file should be
    SettingsStore store(file());
    store.setString("oscHost", "stage.local");
    EXPECT_EQ(store.stringValue("oscHost"), "stage.local");
    ASSERT_TRUE(store.lastWriteError().has_value());
    EXPECT_NE(store.lastWriteError()->find("Is a directory"), std::string::npos) << *store.lastWriteError();
}

TEST_F(SettingsStoreTest, NumbersThatAreNotFiniteAreRefused)
{
    SettingsStore store(file());
    store.setDouble("rate", 1.05);
    EXPECT_FALSE(store.setDouble("rate", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.setDouble("rate", -std::numeric_limits<double>::infinity()));
    EXPECT_EQ(store.doubleValue("rate"), 1.05);
    EXPECT_EQ(SettingsStore(file()).doubleValue("rate"), 1.05);
}

TEST(SettingsStore, InMemoryStoresWriteNothing)
{
    SettingsStore store;
    store.setBool("welcomeShown", true);
    EXPECT_EQ(store.boolValue("welcomeShown"), true);
    EXPECT_EQ(store.file(), std::nullopt);
    EXPECT_EQ(brevant::standardSettings().file(), std::nullopt);
}
