// What the operator reads when a file does not open as a show: the file and its folder, that it is
// not a show or is damaged, and where its text goes wrong, in words, never the parser's own text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "App/Files/ShowFileProblem.h"
#include "Models/Common/Json.h"
#include "Models/Show/Show.h"

namespace brevant {
namespace {

// What opening `bytes` as a show tells the operator.
std::string problemOpening(const std::string& bytes)
{
    try {
        readShowDocument(bytes);
    } catch (const std::exception& failure) {
        return showFileProblem("/srv/shows/Broken.bv", bytes, failure);
    }
    return "opened";
}

TEST(ShowFileProblem, SaysWhichFileWhatIsWrongAndWhere)
{
    const std::string notAShow =
        "\u201CBroken.bv\u201D (in /srv/shows) is not a Brevant show, or the file is damaged: ";
    struct Case {
        const char* what;
        std::string bytes;
        std::string told;
    };
    const std::vector<Case> cases{
        {"not JSON at all", "kaboom", notAShow + "its text goes wrong at line 1, column 1."},
        {"a bad value inside", "{\n  \"name\": \"Gig\",\n  \"tracks\": [k]\n}",
         notAShow + "its text goes wrong at line 3, column 14."},
        // Columns count characters: "é" and "☕" are one each.
        {"after other scripts", "{\"name\": \"Caf\u00e9 \u2615\" x}",
         notAShow + "its text goes wrong at line 1, column 19."},
        {"cut short", "{\n  \"name\": \"Gig\",",
         notAShow + "its text breaks off at line 2, column 17, before the show is complete."},
        {"empty", "", "\u201CBroken.bv\u201D (in /srv/shows) is empty: it holds no show."},
        {"only blank lines", " \n\r\n\t", "\u201CBroken.bv\u201D (in /srv/shows) is empty: it holds no show."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(problemOpening(c.bytes), c.told);
    }
}

TEST(ShowFileProblem, JsonOfAnotherKindIsNamedWithTheModelsReason)
{
    const std::string told = problemOpening("{\"tracks\": \"none\"}");
    EXPECT_TRUE(
        told.starts_with("\u201CBroken.bv\u201D (in /srv/shows) is not a Brevant show, or the file is damaged: "))
        << told;
    EXPECT_NE(told.find("tracks"), std::string::npos) << told;
    EXPECT_EQ(told.find("json.exception"), std::string::npos) << told;
}

TEST(ShowFileProblem, TheHomeFolderIsWrittenAsATilde)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const json::SyntaxError failure(0);
    EXPECT_EQ(showFileProblem(std::filesystem::path(home) / "Shows" / "Gig.bv", "x", failure),
              "\u201CGig.bv\u201D (in ~/Shows) is not a Brevant show, or the file is damaged: its text goes wrong at "
              "line 1, column 1.");
}

} // namespace
} // namespace brevant
