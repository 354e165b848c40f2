/*
 * Words the message for a show file that would not open. showFileProblem distinguishes a blank
 * file, a syntax error and other failures, and uses placeOf to turn a syntax error's byte offset
 * into a line and column.
 */
#include "App/Files/ShowFileProblem.h"

#include <algorithm>

#include "App/Files/DocumentFiles.h"
#include "Models/Common/Json.h"

namespace brevant {

TextPlace placeOf(std::string_view text, std::size_t offset)
{
    TextPlace place;
    const std::size_t end = std::min(offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++place.line;
            place.column = 1;
        } else if ((byte & 0xC0u) != 0x80u) {
            // A character's continuation bytes take no column of their own.
            ++place.column;
        }
    }
    return place;
}

std::string showFileProblem(const std::filesystem::path& file, std::string_view bytes, const std::exception& failure)
{
    const std::string named = "\u201C" + file.filename().string() + "\u201D (in "
                              + documentfiles::withHomeAbbreviated(file.parent_path()) + ")";
    // Holds for zero bytes as well, and is tested first so that an empty file is not called
    // damaged.
    const bool blank =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (blank)
        return named + " is empty: it holds no show.";
    const std::string notAShow = named + " is not a Brevant show, or the file is damaged: ";
    const auto* syntax = dynamic_cast<const json::SyntaxError*>(&failure);
    if (syntax == nullptr)
        return notAShow + failure.what() + ".";
    const TextPlace place = placeOf(bytes, syntax->offset());
    const std::string where = "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
    // An error at or past the end means the text ran out, as in a truncated file, rather than that
    // something in it is wrong.
    if (syntax->offset() >= bytes.size())
        return notAShow + "its text breaks off at " + where + ", before the show is complete.";
    return notAShow + "its text goes wrong at " + where + ".";
}

} // namespace brevant
