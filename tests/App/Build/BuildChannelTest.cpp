/*
 * Checks that the support and cache folders follow the exact channel text and that the compiled
 * build values are usable. The folder test sends the XDG variables to a temporary folder, swaps in
 * one channel at a time and compares both paths. The environment belongs to the whole process, so
 * it has to be put back when the test ends.
 */
#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Build/BuildChannel.h"
#include "App/Build/BuildInfo.h"

namespace brevant::testing {
namespace {

// Points the XDG folders at a temporary folder for one test.
struct XdgFolders {
    XdgFolders()
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            // The old value has to be read before the next line overwrites it, as the destructor
            // restores from this list.
            saved.emplace_back(name, qEnvironmentVariable(name));
            qputenv(name, QByteArray::fromStdString((folder.path() / name).string()));
        }
    }
    ~XdgFolders()
    {
        for (const auto& [name, value] : saved)
            qputenv(name, value.toUtf8());
    }
    AppTempFolder folder;
    std::vector<std::pair<const char*, QString>> saved;
};

TEST(BuildChannel, FoldersFollowTheExactChannel)
{
    XdgFolders xdg;
    struct Case {
        std::string channel;
        const char* folder;
    };
    // Of these texts only "beta" selects the beta folder; a capital, a leading space or a trailing
    // digit falls back to the release folder.
    for (const auto& c : std::vector<Case>{{"release", "Brevant"},
                                           {"beta", "Brevant Beta"},
                                           {"Beta", "Brevant"},
                                           {" beta", "Brevant"},
                                           {"beta2", "Brevant"},
                                           {"1", "Brevant"}}) {
        SCOPED_TRACE(c.channel);
        BuildInfo info = BuildInfo::compiled();
        info.channel = c.channel;
        ScopedBuildInfo scoped(info);
        EXPECT_EQ(BuildChannel::supportDirectory(), xdg.folder.path() / "XDG_DATA_HOME" / c.folder);
        EXPECT_EQ(BuildChannel::cachesDirectory(), xdg.folder.path() / "XDG_CACHE_HOME" / c.folder);
    }
    // Reading them never creates them.
    EXPECT_FALSE(std::filesystem::exists(xdg.folder.path() / "XDG_DATA_HOME"));
    EXPECT_FALSE(std::filesystem::exists(xdg.folder.path() / "XDG_CACHE_HOME"));
}

TEST(BuildChannel, CompiledValuesAreUsable)
{
    const auto info = BuildInfo::compiled();
    EXPECT_TRUE(info.channel == "release" || info.channel == "beta");
    EXPECT_FALSE(info.version.empty());
    // With position 0, rfind can match only at the very start, so a result of 0 means the address
    // begins with the prefix.
    EXPECT_EQ(info.demoAddress.rfind("https://", 0), 0u);
    EXPECT_EQ(info.feedAddress.rfind("https://", 0), 0u);
}

} // namespace
} // namespace brevant::testing
