/*
 * Builds the names of rendered lane files and guards where they are written. fileName joins a
 * cleaned cue name, the kind and a hash of the fingerprint, so the same three inputs give the same
 * name. write passes its target through isRenderFile, which compares resolved parent folders,
 * before it hands the samples to the renderer.
 */
#include "App/Render/RenderFiles.h"

#include <cstdio>
#include <sys/stat.h>
#include <system_error>

#include "Audio/Rendering/ClickRenderer.h"

namespace brevant::renderfiles {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t nameLimit = 255;
// What the writers add to a name for their temporaries: " partial " and a UUID, then inside
// that " partial " and 16 hexadecimal digits.
constexpr std::size_t partialExtra = 9 + 36 + 9 + 16;

bool isContinuation(unsigned char byte)
{
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx.
    return (byte & 0xC0) == 0x80;
}

// The cue name with separators and control characters as "-".
std::string cleanedName(std::string_view name)
{
    std::string result;
    result.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte == '/' || byte == ':' || byte == '\\' || byte < 0x20 || byte == 0x7F) {
            // Multi-byte characters are copied byte by byte, except C1 controls, whose two bytes
            // shrink to a single "-".
            result += '-';
        } else if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80
                   && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            result += '-'; // C1 control character
            ++i;
        } else {
            result += static_cast<char>(byte);
        }
    }
    return result;
}

} // namespace

std::uint32_t fnv1a(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string fileName(std::string_view cueName, std::string_view kindWord, std::string_view fingerprint)
{
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(fnv1a(fingerprint)));
    const std::string suffix = " " + std::string(kindWord) + " " + hash + ".caf";
    std::string name = cleanedName(cueName);
    // The limit less the temporary's extra is 255 - 70 = 185 bytes; a 19-byte suffix such as "
    // Click 0123abcd.caf" leaves 166 for the cue name. The min keeps the unsigned subtraction from
    // wrapping, so an overlong suffix leaves no room at all.
    const std::size_t room = nameLimit - partialExtra - std::min(suffix.size(), nameLimit - partialExtra);
    if (name.size() > room) {
        std::size_t cut = room;
        // name[cut] is the first byte to be dropped. If it continues a character, the cut moves
        // back to that character's lead byte, so the whole character goes.
        while (cut > 0 && isContinuation(static_cast<unsigned char>(name[cut])))
            --cut;
        name.resize(cut);
    }
    return name + suffix;
}

std::string resolved(const Path& path)
{
    std::error_code error;
    const Path result = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal().string() : result.string();
}

bool isRenderFile(const Path& file, const std::vector<Path>& folders)
{
    if (file.extension() != ".caf" || !file.has_filename() || file.filename() == "." || file.filename() == "..")
        return false;
    const std::string parent = resolved(file.parent_path());
    for (const Path& folder : folders)
        if (!folder.empty() && resolved(folder) == parent)
            return true;
    return false;
}

bool isFileOrLink(const Path& path)
{
    // lstat does not follow a link, so a link whose target is gone still counts.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

std::optional<std::vector<Path>> entries(const Path& folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    std::vector<Path> result;
    // An error part way ends the listing with the entries read so far; only a folder that cannot
    // be opened gives nullopt.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        result.push_back(it->path());
    }
    return result;
}

bool isPartialOf(std::string_view name, const Path& target)
{
    // The stem leaves out ".caf": for "A.caf" the name must start with "A partial " and have at
    // least one more character.
    const std::string prefix = target.stem().string() + " partial ";
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
}

bool write(std::span<const float> samples, double sampleRate, const Path& target, const std::vector<Path>& folders)
{
    // Checked before any folder is created, so a refused target leaves nothing behind on disk.
    if (!isRenderFile(target, folders))
        return false;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return false;
    // A folder that was made only now may resolve elsewhere (a link among its parents).
    if (!isRenderFile(target, folders))
        return false;
    try {
        ClickRenderer::write(samples, sampleRate, target);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace brevant::renderfiles
