#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "App/ShowControl/ShowAction.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/ShowControl/MidiKey.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// What a learned computer key is bound to, as the kit's badges see it.
struct KeyBadgeTarget {
    struct Cue {
        Uuid id;
        bool operator==(const Cue&) const = default;
    };
    struct Section {
        Uuid cue;
        Uuid section;
        bool operator==(const Section&) const = default;
    };
    std::variant<ShowAction, Cue, Section> value;

    static KeyBadgeTarget action(ShowAction a) { return {a}; }
    static KeyBadgeTarget cue(const Uuid& id) { return {Cue{id}}; }
    static KeyBadgeTarget section(const Uuid& cue, const Uuid& section) { return {Section{cue, section}}; }

    bool operator==(const KeyBadgeTarget&) const = default;
};

// The text of a learned MIDI input on a badge: "N60" for a note, "CC7" for a controller; the
// channel is not shown. The MIDI input controller's own, so both always read alike.
std::string midiKeyLabel(const MidiKey& key);

// What map badges read of the MIDI input controller. The controller implements it; badges
// repaint on `changed`.
class MidiMapSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool mapMode() const = 0;
    virtual std::optional<ShowAction> learning() const = 0;
    virtual std::optional<Uuid> learningTrack() const = 0;
    virtual const std::map<ShowAction, MidiKey>& mappings() const = 0;

signals:
    // Any of the values above changed.
    void changed();
};

// What map badges read of the key map controller.
class KeyMapSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool mapMode() const = 0;
    virtual std::optional<KeyBadgeTarget> learning() const = 0;
    virtual const std::map<ShowAction, KeyStroke>& actionMappings() const = 0;

signals:
    void changed();
};

} // namespace brevant
