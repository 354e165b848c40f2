/*
 * Points each XDG variable at a path that does not exist, then checks that the matching function
 * returns that path and creates no folder.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include "Platform/Core/StandardFolders.h"

namespace fs = std::filesystem;

TEST(StandardFolders, FollowTheXdgVariablesAndCreateNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path root = temp.path().toStdString();
    struct Case {
        const char* variable;
        fs::path (*folder)();
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", brevant::applicationSupportBase},
        {"XDG_CACHE_HOME", brevant::cachesBase},
        {"XDG_CONFIG_HOME", brevant::settingsBase},
    };
    for (const Case& c : cases) {
        const char* old = std::getenv(c.variable);
        // Copied, because setenv may invalidate the pointer getenv returned.
        const std::string previous = old ? old : "";
        const fs::path expected = root / c.variable;
        setenv(c.variable, expected.c_str(), 1);
        EXPECT_EQ(c.folder(), expected) << c.variable;
        EXPECT_FALSE(fs::exists(expected)) << c.variable;
        // A variable that was unset is unset again, not left empty, so later tests see the
        // environment unchanged.
        if (old)
            setenv(c.variable, previous.c_str(), 1);
        else
            unsetenv(c.variable);
    }
}
