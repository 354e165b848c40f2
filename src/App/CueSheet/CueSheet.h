#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "App/CueSheet/CueSheetOptions.h"
#include "App/CueSheet/CueSheetRate.h"
#include "Models/Common/Uuid.h"

namespace brevant {
struct Show;
struct Track;
class TrackList;
class WaveformStore;
} // namespace brevant

// The cue sheet: a show's facts and timed events as plain, formatted values, and the CSV and
// pagination built on them. Pure functions; nothing here keeps state.
namespace brevant::CueSheet {

// One timed event of a cue.
struct Event {
    enum class Kind : std::uint8_t {
        preRoll = 0,
        preRollMidi,
        preRollOSC,
        start,
        fadeIn,
        section,
        loop,
        note,
        midi,
        osc,
        fadeOut,
        end,
    };

    double time = 0; // seconds from the cue's start; negative in the pre-roll
    std::optional<QString> bar; // "bar.beat"; none without a usable grid
    QString timecode; // empty for a playlist cue
    Kind kind = Kind::start;
    QString name;
    QString detail;

    bool operator==(const Event&) const = default;
};

QString label(Event::Kind kind);
// The group of a kind when events are ordered by type (0 "Start & End" ... 5 "OSC Triggers").
int groupIndex(Event::Kind kind);
QString groupTitle(int group);
std::optional<Event::Kind> kindFromRawValue(int raw);

struct EventGroup {
    std::optional<QString> title;
    std::vector<Event> events;
    bool operator==(const EventGroup&) const = default;
};

struct Fact {
    QString label;
    QString value;
    bool operator==(const Fact&) const = default;
};

struct StemRow {
    QString slot;
    QString file;
    QString level;
    QString state;
    QString output;
    bool operator==(const StemRow&) const = default;
};

struct Timeline {
    struct Span {
        double start = 0;
        double end = 0;
        QString name;
        std::optional<QString> colorHex;
        bool operator==(const Span&) const = default;
    };

    double preRoll = 0;
    double length = 0;
    double fileStart = 0;
    double fileDuration = 0;
    std::vector<Span> sections;
    std::vector<Span> loops;
    std::vector<double> notes;

    bool operator==(const Timeline&) const = default;
};

struct CueRow {
    int number = 0;
    QString name;
    std::optional<QString> colorHex;
    double length = 0;
    QString timecode;
    QString tempo;
    QString preRoll;
    QString flow;
    QString fire;
    bool skip = false;
    bool operator==(const CueRow&) const = default;
};

struct SlotRow {
    QString name;
    std::optional<QString> role;
    QString output;
    bool operator==(const SlotRow&) const = default;
};

struct CuePage {
    int number = 0;
    Uuid cueID;
    QString name;
    std::optional<QString> colorHex;
    bool skip = false;
    bool isPlaylist = false;
    std::vector<Fact> facts;
    std::vector<QString> contents;
    std::vector<Event> events;
    std::vector<StemRow> stems;
    Timeline timeline;
    bool operator==(const CuePage&) const = default;
};

struct Document {
    QString title;
    std::optional<QString> setlist;
    QString rateLabel;
    double totalLength = 0;
    std::optional<QString> oscTarget;
    std::vector<CueRow> cues;
    std::vector<SlotRow> layout;
    std::vector<CuePage> pages;
    bool operator==(const Document&) const = default;
};

// The peaks of each cue's mixed audio, keyed by cue id.
using PeakMap = std::map<Uuid, std::vector<float>>;

Document document(const Show& show, TimecodeRate rate, const Options& options);

// Waits for the peaks of every audible lane of the running order (click and guide left out),
// then gives each cue's overview. Runs its continuation on the main thread; the store must
// outlive the future or the result is empty.
QFuture<PeakMap> peaks(const Show& show, WaveformStore& store);

std::vector<EventGroup> eventGroups(const std::vector<Event>& events, Options::Order order);

// The CSV text of the document: CR LF lines, quoted fields where needed, texts from the show
// that a spreadsheet would run as formulas made inert with a leading apostrophe.
QString csv(const Document& document, const Options& options);
// Time text of the CSV: "-0:04.00", "1:15.50"; hundredths cut, not rounded.
QString csvTime(double seconds);
QByteArray csvBytes(const Document& document, const Options& options);

// Pagination of one run of tables.
struct Table {
    double header = 0;
    std::vector<double> rows;
    double gap = 0;
    bool operator==(const Table&) const = default;
};

struct Slice {
    int table = 0;
    int first = 0; // rows first ..< end
    int end = 0;
    bool operator==(const Slice&) const = default;
};

std::vector<std::vector<Slice>> layout(const std::vector<Table>& tables, double first, double rest, bool firstOccupied);

// --- Shared with the page builder and its tests ---

// The measures of one cue that its events, facts and timeline share.
struct Measures {
    double start = 0;
    double end = 0;
    double beat = 0;
    bool gridUsable = false;
    double barLength = 0;
    double barOne = 0;
    double crossfadeIn = 0;
    double preRoll = 0;
    double offset = 0;
    double held = 0;
    const Track* next = nullptr;
};

Measures measures(const Track& track, int number, const TrackList& order);
// The event list of one cue, sorted.
std::vector<Event> events(const Track& track, const Measures& m, TimecodeRate rate, const Options& options);
QString flow(const Track& track, const Track* next, bool longText);
const Track* next(int index, const TrackList& order);
QString preRollText(const Track& track, const Measures& m);
// A length as quarter bars on a usable grid, else as time text.
QString span(double seconds, double barLength);

} // namespace brevant::CueSheet
