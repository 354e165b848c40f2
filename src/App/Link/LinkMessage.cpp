/*
 * Translates link messages to JSON text and back, and trims text received from a peer. Encoding
 * picks a toJson overload by the message's type and adds the case name under "t"; decoding reads
 * "t" first and lets read() build the matching type. Names, toJson and read() describe the same
 * format and have to change together. Malformed input surfaces as exceptions inside and as an
 * empty optional outside.
 */
#include "App/Link/LinkMessage.h"

#include <array>

#include "App/Link/LinkJson.h"

namespace brevant {
namespace {

using Json = nlohmann::json;
using namespace LinkMessages;
using namespace linkjson;

// Seconds between 1970-01-01 and 2001-01-01, the link's date origin.
constexpr std::int64_t referenceDateOffset = 978307200;

// Case names, in the order of the variant's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<LinkMessage>> names{
    "hello", "welcome",   "denied",  "ping", "pong",           "state", "fired",       "show",      "transferBegin",
    "want",  "fileBegin", "fileEnd", "ack",  "transferFailed", "pull",  "transferEnd", "challenge", "proof"};

Json entryJson(const BackupManifest::Entry& e)
{
    return {{"path", e.path}, {"size", e.size}, {"sha256", e.sha256}, {"generated", e.generated}};
}

// Missing fields fall back to empty text, 0 or false; a field of the wrong kind throws.
BackupManifest::Entry entryFrom(const Json& value)
{
    if (!value.is_object())
        throw json::DecodeError("a manifest entry is not an object");
    BackupManifest::Entry e;
    e.path = optionalString(value, "path").value_or("");
    e.size = optionalInteger(value, "size").value_or(0);
    e.sha256 = optionalString(value, "sha256").value_or("");
    e.generated = optionalBool(value, "generated").value_or(false);
    return e;
}

Json manifestJson(const BackupManifest& m)
{
    // Created as a list up front, so a manifest without files writes [] rather than null.
    Json files = Json::array();
    for (const auto& f : m.files)
        files.push_back(entryJson(f));
    // Shifts the Unix count to the link's origin: 978307260 becomes 60. It is sent as a
    // floating-point number.
    const auto seconds = m.createdAt.time_since_epoch().count() - referenceDateOffset;
    return {{"format", m.format},
            {"appVersion", m.appVersion},
            {"createdAt", static_cast<double>(seconds)},
            {"show", entryJson(m.show)},
            {"files", std::move(files)}};
}

BackupManifest manifestFrom(const Json& value)
{
    if (!value.is_object())
        throw json::DecodeError("a manifest is not an object");
    BackupManifest m;
    m.format = optionalInteger(value, "format").value_or(1);
    m.appVersion = optionalString(value, "appVersion").value_or("");
    if (const auto created = optionalNumber(value, "createdAt")) {
        // Range checked before the conversion to whole seconds.
        const auto whole = wholeSeconds(*created);
        // Half the 64-bit range leaves ample room for adding the origin's offset below without
        // overflow.
        if (!whole || *whole > INT64_MAX / 2 || *whole < INT64_MIN / 2)
            throw json::DecodeError("\"createdAt\" is out of range");
        m.createdAt = std::chrono::sys_seconds(std::chrono::seconds(*whole + referenceDateOffset));
    }
    // has() comes first because at() throws on a missing key; without the key the member keeps its
    // default.
    if (has(value, "show"))
        m.show = entryFrom(value.at("show"));
    if (has(value, "files")) {
        const auto& list = value.at("files");
        if (!list.is_array())
            throw json::DecodeError("\"files\" is not a list");
        for (const auto& f : list)
            m.files.push_back(entryFrom(f));
    }
    return m;
}

// The overloads leave out the case name, which encodeLinkMessage adds under "t"; no message may
// use that key for a field of its own.
Json toJson(const Hello& m)
{
    return {{"version", m.version}, {"app", m.app},     {"name", m.name},
            {"pin", m.pin},         {"share", m.share}, {"session", m.session}};
}
Json toJson(const Welcome& m)
{
    return {{"version", m.version}, {"app", m.app}, {"name", m.name}, {"show", m.show.toJson()}};
}
Json toJson(const Denied& m)
{
    return {{"reason", m.reason}};
}
Json toJson(const Ping& m)
{
    return {{"t0", m.t0}};
}
Json toJson(const Pong& m)
{
    return {{"t0", m.t0}, {"t1", m.t1}};
}
Json toJson(const State& m)
{
    return {{"state", m.state.toJson()}};
}
Json toJson(const Fired& m)
{
    return {{"id", m.id.toString()}};
}
Json toJson(const ShowSignature& m)
{
    return {{"show", m.show.toJson()}};
}
Json toJson(const TransferBegin& m)
{
    return {{"manifest", manifestJson(m.manifest)}, {"folderName", m.folderName}};
}
Json toJson(const Want& m)
{
    return {{"paths", m.paths}};
}
Json toJson(const FileBegin& m)
{
    return {{"path", m.path}, {"size", m.size}};
}
Json toJson(const FileEnd& m)
{
    return {{"path", m.path}};
}
Json toJson(const Ack& m)
{
    return {{"received", m.received}};
}
Json toJson(const TransferFailed& m)
{
    return {{"reason", m.reason}};
}
Json toJson(const Pull&)
{
    // No fields to send, so the finished message is just {"t":"pull"}.
    return Json::object();
}
Json toJson(const TransferEnd&)
{
    return Json::object();
}
Json toJson(const Challenge& m)
{
    return {{"share", m.share}};
}
Json toJson(const Proof& m)
{
    return {{"tag", m.tag}};
}

// For texts a peer may omit: missing or null reads as empty, but a value of another kind still
// throws.
std::string text(const Json& v, const char* key)
{
    return optionalString(v, key).value_or("");
}

// The counterpart of the toJson overloads: each name takes the fields its overload writes, in the
// order of the struct's members. Unknown extra keys are ignored, so a peer may send more than is
// read here.
LinkMessage read(std::string_view name, const Json& v)
{
    if (name == "hello")
        return Hello{requiredInteger(v, "version"),
                     text(v, "app"),
                     text(v, "name"),
                     text(v, "pin"),
                     text(v, "share"),
                     text(v, "session")};
    if (name == "welcome")
        return Welcome{requiredInteger(v, "version"), text(v, "app"), text(v, "name"),
                       LinkShowSignature::fromJson(requiredObject(v, "show"))};
    if (name == "denied")
        return Denied{text(v, "reason")};
    if (name == "ping")
        return Ping{requiredNumber(v, "t0")};
    if (name == "pong")
        return Pong{requiredNumber(v, "t0"), requiredNumber(v, "t1")};
    if (name == "state")
        return State{LinkState::fromJson(requiredObject(v, "state"))};
    if (name == "fired")
        return Fired{requiredUuid(v, "id")};
    if (name == "show")
        return ShowSignature{LinkShowSignature::fromJson(requiredObject(v, "show"))};
    if (name == "transferBegin")
        return TransferBegin{manifestFrom(requiredObject(v, "manifest")), requiredString(v, "folderName")};
    if (name == "want") {
        // The list itself is required: wanting nothing has to be sent as [], since a missing or
        // null "paths" is refused.
        if (!has(v, "paths") || !v.at("paths").is_array())
            throw json::DecodeError("\"paths\" is not a list");
        Want w;
        for (const auto& p : v.at("paths")) {
            if (!p.is_string())
                throw json::DecodeError("a path is not a text");
            w.paths.push_back(p.get<std::string>());
        }
        return w;
    }
    if (name == "fileBegin")
        return FileBegin{requiredString(v, "path"), requiredInteger(v, "size")};
    if (name == "fileEnd")
        return FileEnd{requiredString(v, "path")};
    if (name == "ack")
        return Ack{requiredInteger(v, "received")};
    if (name == "transferFailed")
        return TransferFailed{text(v, "reason")};
    if (name == "pull")
        return Pull{};
    if (name == "transferEnd")
        return TransferEnd{};
    if (name == "challenge")
        return Challenge{requiredString(v, "share")};
    if (name == "proof")
        return Proof{requiredString(v, "tag")};
    // A name from outside the table ends as an empty result in decodeLinkMessage, and the frame
    // decoder then drops that frame without failing the stream.
    throw json::DecodeError("unknown link message");
}

// Every "/" written escaped, as the link's peers write it; JSON text holds "/" only inside strings.
std::string escapeSlashes(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // Turns a/b into a\/b, a valid JSON escape that a parser reads back as a plain slash.
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string_view linkMessageName(const LinkMessage& message)
{
    // Relies on the table following the variant's order. A new alternative needs its name at the
    // same place; a name left out would still compile, with an empty one at the end.
    return names[message.index()];
}

std::optional<std::string> encodeLinkMessage(const LinkMessage& message)
{
    Json object = std::visit([](const auto& m) { return toJson(m); }, message);
    object["t"] = std::string(linkMessageName(message));
    // Tested before dumping, because the library would write such a number as null without any
    // error.
    if (holdsNonFinite(object))
        return std::nullopt;
    // Compact output with non-ASCII text left as UTF-8. Invalid UTF-8 is replaced by a substitute
    // character, where the default handler would throw.
    return escapeSlashes(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<LinkMessage> decodeLinkMessage(std::string_view text)
{
    // Parsing with exceptions off reports bad text as a discarded value.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    const auto t = value.find("t");
    if (t == value.end() || !t->is_string())
        return std::nullopt;
    try {
        return read(t->get_ref<const std::string&>(), value);
    } catch (const json::DecodeError&) {
        // The readers' own error and, below, the library's are separate types, and both mean that
        // the text is not a usable message.
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Keeps at most 256 characters, counted as code points and not bytes, and drops control characters
// and bytes that do not form a lead byte with its continuations.
std::string peerText(std::string_view text)
{
    std::string out;
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size() && characters < 256) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2
        // gives 3 and 0xF0 gives 4. A stray continuation byte gives 0.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i; // not UTF-8: dropped
            continue;
        }
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k)
            valid = valid && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            // Skips the lead byte alone, so that a good character right after it survives: 0xC3
            // followed by "A" keeps the "A".
            ++i;
            continue;
        }
        // Covers line breaks, tabs and the delete character, and below them U+0080 to U+009F,
        // which UTF-8 writes as 0xC2 and a byte under 0xA0. Dropped characters do not count
        // towards the 256.
        const bool c0 = length == 1 && (c < 0x20 || c == 0x7F);
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (!c0 && !c1) {
            out.append(text.substr(i, length));
            ++characters;
        }
        i += length;
    }
    return out;
}

} // namespace brevant
