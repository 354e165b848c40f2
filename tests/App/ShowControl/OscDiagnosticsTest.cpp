// The OSC diagnostics log in a temporary support folder.
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/OscDiagnostics.h"

namespace brevant {
namespace {

std::vector<std::string> fileLines(const std::filesystem::path& file)
{
    // Binary mode keeps a stray carriage return visible in the line instead of letting the
    // platform translate it.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The stamp holds no space, so everything after the first one is the message, spaces included.
std::string messageOf(const std::string& line)
{
    return line.substr(line.find(' ') + 1);
}

TEST(OSCDiagnostics, WritesStampedLinesInOrderAndRotatesPastTheCap)
{
    testing::AppTempFolder folder;
    const auto support = folder.path() / "support";
    OSCDiagnostics log(support);
    const auto file = support / "Logs" / "osc.log";
    ASSERT_EQ(log.fileURL(), file);
    log.record("first");
    // The file is read through a separate stream, so each check flushes the log first.
    log.flush();
    auto lines = fileLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ first)"))) << lines[0];

    for (int i = 0; i < 200; ++i)
        log.record("line " + std::to_string(i));
    log.flush();
    lines = fileLines(file);
    ASSERT_EQ(lines.size(), 201u);
    // Index 0 still holds "first", so message i sits at i + 1.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(messageOf(lines[static_cast<std::size_t>(i) + 1]), "line " + std::to_string(i));

    // Exactly at the cap the file still grows; once larger, the next record rotates it.
    const std::string filler(OSCDiagnostics::sizeCap, 'x');
    // The temporary stream closes at the end of this statement, so the filler is on disk before
    // the next record. It has no newline, so "appended" continues the same line.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << filler;
    log.record("appended");
    log.flush();
    EXPECT_GT(std::filesystem::file_size(file), OSCDiagnostics::sizeCap);
    log.record("after rotation");
    log.flush();
    lines = fileLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(messageOf(lines[0]), "after rotation");
    auto previous = file;
    previous += ".1";
    // Taking the message off the new line leaves the stamp and its space, 21 bytes. With
    // "appended" and a newline, the rotated file is 30 bytes over the cap.
    EXPECT_EQ(std::filesystem::file_size(previous), OSCDiagnostics::sizeCap + lines[0].size()
                                                        - std::string("after rotation").size()
                                                        + std::string("appended").size() + 1);

    // A second rotation replaces the earlier previous log.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << filler << "\n";
    log.record("third");
    log.flush();
    // Filler plus newline and nothing else: the earlier previous log was replaced, not extended.
    EXPECT_EQ(std::filesystem::file_size(previous), OSCDiagnostics::sizeCap + 1);
    EXPECT_EQ(fileLines(file).size(), 1u);
}

TEST(OSCDiagnostics, ARecordIsAlwaysOneLine)
{
    testing::AppTempFolder folder;
    OSCDiagnostics log(folder.path());
    // Addresses come from the network and from show files: no record may forge a line.
    log.record("trigger /cue\n2025-01-01T00:00:00Z listener ready on port 1\r\x01\x7f\xc2\x85\xe2\x80\xa8 failed");
    log.record("next");
    log.flush();
    const auto lines = fileLines(folder.path() / "Logs" / "osc.log");
    // The first record contains a complete stamped line of its own; a raw newline would make this
    // three.
    ASSERT_EQ(lines.size(), 2u);
    // The doubled backslashes stand for single ones in the file. Control bytes are written as hex,
    // while U+0085 and U+2028, also line breaks to some readers, are escaped by code point.
    EXPECT_EQ(messageOf(lines[0]),
              "trigger /cue\\n2025-01-01T00:00:00Z listener ready on port 1\\r\\x01\\x7F\\u0085\\u2028 failed");
    // The en dash shares its first two UTF-8 bytes with U+2028, so escaping must look at the whole
    // sequence.
    EXPECT_EQ(OSCDiagnostics::escaped("plain – text é"), "plain – text é");
}

TEST(OSCDiagnostics, AnUnusableFolderLosesTheLineQuietly)
{
    testing::AppTempFolder folder;
    std::ofstream(folder.path() / "blocked") << "a file where the folder should be";
    // A regular file has the folder's name, so the Logs folder cannot be created beneath it.
    OSCDiagnostics log(folder.path() / "blocked");
    std::vector<std::string> seen;
    log.observer = [&](const std::string& line) { seen.push_back(line); };
    log.record("lost");
    log.flush();
    // The observer still gets the record, and without a stamp, although nothing could be written.
    EXPECT_EQ(seen, std::vector<std::string>{"lost"});
}

} // namespace
} // namespace brevant
