#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace brevant {

// Writes ZIP archives of folders, in process.
class ZipArchive {
public:
    // The archive could not be made; what() is the archive library's own reason.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Whether a file is stored as is instead of deflated (audio gains nothing from deflating).
    using StorePredicate = std::function<bool(const std::filesystem::path&)>;

    // Archives every regular file and folder of `folder` under the entry prefix "<folder's
    // name>/", following no links (they are left out). ZIP64 is written when sizes or counts
    // need it. `archive` must not exist; on failure nothing is left there. Throws Error.
    static void create(const std::filesystem::path& folder, const std::filesystem::path& archive,
                       const StorePredicate& storeUncompressed = {});
};

} // namespace brevant
