/*
 * Checks SHA-256 digests of texts, of data fed in pieces and of whole files. Fixed digests and the
 * system's sha256sum command serve as references, so the hasher is never measured only against
 * itself. The last test covers paths that cannot be hashed, which must throw a FileError naming
 * both path and reason.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "Platform/Core/FileError.h"
#include "Platform/Core/Sha256.h"

using brevant::Sha256;
using brevant::sha256Hex;
using brevant::sha256HexOfFile;

TEST(Sha256, KnownVectors)
{
    struct Case {
        std::string input;
        const char* hex;
    };
    // The 56-byte text matters for the padding: with the marker byte and the 8-byte length it
    // needs 65 bytes and spills into a second block of 64. The last input gives its length, since
    // its zero byte would otherwise end it.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha256Hex(c.input), c.hex) << c.input.size() << " bytes";
}

TEST(Sha256, FedInPiecesEqualsAtOnce)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    Sha256 hasher;
    // The text has 43 bytes, so six pieces of 7 are followed by one of a single byte. substr
    // shortens the last piece by itself.
    for (std::size_t i = 0; i < text.size(); i += 7)
        hasher.update(std::string_view(text).substr(i, 7));
    EXPECT_EQ(brevant::toHex(hasher.finish()), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
}

TEST(Sha256, FileDigestMatchesSha256sum)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("media “take 1”.bin").toStdString();
    std::string bytes;
    // i * 131 alone would repeat every 256 bytes. Mixing in the higher bits of i makes blocks
    // differ, so a skipped or repeated one changes the digest.
    for (int i = 0; i < 300000; ++i)
        bytes.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    std::ofstream(path, std::ios::binary) << bytes;

    // The file name contains spaces, and the single quotes make the shell pass it on as one
    // argument.
    const std::string command = "sha256sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Holds the 64 hex digits and a closing zero. The command prints the file name after them,
    // which is left unread.
    char output[65] = {};
    ASSERT_EQ(std::fread(output, 1, 64, pipe), 64u);
    pclose(pipe);

    EXPECT_EQ(sha256HexOfFile(path), output);
    EXPECT_EQ(sha256HexOfFile(path), sha256Hex(bytes));
}

TEST(Sha256, UnreadableFilesThrowWithTheReason)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string fifo = folder.filePath("pipe").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {folder.filePath("missing.wav").toStdString(), "No such file or directory"},
        {folder.path().toStdString(), "not a regular file"},
        {fifo, "not a regular file"}, // refused, not waited on
    };
    for (const Case& c : cases) {
        try {
            sha256HexOfFile(c.path);
            // Reached only when nothing was thrown, so a silent success counts as a failure.
            ADD_FAILURE() << c.path << " was read";
        } catch (const brevant::FileError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(c.path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}
