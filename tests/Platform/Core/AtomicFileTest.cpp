/*
 * Checks that a file is replaced as a whole or not at all. Each test writes through
 * writeFileAtomically, then reads the target back and lists its folder, since a temporary file
 * left behind is as much a failure as changed bytes. The failures are real ones from the system: a
 * folder as target, a missing folder, a folder without write permission and a write cut short by a
 * size limit.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/FileError.h"
#include "Support/OrdinaryUser.h"

namespace fs = std::filesystem;
using brevant::writeFileAtomically;

namespace {

// Gives "" for a missing file as well as for an empty one, so only the folder listing tells the
// two apart.
std::string readAll(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The system lists a folder in no fixed order; sorted names can be compared with a literal.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path folder = temp.path().toStdString();
    const fs::path target = folder / "Show.bv";

    writeFileAtomically(target, "first");
    EXPECT_EQ(readAll(target), "first");
    // Unlike 0600 or 0644, the usual modes of new files, 0640 shows that the mode was taken over
    // from the old file.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    // The length is given because a literal alone would end at its zero: 6 + 1 + 11 = 18 bytes.
    const std::string bytes("second\0with a zero", 18);
    writeFileAtomically(target, bytes);
    EXPECT_EQ(readAll(target), bytes);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "an existing file keeps its permissions";

    writeFileAtomically(target, "");
    EXPECT_EQ(readAll(target), "");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Show.bv"}) << "no temporary file is left";
}

TEST(AtomicFile, AFailedWriteLeavesTheTargetUntouched)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path folder = temp.path().toStdString();
    fs::create_directory(folder / "Media");
    std::ofstream(folder / "Media" / "keep.wav") << "audio";

    struct Case {
        const char* label;
        fs::path target;
        const char* reason;
    };
    const Case cases[] = {
        {"target is a folder", folder / "Media", "Is a directory"},
        {"folder is missing", folder / "Missing" / "Show.bv", "No such file or directory"},
    };
    for (const Case& c : cases) {
        try {
            writeFileAtomically(c.target, "new bytes");
            ADD_FAILURE() << c.label << ": no error";
        } catch (const brevant::FileError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(c.target.string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    EXPECT_EQ(readAll(folder / "Media" / "keep.wav"), "audio");
    // Also shows that the missing folder was not made on the way.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Media"});
    EXPECT_EQ(entries(folder / "Media"), std::vector<std::string>{"keep.wav"});
}

TEST(AtomicFile, AFolderThatIsNotWritableLeavesTheTargetUntouched)
{
    // Permissions do not bind root: the check runs as an ordinary user.
    enum Outcome { untouched, noFolder, notRefused, targetChanged, temporaryLeft };
    const int outcome = testing_support::runAsOrdinaryUser([] {
        char pattern[] = "/tmp/atomic-file-XXXXXX";
        if (!mkdtemp(pattern))
            return int(noFolder);
        const fs::path folder = pattern;
        const fs::path target = folder / "settings.json";
        std::ofstream(target) << "old";
        // No entry can be added or renamed in the folder now, but settings.json itself stays
        // writable for its owner. A write straight into the file would succeed and show up as
        // notRefused.
        chmod(folder.c_str(), 0555);
        Outcome result = notRefused;
        try {
            writeFileAtomically(target, "new");
        } catch (const brevant::FileError&) {
            result = untouched;
        }
        // Write permission must be back before remove_all, which could not delete the file
        // otherwise.
        chmod(folder.c_str(), 0755);
        if (result == untouched && readAll(target) != "old")
            result = targetChanged;
        else if (result == untouched && entries(folder) != std::vector<std::string>{"settings.json"})
            result = temporaryLeft;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return int(result);
    });
    EXPECT_EQ(outcome, untouched);
}

TEST(AtomicFile, AWriteThatFailsHalfwayLeavesTheTargetUntouched)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path folder = temp.path().toStdString();
    const fs::path target = folder / "autosave.bv";
    std::ofstream(target) << "old";

    // A file size limit makes the write stop part way, as a full disk would (root included).
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    // Only the soft limit is lowered: an ordinary process may raise it again up to the hard one,
    // but could not restore a lowered hard limit.
    limit.rlim_cur = 8;
    // From here a write past byte 8 fails with EFBIG, as SIGXFSZ is ignored; its default action
    // would end the test program.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string reason;
    try {
        writeFileAtomically(target, std::string(4096, 'x'));
    } catch (const brevant::FileError& error) {
        reason = error.what();
    }
    // The limit goes first, then the handler, so the signal is never deadly while the limit is
    // low. Both bind the whole process, so they are undone before the checks.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    // The reason stays empty if nothing was thrown, so this check catches a missing error too.
    EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"autosave.bv"});
}
