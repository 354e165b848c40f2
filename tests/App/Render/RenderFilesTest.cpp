/*
 * Checks how rendered audio files are named, written and recognised. A name joins the cue, a
 * second text and the FNV-1a hash of a fingerprint, so equal input gives an equal name. The write
 * and the recognition test both take the list of render folders as an argument, and a target
 * outside that list is refused. The tests that touch the disk work in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "App/AppTestSupport.h"
#include "App/Render/RenderFiles.h"
#include "Support/CommaLocale.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;

std::string hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

bool validUtf8(const std::string& text)
{
    // QString decodes malformed bytes to U+FFFD, so a character cut in half comes back as
    // different bytes and the comparison fails.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString() == text;
}

TEST(RenderFiles, HashAndNamesAreFixedWhateverTheLocale)
{
    const CommaLocale comma;
    EXPECT_EQ(hex(renderfiles::fnv1a("abc")), "1a47e90b");
    EXPECT_EQ(hex(renderfiles::fnv1a("")), "811c9dc5");
    EXPECT_EQ(renderfiles::fileName("Song", "Guide", "abc"), "Song Guide 1a47e90b.caf");

    struct Case {
        std::string cue;
        std::string begins;
    };
    const Case cases[] = {
        {"A/B: C\\D", "A-B- C-D Click "},
        {std::string("Tab\tNul") + '\0' + "Bell\x07" + "Del\x7f", "Tab-Nul-Bell-Del- Click "},
        {"C1 \xC2\x85 here, é stays", "C1 - here, é stays Click "},
    };
    for (const auto& c : cases) {
        const std::string name = renderfiles::fileName(c.cue, "Click", "");
        EXPECT_EQ(name.rfind(c.begins, 0), 0u) << name;
        // An empty fingerprint hashes to 811c9dc5, the FNV-1a starting value, so the tail is
        // always 18 characters here: 6 for "Click ", 8 hex digits and 4 for ".caf".
        EXPECT_EQ(name.substr(name.size() - 18), "Click 811c9dc5.caf");
    }
}

TEST(RenderFiles, ALongNameIsCutAtACharacterBoundarySoTheWriterCanStillWrite)
{
    AppTempFolder folder;
    // Characters of 1, 2, 3 and 4 bytes, so that a cut made by byte count alone would split at
    // least one of them.
    for (const std::string& unit : {std::string("x"), std::string("é"), std::string("€"), std::string("😀")}) {
        std::string cue;
        while (cue.size() < 600)
            cue += unit;
        const std::string name = renderfiles::fileName(cue, "Guide", "fingerprint");
        // Sizes are in bytes. The name must leave 45 bytes free below the usual 255-byte limit of
        // file systems, and the lower bound catches a cut that drops too much.
        EXPECT_LE(name.size() + 45, 255u) << unit;
        EXPECT_GT(name.size(), 150u) << unit;
        EXPECT_TRUE(validUtf8(name)) << unit;
        const fs::path target = folder.path() / "Generated" / name;
        const std::vector<float> samples(480, 0.25f);
        EXPECT_TRUE(renderfiles::write(samples, 48000, target, {folder.path() / "Generated"})) << unit;
        EXPECT_TRUE(fs::is_regular_file(target)) << unit;
    }
}

TEST(RenderFiles, OnlyCafFilesDirectlyInARenderFolderCount)
{
    AppTempFolder folder;
    const fs::path generated = folder.path() / "support" / "Generated";
    fs::create_directories(generated / "sub");
    fs::create_directories(folder.path() / "elsewhere" / "Generated");
    fs::create_directory_symlink(generated, folder.path() / "alias");
    const std::vector<fs::path> folders{generated};
    struct Case {
        fs::path file;
        bool counts;
    };
    // A link to the listed folder counts like the folder itself. A subfolder, a path that climbs
    // out through ".." and a folder that merely shares the name "Generated" do not.
    const Case cases[] = {
        {generated / "x.caf", true},         {folder.path() / "alias" / "x.caf", true},
        {generated / "x.wav", false},        {generated / "sub" / "x.caf", false},
        {generated / ".." / "x.caf", false}, {folder.path() / "elsewhere" / "Generated" / "x.caf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderfiles::isRenderFile(c.file, folders), c.counts) << c.file;
    // A write elsewhere creates no folder.
    const fs::path stray = folder.path() / "made" / "Generated" / "x.caf";
    EXPECT_FALSE(renderfiles::write(std::vector<float>(10), 48000, stray, folders));
    EXPECT_FALSE(fs::exists(folder.path() / "made"));
}

} // namespace
} // namespace brevant::testing
