#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevant {
struct Show;
}

// Reading and writing show document text. A long show's text is split at its cues, which are
// parsed and written on several threads; the result is the same as in one piece.
namespace brevant::showdocument {

// Where the root object's "tracks" array and each of its elements lie in the text.
struct TrackSpans {
    std::size_t arrayBegin = 0; // the "["
    std::size_t arrayEnd = 0; // one past the "]"
    std::vector<std::pair<std::size_t, std::size_t>> elements;
};

// None when the text is not an object with a "tracks" array whose structure is clear at the
// levels scanned; such text is parsed in one piece, which reports any error.
std::optional<TrackSpans> findTrackSpans(std::string_view text);

enum class Splitting { automatic, never, always };

Show read(std::string_view bytes, Splitting splitting);
std::string write(const Show& show, Splitting splitting);

} // namespace brevant::showdocument
