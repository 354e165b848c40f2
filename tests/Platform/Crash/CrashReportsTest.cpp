// The report pipeline over diagnostic JSON fixtures: text layout, naming, deduplication,
// pruning, and damaged input.

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "Platform/Crash/CrashRecord.h"
#include "Platform/Crash/CrashReports.h"

using namespace brevant;
using nlohmann::json;

namespace {

// Follows a crash from the raw text record to the filed report. CrashRecord::parse reads the
// record, crashDiagnostic turns it into diagnostic JSON, and Report::fromDiagnostic with format
// turns that JSON into text, so the JSON is where the two halves meet. The helpers supply a fixed
// time and application name, which lets the tests compare literal text and file names. Filing and
// pruning run against temporary folders, while the record tests feed in cut and damaged input.
const auto crashTime = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); // 2023-11-14 22:13:20

// Builds the two-key object that the pipeline reads. Without a tree argument the call stacks are
// an empty object, which yields a report without threads.
json diagnostic(json meta, json tree = json::object())
{
    return {{"diagnosticMetaData", std::move(meta)}, {"callStackTree", std::move(tree)}};
}

std::string formatted(const json& d)
{
    return CrashReports::format(CrashReports::Report::fromDiagnostic(d, crashTime, "Brevant"));
}

// Directory order is unspecified, so the names are sorted before tests index or compare them. The
// iterator throws if the folder does not exist.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(CrashReportsFormat, WholeReportLayout)
{
    // A sub-frame becomes the next numbered line of the same thread, and a second entry in
    // callStacks becomes the next thread. Only the stack marked threadAttributed gets "(crashed)".
    const json tree = {
        {"callStacks",
         {{{"threadAttributed", true},
           {"callStackRootFrames",
            {{{"address", 0x1010},
              {"binaryName", "brevant"},
              {"binaryUUID", "ab12"},
              {"offsetIntoBinaryTextSegment", 16},
              {"subFrames",
               {{{"address", 0x5020}, {"binaryName", "libQt6Core.so.6"}, {"offsetIntoBinaryTextSegment", 32}}}}}}}},
          {{"callStackRootFrames",
            {{{"address", 0x1030},
              {"binaryName", "brevant"},
              {"binaryUUID", "ab12"},
              {"offsetIntoBinaryTextSegment", 48}}}}}}}};
    const json d =
        diagnostic({{"appVersion", "1.4"},
                    {"appBuildVersion", "140"},
                    {"osVersion", "Debian 12"},
                    {"platformArchitecture", "x86_64"},
                    {"deviceType", "ThinkPad"},
                    {"pid", 4711},
                    {"signal", 11},
                    {"terminationReason", "SEGV_MAPERR at 0x0"},
                    {"virtualMemoryRegionInfo", "0x0 is not in any mapped region"},
                    {"exceptionReason", {{"exceptionName", "std::out_of_range"}, {"composedMessage", "vector"}}}},
                   tree);
    // The second address of a frame is its image's load address, the frame address minus the
    // offset: 0x1010 - 16 = 0x1000 and 0x5020 - 32 = 0x5000. The brevant frames of both threads
    // share one image line. Names are padded to 24 characters, and the image without a UUID keeps
    // its two trailing spaces.
    const std::string expected = "Brevant crash report\n"
                                 "====================\n"
                                 "App:          Brevant 1.4 (build 140)\n"
                                 "OS:           Debian 12\n"
                                 "Architecture: x86_64\n"
                                 "Device:       ThinkPad\n"
                                 "Date:         2023-11-14 22:13:20 UTC\n"
                                 "Process ID:   4711\n"
                                 "\n"
                                 "Signal:       SIGSEGV (11)\n"
                                 "Termination:  SEGV_MAPERR at 0x0\n"
                                 "Memory:       0x0 is not in any mapped region\n"
                                 "C++ exception: std::out_of_range: vector\n"
                                 "\n"
                                 "Thread 0 (crashed):\n"
                                 "  0  brevant                  0x0000000000001010 0x0000000000001000 + 16\n"
                                 "  1  libQt6Core.so.6          0x0000000000005020 0x0000000000005000 + 32\n"
                                 "\n"
                                 "Thread 1:\n"
                                 "  0  brevant                  0x0000000000001030 0x0000000000001000 + 48\n"
                                 "\n"
                                 "Binary images:\n"
                                 "  0x0000000000001000  brevant  ab12\n"
                                 "  0x0000000000005000  libQt6Core.so.6  \n"
                                 "\n"
                                 "Crash diagnostic (JSON):\n"
                                 + d.dump() + "\n";
    // The JSON type stores object keys in sorted order, so dump() gives the same text here as in
    // the report, whatever order the fields were written in.
    EXPECT_EQ(formatted(d), expected);
}

TEST(CrashReportsFormat, OptionalLinesAndNames)
{
    // One metadata object with a text its report must contain and, unless null, one it must not
    // contain.
    struct Case {
        json meta;
        const char* present;
        const char* absent;
    };
    // Covers the line between "missing" and "empty". An exception code without a type prints
    // nothing, and an empty termination reason drops its line, yet an empty composed message still
    // leaves "E: ". Numbers without a known name print as SIG31 or EXC_UNKNOWN. Three newlines
    // before "Crash diagnostic" show that no detail line was printed.
    const Case cases[] = {
        {{{"signal", 11}}, "\nSignal:       SIGSEGV (11)\n", "Exception:"},
        {{{"signal", 31}}, "\nSignal:       SIG31 (31)\n", nullptr},
        {{{"exceptionType", 14}, {"exceptionCode", 3}}, "\nException:    EXC_UNKNOWN (14), code 3\n", nullptr},
        {{{"exceptionType", 1}}, "\nException:    EXC_BAD_ACCESS (1)\n", ", code"},
        {{{"exceptionCode", 3}}, "\n\n\nCrash diagnostic", "Exception:"},
        {{{"terminationReason", ""}}, "\n\n\nCrash diagnostic", "Termination:"},
        {{{"exceptionReason", {{"exceptionName", "E"}, {"composedMessage", ""}}}}, "\nC++ exception: E: \n", nullptr},
        {{{"exceptionReason", {{"exceptionName", "E"}}}}, "\nC++ exception: E\n", nullptr},
        {json::object(), "\n\n\nCrash diagnostic", "Process ID:"},
    };
    for (const Case& c : cases) {
        const std::string text = formatted(diagnostic(c.meta));
        // On failure the metadata and the whole text are printed, as the loop gives no other hint
        // which case it was.
        EXPECT_NE(text.find(c.present), std::string::npos) << c.meta.dump() << "\n" << text;
        if (c.absent != nullptr) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << c.meta.dump();
        }
    }
}

TEST(CrashReportsFormat, FramesAndImagesFromTheTree)
{
    // Longer than the 24-character name column, to show that names are not cut.
    const std::string longName(30, 'n');
    struct Case {
        json tree;
        std::vector<std::string> frameNames; // of thread 0; empty list with noThreads for a bad tree
        // Number of distinct images after merging, which can be lower than the number of frames.
        std::size_t images;
        bool noThreads = false;
    };
    // Root frames are all kept, while below them a single path is followed. In the first case the
    // root frame is dropped for want of an address, but its sub-frame still counts. In the second,
    // addresses 1 and 2 with no offset give different load addresses and still one image, so name
    // and UUID decide what is the same image.
    const Case cases[] = {
        // A frame without an address is left out; one without a name prints "???".
        {{{"callStacks", {{{"callStackRootFrames", {{{"binaryName", "a"}, {"subFrames", {{{"address", 2}}}}}}}}}}},
         {"???"},
         1},
        // Empty UUIDs with the same name list one image.
        {{{"callStacks",
           {{{"callStackRootFrames",
              {{{"address", 1}, {"binaryName", "x"}}, {{"address", 2}, {"binaryName", "x"}}}}}}}},
         {"x", "x"},
         1},
        // Only the first sub-frame of each level is followed.
        {{{"callStacks",
           {{{"callStackRootFrames",
              {{{"address", 1},
                {"binaryName", "a"},
                {"subFrames",
                 {{{"address", 2}, {"binaryName", "b"}},
                  {{"address", 3},
                   {"binaryName", "c"},
                   {"subFrames", {{{"address", 4}, {"binaryName", "d"}}}}}}}}}}}}}},
         {"a", "b"},
         2},
        {{{"callStacks", {{{"callStackRootFrames", {{{"address", 1}, {"binaryName", longName}}}}}}}}, {longName}, 1},
        {{{"callStacks", "no"}}, {}, 0, true},
        {json::array(), {}, 0, true},
        {{{"callStacks", {1}}}, {}, 0, true},
    };
    for (const Case& c : cases) {
        // Takes the tree as text, so parsing it is part of what is tested.
        const auto threads = CrashReports::threads(c.tree.dump());
        if (c.noThreads) {
            EXPECT_TRUE(threads.empty()) << c.tree.dump();
            // An unusable tree costs only the thread section; the raw JSON must still reach the
            // report.
            const std::string text = formatted(diagnostic(json::object(), c.tree));
            EXPECT_EQ(text.find("Thread 0"), std::string::npos);
            EXPECT_NE(text.find("Crash diagnostic (JSON):\n{"), std::string::npos);
            continue;
        }
        // Must stop the test on failure, because threads[0] is read next.
        ASSERT_EQ(threads.size(), 1u) << c.tree.dump();
        std::vector<std::string> names;
        for (const auto& frame : threads[0].frames)
            names.push_back(frame.binaryName);
        EXPECT_EQ(names, c.frameNames) << c.tree.dump();
        EXPECT_EQ(CrashReports::binaryImages(threads).size(), c.images) << c.tree.dump();
    }
    // The long name is printed whole, pushing the columns right.
    const std::string text = formatted(diagnostic(json::object(), cases[3].tree));
    // A missing offset counts as 0, so the load address equals the frame address. The text comes
    // from cases[3], so a case inserted before the long-name entry would shift that index.
    EXPECT_NE(text.find("  0  " + longName + " 0x0000000000000001 0x0000000000000001 + 0\n"), std::string::npos)
        << text;
}

TEST(CrashReportsFiling, SameDiagnosticOnceAndPruneToFifty)
{
    QTemporaryDir dir;
    // A subfolder that does not exist yet, so the first check can tell whether filing created it.
    const std::filesystem::path folder = dir.path().toStdString() + "/CrashReports";
    const json d = diagnostic({{"signal", 11}});

    // A batch without crash diagnostics creates nothing.
    EXPECT_EQ(CrashReports::file(folder, {{crashTime, {}}}, "Brevant"), std::vector<bool>{true});
    EXPECT_FALSE(std::filesystem::exists(folder));

    // The same diagnostic at the same time, twice in a batch and again later: one file.
    CrashReports::file(folder, {{crashTime, {d}}, {crashTime, {d}}}, "Brevant");
    CrashReports::file(folder, {{crashTime, {d}}}, "Brevant");
    ASSERT_EQ(namesIn(folder).size(), 1u);
    // The file name depends on the diagnostic and its time alone, which is why a repeat lands on
    // the same file instead of adding one.
    EXPECT_EQ(namesIn(folder)[0],
              CrashReports::fileName(CrashReports::Report::fromDiagnostic(d, crashTime, "Brevant")));
    // Another time gives a second file.
    CrashReports::file(folder, {{crashTime + std::chrono::seconds(1), {d}}}, "Brevant");
    EXPECT_EQ(namesIn(folder).size(), 2u);

    // 50 reports and a foreign file; one more report removes the oldest only.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 50; ++i) {
        char name[64];
        // The seconds run from 00 to 49, so sorting by name is sorting by age: i = 0 gives
        // "00-00-00Z 00000000", the oldest, and i = 49 gives "00-00-49Z 00000009", the newest of
        // these.
        std::snprintf(name, sizeof name, "Crash 2020-01-01 00-00-%02dZ 0000000%d.txt", i, i % 10);
        std::ofstream(folder / name) << "old";
    }
    std::ofstream(folder / "notes.txt") << "mine";
    CrashReports::file(folder, {{crashTime, {d}}}, "Brevant");
    const auto names = namesIn(folder);
    // 50 old reports and the new one make 51, pruning takes that back to 50, and notes.txt, which
    // is not counted as a report, brings the folder to 51 names.
    EXPECT_EQ(names.size(), 51u);
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Crash 2020-01-01 00-00-00Z 00000000.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Crash 2020-01-01 00-00-01Z 00000001.txt"));

    EXPECT_EQ(CrashReports::reportURLs(folder).size(), 50u);
    // The list runs from newest to oldest, so the report just filed comes first.
    EXPECT_EQ(CrashReports::reportURLs(folder).front().filename().string().substr(0, 10), "Crash 2023");
    // A folder that does not exist is an empty list, not an error.
    EXPECT_TRUE(CrashReports::reportURLs(folder / "missing").empty());
}

TEST(CrashReportsFiling, PruneNames)
{
    const std::vector<std::string> names = {"Crash b.txt", "Crash a.txt", "x.txt", "Crash c.log", "Crash c.txt"};
    // Only names of the form "Crash *.txt" count, three of the five here. Keeping two drops the
    // one that sorts first, whatever the input order.
    EXPECT_EQ(CrashReports::namesToPrune(names, 2), std::vector<std::string>{"Crash a.txt"});
    EXPECT_TRUE(CrashReports::namesToPrune(names, 3).empty());
    // A negative limit acts like zero: the three reports go and the two other names stay.
    EXPECT_EQ(CrashReports::namesToPrune(names, -1).size(), 3u);
}

TEST(CrashReportsMail, SubjectBodyAndNoReportsText)
{
    // The prefix "Crash " and the ".txt" ending are stripped, and an application name with a space
    // is used whole.
    EXPECT_EQ(CrashReports::mailSubject("Crash 2023-11-14 22-13-20Z 0a1b2c3d.txt", "Brevant Beta"),
              "Brevant Beta crash report 2023-11-14 22-13-20Z 0a1b2c3d");
    EXPECT_EQ(CrashReports::mailBody("Brevant"),
              "Hi,\n\nBrevant quit unexpectedly. The crash report is attached.\n\nWhat I was doing at the time:\n");
    EXPECT_EQ(CrashReports::noReportsText("Brevant"),
              "Brevant has no crash reports on this computer. A report is written at the launch after a crash.");
}

TEST(CrashRecordReading, DamagedRecordsGiveWhatWasRead)
{
    // The backslash and "n" in exception-what are two characters in the record, which the parser
    // turns into a line break. The third frame is not a hexadecimal number. The maps line gives
    // the executable's address range, file offset and path.
    const std::string whole =
        "brevant crash record 1\napp: Brevant\nversion: 2.0\nbuild: 200\nos: Debian\nkernel: Linux 6.1\n"
        "architecture: x86_64\ndevice: Box\npid: 77\nstart: 1\n"
        "exception-what: line one\\nline two\n"
        "crash\nsignal: 7\ncode: 2\naddress: 0x0000000000001234\ntime: 1700000000\n"
        "frame: 0x0000000000401010\nframe: 0x0000000000401020\nframe: 0x00000000zz\n"
        "maps\n00400000-00402000 r-xp 00000000 08:01 42 /opt/brevant/bin/brevant\nend\n";
    // Supplies the build id for a path, so the test needs no real binary at that place.
    const auto idOf = [](const std::string& path) {
        return path == "/opt/brevant/bin/brevant" ? std::string("feed") : std::string();
    };

    const CrashRecord record = CrashRecord::parse(whole);
    ASSERT_TRUE(record.crashed);
    EXPECT_EQ(record.frames.size(), 2u) << "a damaged frame line is skipped";
    EXPECT_EQ(record.exceptionWhat, "line one\nline two");
    const json d = crashDiagnostic(record, idOf);
    // Signal 7 with code 2 is named BUS_ADRERR, and the address loses its leading zeros.
    EXPECT_EQ(d["diagnosticMetaData"]["terminationReason"], "BUS_ADRERR at 0x1234");
    EXPECT_EQ(d["diagnosticMetaData"]["osVersion"], "Debian, Linux 6.1");
    // 0x1234 lies below the only mapping, which starts at 0x400000.
    EXPECT_EQ(d["diagnosticMetaData"]["virtualMemoryRegionInfo"], "0x1234 is not in any mapped region");
    const auto threads = CrashReports::threads(d["callStackTree"].dump());
    ASSERT_EQ(threads.size(), 1u);
    ASSERT_EQ(threads[0].frames.size(), 2u);
    // The mapping starts at 0x400000 with file offset 0, so 0x401010 becomes offset 0x1010. The
    // binary's name is the last part of its path.
    EXPECT_EQ(threads[0].frames[0], (CrashReports::Frame{"brevant", "feed", 0x401010, 0x1010}));

    // Every cut of the record reads without failing; past the crash line it still says so.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const CrashRecord part = CrashRecord::parse(std::string_view(whole).substr(0, cut));
        const json partial = crashDiagnostic(part, idOf);
        EXPECT_FALSE(CrashReports::format(CrashReports::Report::fromDiagnostic(partial, crashTime, "Brevant")).empty());
        // The added 5 is the length of "crash" without its newline: a record cut right after the
        // word already counts as crashed. The search skips the header, where "crash" is followed
        // by a space.
        EXPECT_EQ(part.crashed, cut >= whole.find("crash\n") + 5);
    }
    // Bytes that are not text at all.
    const CrashRecord junk = CrashRecord::parse(std::string("crash\nsignal: \xff\xfe\nframe: 0x1\n\0\0", 29));
    // A signal that is not a number stays unset and leaves the crash flag alone. The length of 29
    // passed above is needed because a string built from the bare literal would end at the first
    // NUL.
    EXPECT_TRUE(junk.crashed);
    EXPECT_FALSE(junk.signal.has_value());
}

TEST(CrashRecordReading, TerminationReasons)
{
    struct Case {
        std::int64_t signal, code;
        std::uint64_t address;
        // Set when another process sent the signal. The text then names that process and leaves
        // out the address.
        std::optional<std::int64_t> sender;
        const char* text;
    };
    // The same signal 11 gives three kinds of text: a named code, the sender's pid, or the plain
    // number for a code without a name, as in "si_code 99 at 0x1".
    const Case cases[] = {
        {11, 1, 0, {}, "SEGV_MAPERR at 0x0"},   {11, 2, 0xdead, {}, "SEGV_ACCERR at 0xdead"},
        {8, 1, 0x10, {}, "FPE_INTDIV at 0x10"}, {11, 0, 0, 4711, "sent by pid 4711"},
        {6, -6, 0, 12, "sent by pid 12"},       {11, 99, 0x1, {}, "si_code 99 at 0x1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminationReason(c.signal, c.code, c.address, c.sender), c.text);
}
