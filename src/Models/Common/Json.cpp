#include "Models/Common/Json.h"

#include <algorithm>

namespace brevant::json {
namespace {

// Deep nesting would make every recursive walk of the value (comparison, copy, destruction)
// use unbounded stack: refuse it before parsing.
bool nestingWithin(std::string_view bytes, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

} // namespace

Json parseDocument(std::string_view bytes, int maxDepth)
{
    if (!nestingWithin(bytes, maxDepth))
        throw DecodeError("the document is nested too deeply");
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& error) {
        // The parser counts the bytes it read, the offending one included.
        throw SyntaxError(std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, bytes.size()));
    } catch (const Json::exception& error) {
        throw DecodeError(std::string("the document is not valid JSON: ") + error.what());
    }
}

std::string writeDocument(const Json& value)
{
    // Objects keep their members sorted by key, so the output is sorted.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace brevant::json
