#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace brevant::devices {

// What a process forced on the PipeWire graph's clock, kept in a file of the user's runtime
// folder while it is forced. PipeWire keeps a client's metadata after the client has gone, so a
// process that crashed or was killed leaves the desktop forced: the next start finds the records
// of processes that are gone and puts the value found before them back (see PipeWireClock).
class ForcedRateRecord {
public:
    struct Entry {
        std::filesystem::path file;
        // The value of clock.force-rate before the process forced it, and the value it set.
        std::string before;
        std::string forced;
    };

    // The record of this process in `folder`; none keeps no record.
    explicit ForcedRateRecord(std::optional<std::filesystem::path> folder);

    // $XDG_RUNTIME_DIR when it names a folder.
    static std::optional<std::filesystem::path> runtimeFolder();

    // Notes that `forced` stands over `before`: written atomically, readable by the user only.
    // False when it could not be written.
    bool write(const std::string& before, const std::string& forced) const;
    void remove() const;

    // The records in `folder` whose processes are gone; a record that cannot be read is given
    // with empty values.
    static std::vector<Entry> leftBehind(const std::filesystem::path& folder);

private:
    std::optional<std::filesystem::path> file_;
};

} // namespace brevant::devices
