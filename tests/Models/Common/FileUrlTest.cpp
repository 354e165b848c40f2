/*
 * Checks how FileUrl reads text into an absolute path, writes it back and splits off name parts,
 * and which stored relative paths safeRelativePath lets through. FileUrl::parse gives an empty
 * optional for refused text, while fromPath takes a plain path whose toString form parse has to
 * read back. The paths are literals and need not exist on disk.
 */
#include <gtest/gtest.h>

#include "Models/Common/FileUrl.h"

using namespace brevant;

TEST(FileUrl, ReadsFileUrlsAndAbsolutePaths)
{
    struct Case {
        const char* text;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///Users/me/My%20Song.wav", "/Users/me/My Song.wav"},
        {"file://localhost/a/b.wav", "/a/b.wav"},
        {"FILE:///a", "/a"},
        {"file:/a/b", "/a/b"},
        {"/plain/path.wav", "/plain/path.wav"},
        {"file:///caf%C3%A9.wav", "/caf\u00E9.wav"},
        {"file:///a.wav?x=1#frag", "/a.wav"},
        {"http://example.com/a.wav", std::nullopt},
        {"file://otherhost/a.wav", std::nullopt},
        {"relative/a.wav", std::nullopt},
        {"", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%00b", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = FileUrl::parse(c.text);
        // A refusal and a wrong path fail through the same comparison.
        EXPECT_EQ(url ? std::optional<std::string>(url->path()) : std::nullopt, c.path) << c.text;
    }
}

TEST(FileUrl, WritesPercentEncodedAndRoundTrips)
{
    const FileUrl url = FileUrl::fromPath("/Shows/Rock & Roll/100% #1?.wav");
    // An unescaped # or ? would be cut off at reading, as the "?x=1#frag" case above shows, so
    // "100% #1?" becomes "100%25%20%231%3F".
    EXPECT_EQ(url.toString(), "file:///Shows/Rock%20&%20Roll/100%25%20%231%3F.wav");
    EXPECT_EQ(FileUrl::parse(url.toString()), url);
    const FileUrl accented = FileUrl::fromPath("/M\u00FCsik/\u00E9t\u00E9.wav");
    EXPECT_EQ(FileUrl::parse(accented.toString()), accented);
}

TEST(FileUrl, NameParts)
{
    EXPECT_EQ(FileUrl::fromPath("/a/Song.final.wav").baseName(), "Song.final");
    EXPECT_EQ(FileUrl::fromPath("/a/Song.final.wav").lastPathComponent(), "Song.final.wav");
    EXPECT_EQ(FileUrl::fromPath("/a/.hidden").baseName(), ".hidden");
    EXPECT_EQ(FileUrl::fromPath("/a/folder/").lastPathComponent(), "folder");
    EXPECT_EQ(FileUrl::fromPath("/a/noext").baseName(), "noext");
}

TEST(FileUrl, SafeRelativePaths)
{
    EXPECT_EQ(safeRelativePath("Media/a.wav"), "Media/a.wav");
    EXPECT_EQ(safeRelativePath("Media/../../x"), std::nullopt);
    EXPECT_EQ(safeRelativePath("/abs"), std::nullopt);
    // The explicit length keeps the NUL and the b in the view; a plain literal would end at
    // "Media/a" and pass.
    EXPECT_EQ(safeRelativePath(std::string_view("Media/a\0b", 9)), std::nullopt);
    EXPECT_EQ(safeRelativePath("Media/a..b/c"), "Media/a..b/c");
}
