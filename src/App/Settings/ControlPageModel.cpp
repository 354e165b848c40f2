/*
 * Builds the rows and labels for keyboard and MIDI mappings from a show and the mapping tables.
 * The lists come back as sorted or filtered copies, leaving the inputs untouched. TrackNames
 * indexes the show's cues once; clash texts then take cue names from it, and the MIDI mapping list
 * takes its order from it. It copies names and positions, so it must be rebuilt after the show
 * changes.
 */
#include "App/Settings/ControlPageModel.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "App/ShowControl/MidiController.h"

namespace brevant::ControlPageModel {

QString actionTitle(ShowAction action)
{
    switch (action) {
    case ShowAction::previous:
        return QStringLiteral("Previous Track");
    case ShowAction::playPause:
        return QStringLiteral("Play / Pause");
    case ShowAction::stop:
        return QStringLiteral("Stop");
    case ShowAction::next:
        return QStringLiteral("Next Track");
    case ShowAction::go:
        return QStringLiteral("GO");
    case ShowAction::panic:
        return QStringLiteral("Panic");
    case ShowAction::sectionPrevious:
        return QStringLiteral("Previous Section");
    case ShowAction::sectionNext:
        return QStringLiteral("Next Section");
    case ShowAction::chase:
        return QStringLiteral("Chase On / Off");
    }
    // Reached only by a value outside the listed cases. With no default case, compilers can warn
    // when a new action has no title here.
    return {};
}

const std::vector<ShowAction>& allActions()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. A new action must be added here by hand as well as in actionTitle.
    static const std::vector<ShowAction> actions{
        ShowAction::previous, ShowAction::playPause,       ShowAction::stop,        ShowAction::next,  ShowAction::go,
        ShowAction::panic,    ShowAction::sectionPrevious, ShowAction::sectionNext, ShowAction::chase,
    };
    return actions;
}

TrackNames::TrackNames(const Show& show)
{
    entries_.reserve(show.tracks.size());
    std::size_t position = 0;
    // try_emplace keeps the first cue when an identifier repeats, yet the position advances for
    // the repeat too. Cues A, A, B therefore give A position 0 and B position 2, matching their
    // places in show.tracks.
    for (const Track& track : show.tracks)
        entries_.try_emplace(track.id, Entry{position++, QString::fromStdString(track.name)});
}

QString TrackNames::name(const Uuid& id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? unknownTrack : found->second.name;
}

std::optional<std::size_t> TrackNames::position(const Uuid& id) const
{
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    return found->second.position;
}

QString trackName(const Show& show, const Uuid& id)
{
    // Scans the show on every call, which suits a single lookup; TrackNames gives the same first
    // match and is cheaper for many.
    for (const Track& track : show.tracks)
        if (track.id == id)
            return QString::fromStdString(track.name);
    return unknownTrack;
}

QString keyText(const KeyStroke& key)
{
    return QStringLiteral("Key ") + QString::fromStdString(key.label());
}

QString keyStatusText(const std::optional<KeyStroke>& key)
{
    return key ? keyText(*key) : notMapped;
}

std::vector<std::pair<Uuid, KeyStroke>> sortedCueKeys(const std::map<Uuid, KeyStroke>& cueMappings)
{
    std::vector<std::pair<Uuid, KeyStroke>> pairs(cueMappings.begin(), cueMappings.end());
    // The pairs arrive in identifier order from the map, and the stable sort keeps that order for
    // cues sharing a key, so rows do not swap places between refreshes.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return pairs;
}

std::vector<SectionKeyRow> sectionKeyRows(const Show& show)
{
    std::vector<SectionKeyRow> rows;
    std::unordered_set<Uuid> listed;
    for (const Track& track : show.playOrder()) {
        for (const Section& section : track.sections) {
            // The token is tested first, so a section without a usable key never enters the listed
            // set. The row's key is built from the normalized token, not from the stored hotkey
            // text.
            const auto token = KeyStroke::normalizedToken(section.hotkey);
            // A cue a setlist holds twice lists its sections once.
            if (!token || !listed.insert(section.id).second)
                continue;
            const QString sectionName =
                section.name.empty() ? QStringLiteral("Section") : QString::fromStdString(section.name);
            rows.push_back({track.id, section.id,
                            QString::fromStdString(track.name) + QStringLiteral(" — ") + sectionName,
                            KeyStroke(*token)});
        }
    }
    return rows;
}

QString clashText(const KeyClash& clash, const TrackNames& names)
{
    // Both kinds of clash share this ending. An action reads "Also Stop — the section wins while
    // its cue plays"; a cue adds "fires" and its name, or "Unknown track" when the show lacks it.
    const QString tail = QStringLiteral(" — the section wins while its cue plays");
    if (clash.other.kind == KeyMapTarget::Kind::action)
        return QStringLiteral("Also ") + actionTitle(clash.other.action) + tail;
    return QStringLiteral("Also fires ") + names.name(clash.other.cueID) + tail;
}

std::optional<KeyClash> clashOf(const std::vector<KeyClash>& clashes, const Uuid& sectionID)
{
    for (const KeyClash& clash : clashes)
        if (clash.sectionID == sectionID)
            return clash;
    return std::nullopt;
}

QString midiStatusText(const std::optional<MidiKey>& key)
{
    return key ? QStringLiteral("Mapped to ") + QString::fromStdString(midiKeyLabel(*key)) : notMapped;
}

QString midiKeyText(const MidiKey& key)
{
    // The channel is stored from 0 and shown from 1, so 0 reads "Ch 1" and 15 reads "Ch 16".
    return QString::fromStdString(midiKeyLabel(key)) + QStringLiteral(" · Ch ") + QString::number(key.channel + 1);
}

std::vector<std::pair<Uuid, MidiKey>> sortedTrackMappings(const TrackNames& names,
                                                          const std::map<Uuid, MidiKey>& trackMappings)
{
    // Holds position and label beside the pair, so both are worked out once per mapping and not
    // again in each comparison.
    struct Entry {
        std::size_t position;
        std::string label;
        std::pair<Uuid, MidiKey> pair;
    };
    std::vector<Entry> entries;
    entries.reserve(trackMappings.size());
    // A cue the show lacks gets the largest possible position, which puts it after the known ones.
    for (const auto& [id, key] : trackMappings)
        entries.push_back(
            {names.position(id).value_or(std::numeric_limits<std::size_t>::max()), midiKeyLabel(key), {id, key}});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.position != b.position)
            return a.position < b.position;
        // Known cues have distinct positions, so the label decides only among cues the show lacks.
        return a.label < b.label;
    });
    std::vector<std::pair<Uuid, MidiKey>> sorted;
    sorted.reserve(entries.size());
    // The pairs are moved out, so entries must not be read after this loop.
    for (Entry& entry : entries)
        sorted.push_back(std::move(entry.pair));
    return sorted;
}

} // namespace brevant::ControlPageModel
