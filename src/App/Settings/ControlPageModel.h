#pragma once

#include <QString>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/ShowAction.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/ShowControl/MidiKey.h"
#include "Models/Show/Show.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The lists and texts of the Keys and MIDI pages, worked out from the show and the controllers'
// mappings on every refresh.
namespace ControlPageModel {

inline const QString unknownTrack = QStringLiteral("Unknown track");
inline const QString notMapped = QStringLiteral("Not mapped");
inline const QString learnTitle = QStringLiteral("Learn");
inline const QString learningTitle = QStringLiteral("Press a key…");

// "Previous Track", "Play / Pause", … in the order of the actions.
QString actionTitle(ShowAction action);
const std::vector<ShowAction>& allActions();

// Cue names by identifier, built once per refresh so that long lists stay cheap.
class TrackNames {
public:
    explicit TrackNames(const Show& show);
    // The first cue with that identifier, or "Unknown track".
    QString name(const Uuid& id) const;
    // The cue's place in the show's document order; none for a cue the show lacks.
    std::optional<std::size_t> position(const Uuid& id) const;

private:
    struct Entry {
        std::size_t position;
        QString name;
    };
    std::unordered_map<Uuid, Entry> entries_;
};

// The name of the first cue of the show with the identifier, or "Unknown track".
QString trackName(const Show& show, const Uuid& id);

// "Key F5", or "Not mapped".
QString keyStatusText(const std::optional<KeyStroke>& key);
// "Key " and the label.
QString keyText(const KeyStroke& key);

// Cue keys by key: digits 1-9 then 0, letters, other characters, keypad, F-keys by number,
// named keys.
std::vector<std::pair<Uuid, KeyStroke>> sortedCueKeys(const std::map<Uuid, KeyStroke>& cueMappings);

struct SectionKeyRow {
    Uuid cueID;
    Uuid sectionID;
    QString label; // "Intro — Chorus"
    KeyStroke key;
    bool operator==(const SectionKeyRow&) const = default;
};

// Section keys of the cues in running order (so only the active setlist's), in stored section
// order; sections whose key yields no token are left out.
std::vector<SectionKeyRow> sectionKeyRows(const Show& show);

// "Also Play / Pause — …" or "Also fires <cue> — …".
QString clashText(const KeyClash& clash, const TrackNames& names);
// The first clash of the section, when there is one.
std::optional<KeyClash> clashOf(const std::vector<KeyClash>& clashes, const Uuid& sectionID);

// --- MIDI ---

// "Mapped to N60", or "Not mapped".
QString midiStatusText(const std::optional<MidiKey>& key);
// "N60 · Ch 1", "CC7 · Ch 16".
QString midiKeyText(const MidiKey& key);
// Cue mappings in the show's document order (not the setlist's); cues the show lacks last;
// equal places by the key's label as plain text (so CC before N, N100 before N60).
std::vector<std::pair<Uuid, MidiKey>> sortedTrackMappings(const TrackNames& names,
                                                          const std::map<Uuid, MidiKey>& trackMappings);

} // namespace ControlPageModel
} // namespace brevant
