// Where a show document's text goes wrong is told by its byte in the whole document, whether the
// cues are read apart (long documents, on several threads) or with the rest.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Models/Common/Json.h"
#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"

namespace brevant {
namespace {

std::optional<std::size_t> failingByte(const std::string& bytes, showdocument::Splitting splitting)
{
    try {
        showdocument::read(bytes, splitting);
    } catch (const json::SyntaxError& error) {
        return error.offset();
    }
    return std::nullopt;
}

TEST(ShowDocumentSyntax, TheFailingByteIsTheSameWhetherTheCuesAreReadApartOrNot)
{
    const std::string cue = R"({"id": "6F1B8F0E-6C55-4A43-9E11-2A3C4B5D6E7F", "name": "Walk In"})";
    struct Case {
        const char* where;
        std::string bytes;
        std::size_t byte;
    };
    const std::string before = "{\"name\": ";
    const std::string inCues = "{\"tracks\": [" + cue + ", ";
    const std::string afterCues = "{\"tracks\": [" + cue + ", " + cue + "], \"name\": ";
    const std::vector<Case> cases{
        {"before the cues", before + "oops, \"tracks\": [" + cue + "]}", before.size()},
        {"in a cue", inCues + "{\"name\": oops}]}", inCues.size() + 9},
        {"after the cues", afterCues + "oops}", afterCues.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.bytes.substr(c.byte, 4), "oops");
        EXPECT_EQ(failingByte(c.bytes, showdocument::Splitting::never), c.byte);
        EXPECT_EQ(failingByte(c.bytes, showdocument::Splitting::always), c.byte);
    }
}

} // namespace
} // namespace brevant
