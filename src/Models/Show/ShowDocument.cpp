/*
 * Turns show text into a Show and back, cutting long text at the cues so that several threads
 * share the work. Reading first checks the lane count over the raw bytes, then scans for the byte
 * range of each cue, parses the root with its cue array emptied, parses the cues side by side and
 * puts them back in order before Show::fromJson converts the whole. Writing goes the other way:
 * the root is written without cues, and their texts are set into its empty array. When the split
 * cannot be made, the text is handled in one piece.
 */
#include "Models/Show/ShowDocument.h"

#include <array>
#include <new>
#include <stdexcept>

#include "Models/Show/Show.h"
#include "Models/Show/ShowMigration.h"
#include "Models/Show/ShowParallel.h"

namespace brevant::showdocument {
namespace {

// Splitting pays off only for long documents.
constexpr std::size_t splitFromBytes = 256 * 1024;
constexpr std::size_t cuesPerThread = 8;
constexpr int maxDepth = 256;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters a skipped value's structure turns on, looked up per byte.
constexpr auto structural = [] {
    std::array<bool, 256> table{};
    // The raw literal holds six characters: the double quote, both braces, both brackets and the
    // backslash. Any other byte is stepped over without further tests.
    for (const unsigned char c : std::string_view(R"("{}[]\)"))
        table[c] = true;
    return table;
}();

bool isStructural(char c)
{
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would index before the table
    // without the cast.
    return structural[static_cast<unsigned char>(c)];
}

// A structural scanner: it finds where values end, and leaves validating them to the parser.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    void skipSpace()
    {
        while (!atEnd() && isSpace(text_[pos_]))
            ++pos_;
    }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    // A string at the position; its raw text without the quotes.
    std::optional<std::string_view> string()
    {
        if (!take('"'))
            return std::nullopt;
        const std::size_t begin = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (!isStructural(c)) {
                ++pos_;
            } else if (c == '"') {
                ++pos_;
                // The position is already past the closing quote: for "ab" at position 0, begin is
                // 1 and the position 4, which gives length 2.
                return text_.substr(begin, pos_ - 1 - begin);
            } else {
                pos_ += c == '\\' ? 2 : 1; // an escape takes the character it escapes
            }
        }
        // An escape as the last byte moves two places and so past the end; the position is brought
        // back to the text's size.
        pos_ = text_.size();
        return std::nullopt;
    }
    // Skips one value: a string, an object or array with everything inside, or a literal.
    bool skipValue()
    {
        const char c = peek();
        if (c == '"')
            return string().has_value();
        if (c == '{' || c == '[') {
            // Braces and brackets share one count and are not matched by kind: [} ends here as a
            // value, and the parser then refuses those bytes.
            int depth = 0;
            while (pos_ < text_.size()) {
                const char d = text_[pos_];
                if (!isStructural(d) || d == '\\') {
                    ++pos_;
                    continue;
                }
                if (d == '"') {
                    // A string is taken whole, since a bracket inside it must not change the
                    // depth.
                    if (!string())
                        return false;
                    continue;
                }
                ++pos_;
                if (d == '{' || d == '[') {
                    ++depth;
                } else if (--depth == 0) {
                    return true;
                }
            }
            return false;
        }
        // A number, true, false or null runs up to a space, comma or closing bracket. An empty run
        // fails, so a cue array [1,] yields no spans and the whole text goes to the parser.
        const std::size_t begin = pos_;
        while (!atEnd() && !isSpace(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']')
            ++pos_;
        return pos_ > begin;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool namesTracks(std::string_view rawKey)
{
    if (rawKey == "tracks")
        return true;
    if (rawKey.find('\\') == std::string_view::npos)
        return false;
    try {
        return json::Json::parse("\"" + std::string(rawKey) + "\"") == "tracks";
    } catch (const json::Json::exception&) {
        return false;
    }
}

std::vector<json::Json> parseElements(std::string_view text, const TrackSpans& spans)
{
    // Sized beforehand so that each index is written by one call alone: no lock is needed, and the
    // cues keep the document's order whichever finishes first.
    std::vector<json::Json> elements(spans.elements.size());
    showparallel::forEach(elements.size(), cuesPerThread, [&](std::size_t i) {
        const auto [begin, end] = spans.elements[i];
        // Inside the root object and the array, two levels of the depth are taken.
        try {
            elements[i] = json::parseDocument(text.substr(begin, end - begin), maxDepth - 2);
        } catch (const json::SyntaxError& error) {
            throw json::SyntaxError(begin + error.offset()); // where it is in the whole document
        }
    });
    return elements;
}

json::Json parse(std::string_view bytes, Splitting splitting)
{
    const bool split =
        splitting == Splitting::always || (splitting == Splitting::automatic && bytes.size() >= splitFromBytes);
    const std::optional<TrackSpans> spans = split ? findTrackSpans(bytes) : std::nullopt;
    if (!spans)
        return json::parseDocument(bytes, maxDepth);
    // Refused before a value is built for each cue.
    showmigration::checkCueCount(spans->elements.size());
    // The document with the cue array replaced by []: everything before the bracket and after its
    // partner stays byte for byte.
    std::string rest;
    rest.reserve(spans->arrayBegin + 2 + (bytes.size() - spans->arrayEnd));
    rest.append(bytes.substr(0, spans->arrayBegin)).append("[]").append(bytes.substr(spans->arrayEnd));
    json::Json root;
    try {
        root = json::parseDocument(rest, maxDepth);
    } catch (const json::SyntaxError& error) {
        // Past the emptied array, the document has the cues' bytes where the text has "[]".
        const std::size_t at = error.offset();
        // With the array from 10 to 110, the text after it starts at 12 in the shortened form, so
        // an error at 15 there is at 15 - 2 + 100 = 113 in the document.
        throw json::SyntaxError(at < spans->arrayBegin + 2 ? at : at - 2 + (spans->arrayEnd - spans->arrayBegin));
    }
    // An earlier member of the same name may still stand in the text; the parser keeps the last
    // one, which is the one emptied.
    json::Json& tracks = root.at("tracks");
    for (json::Json& element : parseElements(bytes, *spans))
        tracks.push_back(std::move(element));
    return root;
}

// A value written at the top level, indented as an element of the root's array. Written
// values hold no line breaks inside strings, so every line break starts a line of the value.
std::string indentedAsElement(const std::string& text)
{
    // The first line stays without indent, because writeSplit puts the break and four spaces
    // before each cue itself.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string::npos) {
            out.append(text, start);
            return out;
        }
        out.append(text, start, newline + 1 - start).append("    ");
        start = newline + 1;
    }
}

std::string writeSplit(const Show& show)
{
    Show root = show;
    root.tracks.clear();
    const std::string rootText = json::writeDocument(root.toJson());
    // Exactly two spaces after the line break match a member of the root alone; a deeper member of
    // that name is indented further.
    static constexpr std::string_view placeholder = "\n  \"tracks\": []";
    const std::size_t at = rootText.find(placeholder);
    if (show.tracks.empty() || at == std::string::npos)
        return json::writeDocument(show.toJson());

    std::vector<std::string> cues(show.tracks.size());
    showparallel::forEach(cues.size(), cuesPerThread, [&](std::size_t i) {
        cues[i] = indentedAsElement(json::writeDocument(show.tracks[i].toJson()));
    });
    std::size_t size = rootText.size();
    for (const std::string& cue : cues)
        size += cue.size() + 8;
    std::string out;
    out.reserve(size);
    out.append(rootText, 0, at + placeholder.size() - 1); // up to and with the "["
    for (std::size_t i = 0; i < cues.size(); ++i) {
        out.append(i == 0 ? "\n    " : ",\n    ");
        out.append(cues[i]);
    }
    out.append("\n  ]");
    out.append(rootText, at + placeholder.size());
    return out;
}

} // namespace

std::optional<TrackSpans> findTrackSpans(std::string_view text)
{
    // Walks the members of the root from left to right, stepping over the values of other members
    // by structure alone. A break in the expected pattern gives none rather than an error.
    Scanner scan(text);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return std::nullopt; // a byte-order mark: leave it to the parser
    scan.skipSpace();
    if (!scan.take('{'))
        return std::nullopt;
    std::optional<TrackSpans> found;
    scan.skipSpace();
    if (!scan.take('}')) {
        while (true) {
            scan.skipSpace();
            const auto key = scan.string();
            if (!key)
                return std::nullopt;
            scan.skipSpace();
            if (!scan.take(':'))
                return std::nullopt;
            scan.skipSpace();
            if (namesTracks(*key)) {
                // The last member of a name wins, as in the parser.
                found.reset();
                // Anything but an array is skipped with the result left empty, so a document whose
                // last such member is null is parsed in one piece.
                if (scan.peek() == '[') {
                    TrackSpans spans;
                    spans.arrayBegin = scan.pos();
                    scan.take('[');
                    scan.skipSpace();
                    if (!scan.take(']')) {
                        while (true) {
                            scan.skipSpace();
                            const std::size_t begin = scan.pos();
                            if (!scan.skipValue())
                                return std::nullopt;
                            spans.elements.emplace_back(begin, scan.pos());
                            scan.skipSpace();
                            if (scan.take(']'))
                                break;
                            if (!scan.take(','))
                                return std::nullopt;
                        }
                    }
                    spans.arrayEnd = scan.pos();
                    found = std::move(spans);
                } else if (!scan.skipValue()) {
                    return std::nullopt;
                }
            } else if (!scan.skipValue()) {
                return std::nullopt;
            }
            scan.skipSpace();
            if (scan.take('}'))
                break;
            if (!scan.take(','))
                return std::nullopt;
        }
    }
    scan.skipSpace();
    if (!scan.atEnd())
        return std::nullopt;
    return found;
}

// Takes the parsed cues apart on the threads that read them: freeing a long document's
// values costs about as much as reading them.
void release(json::Json& root)
{
    if (!root.is_object())
        return;
    const auto tracks = root.find("tracks");
    if (tracks == root.end() || !tracks->is_array())
        return;
    json::Json& array = *tracks;
    // Each call sets its own element to null, which frees the values below it; the array keeps its
    // length.
    showparallel::forEach(array.size(), cuesPerThread, [&](std::size_t i) { array[i] = nullptr; });
}

Show read(std::string_view bytes, Splitting splitting)
{
    try {
        // Works on the bytes alone and must come first: it refuses an oversized lane count before
        // any value is built.
        showmigration::checkDocumentLanes(bytes, maxDepth);
        json::Json root = parse(bytes, splitting);
        Show show = Show::fromJson(root);
        // Only after the conversion, since it turns the cues in root to null.
        release(root);
        return show;
    } catch (const json::DecodeError&) {
        throw;
    } catch (const json::Json::exception& error) {
        throw json::DecodeError(std::string("the show document cannot be read: ") + error.what());
    } catch (const std::bad_alloc&) {
        throw json::DecodeError("the show document is too large to read");
    } catch (const std::length_error&) {
        throw json::DecodeError("the show document is too large to read");
    }
}

std::string write(const Show& show, Splitting splitting)
{
    try {
        // Automatic writing splits from 16 cues on, counted in cues because the text's length is
        // not known yet.
        const bool split = splitting == Splitting::always
                           || (splitting == Splitting::automatic && show.tracks.size() >= 2 * cuesPerThread);
        return split ? writeSplit(show) : json::writeDocument(show.toJson());
    } catch (const json::EncodeError&) {
        throw;
    } catch (const json::Json::exception& error) {
        throw json::EncodeError(std::string("the show cannot be written: ") + error.what());
    }
}

} // namespace brevant::showdocument

namespace brevant {

Show readShowDocument(std::string_view bytes)
{
    return showdocument::read(bytes, showdocument::Splitting::automatic);
}

std::string writeShowDocument(const Show& show)
{
    return showdocument::write(show, showdocument::Splitting::automatic);
}

} // namespace brevant
