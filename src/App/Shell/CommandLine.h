#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

// What the command line asks for. Files come as paths or as file: URIs (a launcher's %U); other
// URIs are ignored. Relative paths are made absolute against the given working folder, so that a
// second process can hand them to the first.
struct CommandLine {
    enum class Action { run, help, version, usageError };

    Action action = Action::run;
    std::vector<std::filesystem::path> files;
    // For a usage error: what was wrong, for the first line on stderr.
    std::string problem;

    static CommandLine parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);

    static std::string usage();
    // "Brevant 2.0.0 beta 6 (build 1)", with " beta" on the beta channel.
    static std::string versionText();
};

// The files handed over at start: the command line's, then a non-empty BREVANT_OPEN_SHOW as the
// last (the last of the list is the one opened).
std::vector<std::filesystem::path> handedOverFiles(const CommandLine& commandLine,
                                                   const std::optional<std::string>& openShowVariable,
                                                   const std::filesystem::path& workingFolder);

// A path or a file: URI as an absolute path; none for another URI or an empty text.
std::optional<std::filesystem::path> fileFromArgument(const std::string& argument,
                                                      const std::filesystem::path& workingFolder);

} // namespace brevant
