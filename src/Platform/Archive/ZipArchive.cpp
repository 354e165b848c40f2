/*
 * Packs a folder into a new ZIP file through libzip. It adds an entry for the folder itself, walks
 * everything below it, and records each entry's name, Unix mode and compression choice. libzip
 * reads the file contents when the archive is closed, so the source files must stay in place until
 * then. A failure on the way throws, and the owning pointer then discards the unfinished archive.
 */
#include "Platform/Archive/ZipArchive.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>
#include <zip.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;

// Drops the pending changes without writing them, which is what an exception on the way out needs.
struct Discard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, Discard>;

[[noreturn]] void fail(zip_t* archive)
{
    throw ZipArchive::Error(zip_strerror(archive));
}

void setMode(zip_t* archive, zip_int64_t index, fs::perms permissions, bool isFolder)
{
    // ZIP keeps the Unix mode in the upper 16 bits of the external attributes, file type included.
    // A file with 0644 becomes 0100644 and a folder with 0755 becomes 0040755 before the shift.
    const auto mode = static_cast<zip_uint32_t>(permissions & fs::perms::mask) | (isFolder ? 0040000u : 0100000u);
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16) != 0)
        fail(archive);
}

} // namespace

void ZipArchive::create(const fs::path& folder, const fs::path& archivePath, const StorePredicate& storeUncompressed)
{
    std::error_code error;
    // The status of the path itself is taken, so a link to a folder is refused here.
    const auto rootStatus = fs::symlink_status(folder, error);
    if (error || !fs::is_directory(rootStatus))
        throw Error("Not a folder: " + folder.string());

    int code = 0;
    // ZIP_EXCL makes an existing file an error, so nothing is overwritten.
    Archive archive(zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        std::string text = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        throw Error(text);
    }

    // A trailing slash leaves the normalized path without a file name: "shows/one/" steps back to
    // "shows/one", which gives the prefix "one/".
    fs::path base = folder.lexically_normal();
    if (!base.has_filename())
        base = base.parent_path();
    const std::string prefix = base.filename().string() + "/";
    auto* const zip = archive.get();

    const zip_int64_t root = zip_dir_add(zip, prefix.c_str(), ZIP_FL_ENC_UTF_8);
    if (root < 0)
        fail(zip);
    setMode(zip, root, rootStatus.permissions(), true);

    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    if (error)
        throw Error("Couldn't read \"" + folder.string() + "\": " + error.message());
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error)
            throw Error("Couldn't read \"" + folder.string() + "\": " + error.message());
        const auto status = walk->symlink_status(error);
        if (error)
            throw Error("Couldn't read \"" + walk->path().string() + "\": " + error.message());
        // Entry names are relative to the folder and use forward slashes, as in "one/audio/a.wav".
        const std::string name = prefix + walk->path().lexically_relative(folder).generic_string();
        if (fs::is_directory(status)) {
            const zip_int64_t index = zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0)
                fail(zip);
            setMode(zip, index, status.permissions(), true);
            continue;
        }
        if (!fs::is_regular_file(status))
            continue; // links, sockets, FIFOs and devices stay out
        zip_source_t* source = zip_source_file(zip, walk->path().c_str(), 0, -1);
        if (!source)
            fail(zip);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive owns the source only once the add succeeds, so the failure path frees it
            // here.
            zip_source_free(source);
            fail(zip);
        }
        // An empty predicate means that every file is deflated.
        const bool store = storeUncompressed && storeUncompressed(walk->path());
        if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0)
            != 0)
            fail(zip);
        setMode(zip, index, status.permissions(), false);
    }

    if (zip_close(zip) != 0)
        fail(zip); // the guard discards the archive; libzip leaves no file behind
    // A successful close has already freed the handle, so the guard must let go of it or it would
    // be freed twice.
    archive.release();
}

} // namespace brevant
