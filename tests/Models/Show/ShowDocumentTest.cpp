/*
 * Compares reading and writing under Splitting::always with Splitting::never, on generated shows,
 * on oddly built documents and on failing cues. The cutting rests on findTrackSpans, which gives
 * half-open byte ranges for the root's cue array and its elements, or nothing when the structure
 * is unclear. Failures are compared as well as results, so a change to one path must keep which
 * documents it refuses.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"

// A long show's text is split at its cues for reading and writing; the result must be the
// same as in one piece.
namespace brevant {
namespace {

using showdocument::Splitting;

Show showOf(std::size_t cues)
{
    Show show;
    show.ensureLaneCount(2);
    for (std::size_t i = 0; i < cues; ++i) {
        Track track;
        // The quotes and the newline must be escaped in JSON, so escaping is compared on both
        // paths too.
        track.name = "Cue \"" + std::to_string(i) + "\"\n";
        track.lanes.resize(2);
        track.lanes[0].url = FileUrl::fromPath("/media/" + std::to_string(i) + ".wav");
        Section section;
        section.name = "Verse";
        track.sections.push_back(section);
        show.tracks.push_back(track);
    }
    show.normalizeLanes();
    return show;
}

TEST(ShowDocumentSplitTest, SplitWritingGivesTheSameBytes)
{
    // 0 and 1 cues need no separator between elements, 2 need the first one, and 40 give a longer
    // array to divide.
    for (const std::size_t cues : {0u, 1u, 2u, 40u}) {
        const Show show = showOf(cues);
        const std::string whole = showdocument::write(show, Splitting::never);
        EXPECT_EQ(showdocument::write(show, Splitting::always), whole) << cues;
        EXPECT_EQ(writeShowDocument(show), whole) << cues;
    }
}

TEST(ShowDocumentSplitTest, ACueThatCannotBeWrittenFailsEitherWay)
{
    Show show = showOf(40);
    // JSON has no form for infinity. Cue 33 lies well inside the array, so its error has to come
    // out of the split work.
    show.tracks.update(33, [](Track& t) { t.volume = std::numeric_limits<double>::infinity(); });
    EXPECT_THROW(showdocument::write(show, Splitting::always), json::EncodeError);
    EXPECT_THROW(showdocument::write(show, Splitting::never), json::EncodeError);
}

TEST(ShowDocumentSplitTest, SplitReadingGivesTheSameShow)
{
    const Show show = showOf(40);
    const std::string text = writeShowDocument(show);
    EXPECT_EQ(showdocument::read(text, Splitting::always), show);
    EXPECT_EQ(showdocument::read(text, Splitting::never), show);
}

TEST(ShowDocumentSplitTest, FindsTheCuesOfTheRootOnly)
{
    const std::string text = R"( {"a": {"tracks": [1]}, "tr\u0061cks" : [ {"x": "]"} , [], "}" ], "z": [] } )";
    const auto spans = showdocument::findTrackSpans(text);
    ASSERT_TRUE(spans.has_value());
    ASSERT_EQ(spans->elements.size(), 3u);
    EXPECT_EQ(text.substr(spans->elements[0].first, spans->elements[0].second - spans->elements[0].first),
              R"({"x": "]"})");
    EXPECT_EQ(text.substr(spans->elements[2].first, spans->elements[2].second - spans->elements[2].first), R"("}")");
    EXPECT_EQ(text[spans->arrayBegin], '[');
    EXPECT_EQ(text[spans->arrayEnd - 1], ']');
}

TEST(ShowDocumentSplitTest, UnclearStructureIsLeftToTheParser)
{
    // Covers a root that is no object, text after the root, a missing comma, mismatched brackets,
    // a value that is no array, a repeated key and an unfinished root.
    for (const char* text : {"[]", R"({"tracks": [{}] } x)", R"({"tracks": [{} {}]})", R"({"tracks": [{]})",
                             R"({"tracks": 5})", R"({"tracks": [], "tracks": 5})", R"({"tracks": [{}],)", "{"})
        EXPECT_FALSE(showdocument::findTrackSpans(text).has_value()) << text;
}

TEST(ShowDocumentSplitTest, BothWaysAgreeOnEdgeDocuments)
{
    const char* documents[] = {
        R"({"tracks": [{"name": "A"}], "tracks": [{"name": "B"}, {"name": "C"}]})",
        R"({"tracks": [{"name": "A"}, 7]})",
        R"({"tracks": [{"name": "A"}, {"name": 1}]})",
        R"({"tr\u0061cks": [{"name": "A"}]})",
        R"({"tracks": [{"name": "A\"]}"}]})",
        R"({"tracks": [{"lanes": [[[[]]]]}]})",
        "\xEF\xBB\xBF{\"tracks\": [{}]}",
    };
    // The names of the cues read, or none when the document fails.
    const auto names = [](const char* text, Splitting splitting) -> std::optional<std::vector<std::string>> {
        try {
            std::vector<std::string> out;
            for (const Track& track : showdocument::read(text, splitting).tracks)
                out.push_back(track.name);
            return out;
        } catch (const json::DecodeError&) {
            return std::nullopt;
        }
    };
    // Which of these documents fail is not stated here; both paths only have to agree, on the
    // names or on failing.
    for (const char* text : documents)
        EXPECT_EQ(names(text, Splitting::never), names(text, Splitting::always)) << text;
}

TEST(ShowDocumentSplitTest, ErrorOfTheFirstBadCueIsReported)
{
    std::string text = R"({"tracks": [)";
    // Cues 20 and 50 are both bad, in name and in volume. The error of the earlier one must be
    // reported, even if a later piece of the split fails first.
    for (int i = 0; i < 64; ++i)
        text += (i ? "," : "") + std::string(i == 20 ? R"({"name": 20})" : (i == 50 ? R"({"volume": "x"})" : "{}"));
    text += "]}";
    try {
        showdocument::read(text, Splitting::always);
        FAIL();
    } catch (const json::DecodeError& error) {
        EXPECT_NE(std::string(error.what()).find("name"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace brevant
