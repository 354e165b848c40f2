/*
 * Turns start arguments and the environment's show file into an action and a list of normalised
 * paths. parse() walks the arguments once and passes whatever is not an option to
 * fileFromArgument(), which tells URIs from plain paths. handedOverFiles() sends the variable's
 * text through the same function, so both sources follow the same rules. Paths are worked out as
 * text, without looking at the disk.
 */
#include "App/Shell/CommandLine.h"

#include <QUrl>
#include <cctype>

#include "App/Build/BuildInfo.h"

namespace brevant {
namespace {

bool looksLikeUri(const std::string& text)
{
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":". One letter is a
    // drive-like name and never a URI here.
    const auto colon = text.find(':');
    // Below 2 covers a leading colon and a one-letter name: "C:/a.bv" has its colon at 1 and stays
    // a path.
    if (colon == std::string::npos || colon < 2)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        // The character functions are undefined for negative values, which bytes beyond ASCII have
        // where char is signed; hence the cast.
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

std::optional<std::filesystem::path> fileFromArgument(const std::string& argument,
                                                      const std::filesystem::path& workingFolder)
{
    if (argument.empty())
        return std::nullopt;
    std::filesystem::path path;
    if (looksLikeUri(argument)) {
        const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            return std::nullopt;
        // Another computer's file cannot be opened here.
        if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost"))
            return std::nullopt;
        const QString local = url.toLocalFile();
        if (local.isEmpty())
            return std::nullopt;
        path = std::filesystem::path(local.toStdString());
    } else {
        path = std::filesystem::path(argument);
    }
    if (path.is_relative())
        path = workingFolder / path;
    // With the working folder "/home/shows", "../b.bv" becomes "/home/b.bv". Symbolic links are
    // not followed, and the result is absolute only if the working folder is.
    return path.lexically_normal();
}

CommandLine CommandLine::parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder)
{
    CommandLine result;
    bool optionsEnded = false;
    for (const auto& argument : arguments) {
        // Only the first "--" is consumed. After it "-a.bv" is a file name, and so is a second
        // "--".
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The size test lets a lone "-" through as a file name.
        if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--help" || argument == "-h") {
                result.action = Action::help;
                continue;
            }
            if (argument == "--version") {
                // Help wins in either order: it overwrites version, while version leaves it in
                // place.
                if (result.action != Action::help)
                    result.action = Action::version;
                continue;
            }
            // An unknown option outranks everything: the operator typed something we do not do.
            CommandLine error;
            // A fresh result, so files and an action gathered from earlier arguments are not
            // returned with the error.
            error.action = Action::usageError;
            error.problem = "unknown option \"" + argument + "\"";
            return error;
        }
        // An argument that yields no path, such as an empty one or a web address, is skipped
        // without an error.
        if (auto file = fileFromArgument(argument, workingFolder))
            result.files.push_back(std::move(*file));
    }
    return result;
}

std::string CommandLine::usage()
{
    return "Usage: brevant [options] [show files...]\n"
           "\n"
           "Plays back the audio of live shows. Show files (.bv) are given as paths or file: URIs;\n"
           "the last one is opened. When Brevant already runs, it opens the file there.\n"
           "\n"
           "Options:\n"
           "  -h, --help     Show this help and exit.\n"
           "  --version      Show the version and exit.\n"
           "\n"
           "Environment:\n"
           "  BREVANT_OPEN_SHOW  A show file to open; it is opened instead of the command line's\n"
           "                     and no unsaved show is offered for recovery.\n";
}

std::string CommandLine::versionText()
{
    const auto& info = BuildInfo::current();
    return info.displayName() + " " + info.version + " (build " + info.buildNumber + ")";
}

std::vector<std::filesystem::path> handedOverFiles(const CommandLine& commandLine,
                                                   const std::optional<std::string>& openShowVariable,
                                                   const std::filesystem::path& workingFolder)
{
    // Works on a copy, leaving the parsed command line as it was. A variable that yields no path
    // adds nothing, so the command line's last file stays last.
    auto files = commandLine.files;
    if (openShowVariable && !openShowVariable->empty()) {
        if (auto file = fileFromArgument(*openShowVariable, workingFolder))
            files.push_back(std::move(*file));
    }
    return files;
}

} // namespace brevant
