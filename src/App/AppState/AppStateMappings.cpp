/*
 * Translates the show's MIDI, keyboard and OSC trigger settings between their stored form and the
 * form callers use. The show keeps mappings under text ids, so the getters parse each id and leave
 * out entries whose cue is gone, while the setters turn ids back into text and assign a changed
 * copy through setShow. The migration works on the Show passed in, filling fields that are still
 * empty from the settings store, which it only reads.
 */
#include "App/AppState/AppState.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

// Older versions kept these entries as JSON data; accept the object itself or its text.
std::optional<json::Json> legacyObject(const SettingsStore& settings, std::string_view key)
{
    // The value may be an object or a string holding one. Parsing has exceptions turned off, so
    // broken text comes back as a discarded value and ends as nullopt, like a missing key or a
    // non-object.
    auto value = settings.jsonValue(key);
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        auto parsed = json::Json::parse(value->get<std::string>(), nullptr, false);
        if (parsed.is_discarded())
            return std::nullopt;
        value = std::move(parsed);
    }
    if (!value->is_object())
        return std::nullopt;
    return value;
}

} // namespace

std::map<Uuid, MidiKey> AppState::midiTrackMappings() const
{
    std::map<Uuid, MidiKey> result;
    for (const auto& [text, key] : show_.midiTrackMappings) {
        // An id that does not parse, or that belongs to no current track, is left out of the
        // result but stays in the show. If two texts parse to the same id, emplace keeps the
        // first.
        const auto id = Uuid::parse(text);
        if (id && show_.tracks.find(*id))
            result.emplace(*id, key);
    }
    return result;
}

std::map<Uuid, KeyStroke> AppState::keyMappings() const
{
    std::map<Uuid, KeyStroke> result;
    for (const auto& [text, token] : show_.keyMappings) {
        const auto id = Uuid::parse(text);
        if (!id || !show_.tracks.find(*id))
            continue;
        // A token that cannot be normalized drops its entry, so callers receive only keystrokes
        // built from normalized tokens.
        if (auto normalized = KeyStroke::normalizedToken(token))
            result.emplace(*id, KeyStroke(std::move(*normalized)));
    }
    return result;
}

void AppState::setMidiTrackMappings(const std::map<Uuid, MidiKey>& mappings)
{
    std::map<std::string, MidiKey> stored;
    for (const auto& [id, key] : mappings)
        stored.emplace(id.toString(), key);
    Show next = show_;
    next.midiTrackMappings = std::move(stored);
    setShow(std::move(next));
}

void AppState::setKeyMappings(const std::map<Uuid, KeyStroke>& mappings)
{
    std::map<std::string, std::string> stored;
    for (const auto& [id, stroke] : mappings)
        stored.emplace(id.toString(), stroke.token());
    // Compared in stored form, so assigning the same keys again does not reach setShow.
    if (stored == show_.keyMappings)
        return;
    Show next = show_;
    next.keyMappings = std::move(stored);
    setShow(std::move(next));
}

void AppState::setOSCTriggerRoute(const std::string& host, std::int64_t port)
{
    if (host == show_.oscTriggerHost && port == show_.oscTriggerPort)
        return;
    Show withHost = show_;
    withHost.oscTriggerHost = host;
    setShow(withHost);
    Show withPort = show_;
    withPort.oscTriggerPort = port;
    setShow(std::move(withPort));
}

void AppState::migrateLegacyMappings(Show& show) const
{
    // Ids are compared as text, exactly as toString writes them, so an entry for a cue outside
    // this show is not carried over.
    std::set<std::string> cueIDs;
    for (const auto& track : show.tracks)
        cueIDs.insert(track.id.toString());

    if (show.midiTrackMappings.empty()) {
        if (const auto object = legacyObject(settings_, "midiTrackMappings")) {
            try {
                auto all = json::decode<std::map<std::string, MidiKey>>(*object);
                std::map<std::string, MidiKey> kept;
                for (auto& [id, key] : all) {
                    if (cueIDs.count(id))
                        kept.emplace(id, key);
                }
                // Assigned last inside the try, so a decoding failure leaves the show's mappings
                // empty.
                show.midiTrackMappings = std::move(kept);
            } catch (const std::exception&) {
                // Unreadable older entries are left behind.
            }
        }
    }

    if (show.keyMappings.empty()) {
        if (const auto object = legacyObject(settings_, "numberTrackMappings")) {
            try {
                const auto all = json::decode<std::map<std::string, std::int64_t>>(*object);
                std::map<std::string, std::string> kept;
                for (const auto& [id, digit] : all) {
                    // The older form held one digit per cue: 7 becomes the token "7", while 12 or
                    // -1 is dropped.
                    if (cueIDs.count(id) && digit >= 0 && digit <= 9)
                        kept.emplace(id, std::to_string(digit));
                }
                show.keyMappings = std::move(kept);
            } catch (const std::exception&) {}
        }
    }

    if (show.oscTriggerHost.empty()) {
        const auto host = settings_.stringValue("oscTriggerHost");
        if (host && !host->empty()) {
            show.oscTriggerHost = *host;
            // The port is taken only along with a stored host; without a stored port the show
            // keeps the one it has.
            if (const auto port = settings_.int64Value("oscTriggerPort"))
                show.oscTriggerPort = *port;
        }
    }
}

} // namespace brevant
