/*
 * Refuses documents that ask for too much and brings older ones into the current shape. The size
 * checks come in two forms: checkDocumentLanes counts over the raw text before a value exists,
 * while checkLaneBudget and checkCueBudget count in parsed JSON; a failed check throws a
 * DecodeError that names the numbers. migrate gives single-file cues a lane, grows the layout to
 * the widest cue and carries old row routings over, with the help of the LegacyTrack records.
 * fitLanesToLayout makes a cue's lanes match the slots, and lane edits use it as well.
 */
#include "Models/Show/ShowMigration.h"

#include "Models/Show/Show.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <charconv>
#include <unordered_map>
#include <vector>

namespace brevant::showmigration {
namespace {

struct LegacyLane {
    std::string name;
    static LegacyLane fromJson(const json::Json& value)
    {
        const json::ObjectReader reader(value, "lane");
        return LegacyLane{reader.value<std::string>("name", {})};
    }
};

struct LegacySlotBackup {
    std::optional<Uuid> id;
    std::optional<LaneRouting> backupRouting;
    static LegacySlotBackup fromJson(const json::Json& value)
    {
        const json::ObjectReader reader(value, "lane slot");
        return LegacySlotBackup{reader.optional<Uuid>("id"), reader.optional<LaneRouting>("backupRouting")};
    }
};

// An optional sign and decimal digits, within 64 bits.
std::optional<std::int64_t> rowNumber(const std::string& text)
{
    // from_chars takes no plus sign, so the sign is split off and only a minus put back. "+3"
    // gives 3; "", "-", "3a" and a number beyond 64 bits give none.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

Lane emptyLane()
{
    return Lane{};
}

} // namespace

LegacyTrack LegacyTrack::fromJson(const json::Json& value)
{
    const json::ObjectReader reader(value, "cue");
    LegacyTrack legacy;
    legacy.url = reader.optional<FileUrl>("url");
    if (auto path = reader.optional<std::string>("relativePath"))
        legacy.relativePath = safeRelativePath(*path);
    for (const LegacyLane& lane : reader.value<std::vector<LegacyLane>>("lanes", {}))
        legacy.laneNames.push_back(lane.name);
    // Tells whether the member is there, not what it holds: a saved false counts as saved.
    legacy.savedLiveClick = reader.contains("liveClickEnabled");
    return legacy;
}

std::map<std::string, std::string> keyMappingsFromNumberMappings(const std::map<std::string, std::int64_t>& numbers)
{
    std::map<std::string, std::string> keys;
    // Only 0 to 9 have a digit key: 7 becomes "7", while 10 and -1 are left out.
    for (const auto& [cue, number] : numbers)
        if (number >= 0 && number <= 9)
            keys.emplace(cue, std::string(1, static_cast<char>('0' + number)));
    return keys;
}

// Tests rows, then cues, then their product, in that order because the product relies on the first
// two. With 1000 cues of 20 rows it is 20000 lanes, above the 16384 free ones, so the document
// must have 20000 * 128 = 2560000 bytes; one byte fewer divides to 19999 and is refused. Without
// documentBytes this last test is left out.
void checkLaneBudget(std::size_t cues, std::size_t rows, std::optional<std::size_t> documentBytes)
{
    if (rows > Show::maxLaneSlots)
        throw json::DecodeError("the show has " + std::to_string(rows) + " lane rows; at most "
                                + std::to_string(Show::maxLaneSlots) + " are supported");
    checkCueCount(cues);
    // Every cue gets one lane per row, whether the document holds it or it is padded: what the
    // document asks for, not what it holds, is what reading costs. cues <= maxCues and
    // rows <= maxLaneSlots, so the product cannot overflow.
    const std::size_t lanes = cues * rows;
    const std::string asked = "the show has " + std::to_string(cues) + " cues of " + std::to_string(rows) + " lanes ("
                              + std::to_string(lanes) + " lanes in all)";
    if (lanes > Show::maxLanes)
        throw json::DecodeError(asked + "; at most " + std::to_string(Show::maxLanes) + " lanes in all are supported");
    // Beyond the free lanes, the document pays for each lane with bytes of its own.
    if (documentBytes && lanes > Show::freeLanes && lanes > *documentBytes / Show::documentBytesPerLane)
        throw json::DecodeError(asked + ", far more than a document of " + std::to_string(*documentBytes)
                                + " bytes holds");
}

// Counts in parsed JSON what LaneCounter counts in text. No byte count is passed on, so only the
// fixed limits apply here. A root that is no object has nothing to count and passes.
void checkLaneBudget(const json::Json& root)
{
    if (!root.is_object())
        return;
    std::size_t cues = 0;
    std::size_t rows = 0;
    if (const auto tracks = root.find("tracks"); tracks != root.end() && tracks->is_array()) {
        cues = tracks->size();
        for (const json::Json& cue : *tracks) {
            if (!cue.is_object())
                continue;
            const auto lanes = cue.find("lanes");
            std::size_t count = lanes != cue.end() && lanes->is_array() ? lanes->size() : 0;
            if (count == 0 && cue.contains("url"))
                count = 1; // a single-file cue gets one lane
            rows = std::max(rows, count);
        }
    }
    if (const auto layout = root.find("laneLayout"); layout != root.end() && layout->is_array())
        rows = std::max(rows, layout->size());
    checkLaneBudget(cues, rows, std::nullopt);
}

namespace {

// Counts cues and lane rows while the document streams past, building no values: what it asks
// for is refused before reading it costs anything. Stops at malformed or too deep text, which
// the full reading then refuses with its own reason.
class LaneCounter final : public json::Json::json_sax_t {
public:
    explicit LaneCounter(int maxDepth) : maxDepth_(maxDepth) {}

    std::size_t cues() const { return cues_; }
    std::size_t rows() const { return rows_; }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        Frame& frame = frames_.back();
        // Cleared first, so that the value of another member is not taken for the one before it.
        frame.key = Key::other;
        if (frame.kind == Kind::root && name == "tracks")
            frame.key = Key::tracks;
        else if (frame.kind == Kind::root && name == "laneLayout")
            frame.key = Key::layout;
        else if (frame.kind == Kind::cue && name == "lanes")
            frame.key = Key::lanes;
        else if (frame.kind == Kind::cue && name == "url")
            frame.hasUrl = true;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::Json::exception&) override { return false; }

private:
    enum class Kind { root, tracks, cue, lanes, layout, other };
    enum class Key { tracks, layout, lanes, other };
    // One open object or array. The stack of them tells where in the document the next value
    // stands, which is why a "tracks" deeper down is not counted.
    struct Frame {
        Kind kind = Kind::other;
        Key key = Key::other; // the member being read, in an object
        std::size_t count = 0; // elements, in an array
        bool hasUrl = false; // of a cue
        std::size_t lanes = 0; // of a cue
    };

    // What a value starting now is, from where it stands.
    Kind kindOfNext(bool object) const
    {
        if (frames_.empty())
            return object ? Kind::root : Kind::other;
        const Frame& parent = frames_.back();
        if (parent.kind == Kind::tracks && object)
            return Kind::cue;
        if (object)
            return Kind::other;
        if (parent.kind == Kind::root && parent.key == Key::tracks)
            return Kind::tracks;
        if (parent.kind == Kind::root && parent.key == Key::layout)
            return Kind::layout;
        if (parent.kind == Kind::cue && parent.key == Key::lanes)
            return Kind::lanes;
        return Kind::other;
    }
    bool value()
    {
        if (!frames_.empty())
            ++frames_.back().count;
        return true;
    }
    bool open(bool object)
    {
        const Kind kind = kindOfNext(object);
        // The new object or array is first counted in its parent, as the frame on top changes with
        // the push below.
        value();
        // With a limit of 256 the 256th level opens and the 257th stops the parse.
        if (frames_.size() >= static_cast<std::size_t>(maxDepth_))
            return false;
        frames_.push_back(Frame{kind});
        return true;
    }
    bool close()
    {
        const Frame frame = frames_.back();
        frames_.pop_back();
        switch (frame.kind) {
        case Kind::tracks:
            // The largest count is kept, so a document that repeats the member is judged by its
            // longest array.
            cues_ = std::max(cues_, frame.count);
            break;
        case Kind::layout:
            rows_ = std::max(rows_, frame.count);
            break;
        case Kind::lanes:
            // The parent of a lanes array is a cue, so the count goes to that cue's frame and is
            // judged when it closes.
            frames_.back().lanes = frame.count;
            break;
        case Kind::cue:
            // A single-file cue gets one lane.
            rows_ = std::max(rows_, frame.lanes == 0 && frame.hasUrl ? std::size_t{1} : frame.lanes);
            break;
        case Kind::root:
        case Kind::other:
            break;
        }
        return true;
    }

    int maxDepth_;
    std::vector<Frame> frames_;
    std::size_t cues_ = 0;
    std::size_t rows_ = 0;
};

} // namespace

void checkDocumentLanes(std::string_view document, int maxDepth)
{
    LaneCounter counter(maxDepth);
    // A parse that stops early returns false, and no budget is then checked here; the last
    // argument makes text after the root such a stop too.
    if (json::Json::sax_parse(document, &counter, json::Json::input_format_t::json, true))
        checkLaneBudget(counter.cues(), counter.rows(), document.size());
}

void checkCueCount(std::size_t cues)
{
    if (cues > Show::maxCues)
        throw json::DecodeError("the show has " + std::to_string(cues) + " cues; at most "
                                + std::to_string(Show::maxCues) + " are supported");
}

// Adds up the items of all cues before comparing, so the limit is for the show and not for one
// cue. A member that is missing or no array counts as zero.
void checkCueBudget(const json::Json& root)
{
    if (!root.is_object())
        return;
    const auto tracks = root.find("tracks");
    if (tracks == root.end() || !tracks->is_array())
        return;
    checkCueCount(tracks->size());
    static constexpr std::array<std::string_view, 6> itemLists{
        "loops", "sections", "timelineNotes", "volumeAutomation", "midiTriggers", "oscTriggers"};
    const auto arraySize = [](const json::Json& object, std::string_view key) -> std::size_t {
        const auto it = object.find(key);
        return it != object.end() && it->is_array() ? it->size() : 0;
    };
    std::size_t items = 0;
    for (const json::Json& cue : *tracks) {
        if (!cue.is_object())
            continue;
        for (const std::string_view key : itemLists)
            items += arraySize(cue, key);
        if (const auto playlist = cue.find("playlist"); playlist != cue.end() && playlist->is_object())
            items += arraySize(*playlist, "titles");
    }
    if (items > Show::maxTimelineItems)
        throw json::DecodeError("the show has " + std::to_string(items)
                                + " loops, sections, notes, automation "
                                  "points, triggers and playlist titles; at most "
                                + std::to_string(Show::maxTimelineItems) + " are supported");
}

// The steps build on each other: lanes for single-file cues first, because they count in the
// widest cue, then slots up to that width, then routings, which need a slot for their row. tracks
// and legacy are paired by position, and the cues are changed in place.
void migrate(const std::vector<std::shared_ptr<Track>>& tracks, const std::vector<LegacyTrack>& legacy,
             std::vector<LaneSlot>& layout, const std::map<std::string, std::int64_t>& laneRouting)
{
    // Single-file cues get one lane on their file.
    for (std::size_t i = 0; i < tracks.size() && i < legacy.size(); ++i) {
        Track& track = *tracks[i];
        if (!track.lanes.empty() || !legacy[i].url)
            continue;
        Lane lane = emptyLane();
        lane.url = legacy[i].url;
        lane.relativePath = legacy[i].relativePath;
        lane.fileDuration = track.duration;
        track.lanes.push_back(std::move(lane));
    }

    std::size_t rows = layout.size();
    for (const auto& track : tracks)
        rows = std::max(rows, track->lanes.size());

    // Slots already there are kept; with two slots and a widest cue of five, slots 2 to 4 are
    // added.
    for (std::size_t i = layout.size(); i < rows; ++i) {
        LaneSlot slot;
        slot.name = dominantName(i, legacy);
        layout.push_back(std::move(slot));
    }

    for (const auto& [key, channel] : laneRouting) {
        const auto row = rowNumber(key);
        if (!row || *row < 0 || static_cast<std::uint64_t>(*row) >= rows)
            continue;
        const auto p = static_cast<std::size_t>(*row);
        // A slot routed elsewhere than to main already has its own choice, which the old entry
        // must not replace.
        if (!layout[p].routing.isMain())
            continue;
        // One lane with a file of fewer than two channels makes the whole row mono. Lanes without
        // a file have no say, so a row without files stays stereo.
        bool stereo = true;
        for (const auto& track : tracks) {
            if (p < track->lanes.size() && track->lanes[p].url && track->lanes[p].channelCount < 2) {
                stereo = false;
                break;
            }
        }
        const std::int64_t first = std::clamp<std::int64_t>(channel, 0, RowRoute::maxChannel);
        layout[p].routing = LaneRouting::channels(RowRoute{first, stereo});
    }
}

// Picks the name most cues use for that lane. Names met equally often go to the one met first:
// Bass, Drums, Drums, Bass gives Bass. When no cue names the lane, the result is an empty string.
std::string dominantName(std::size_t at, const std::vector<LegacyTrack>& legacy)
{
    struct Tally {
        std::size_t count = 0;
        std::size_t firstMet = 0;
    };
    std::unordered_map<std::string, Tally> tallies;
    for (std::size_t k = 0; k < legacy.size(); ++k) {
        if (at >= legacy[k].laneNames.size() || legacy[k].laneNames[at].empty())
            continue;
        // The starting tally is used only when the name is new, so firstMet keeps the first cue's
        // position.
        auto [it, inserted] = tallies.try_emplace(legacy[k].laneNames[at], Tally{0, k});
        ++it->second.count;
    }
    const std::string* best = nullptr;
    Tally bestTally;
    for (const auto& [name, tally] : tallies) {
        // The map has no fixed order, so without the tie test the name picked among equal counts
        // would depend on that order.
        if (!best || tally.count > bestTally.count
            || (tally.count == bestTally.count && tally.firstMet < bestTally.firstMet)) {
            best = &name;
            bestTally = tally;
        }
    }
    return best ? *best : std::string();
}

std::optional<StoredRouting> legacyBackupRouting(const json::ObjectReader& root, const std::vector<LaneSlot>& layout)
{
    const auto linked = root.optional<bool>("backupRoutingLinked");
    // Only a saved false leads to a routing; missing or true means none.
    if (!linked || *linked)
        return std::nullopt;
    const auto mainRoute = root.optional<RowRoute>("backupStoredMainRoute");
    if (!mainRoute)
        return std::nullopt;
    const auto records =
        root.tolerant<std::vector<LegacySlotBackup>>("laneLayout").value_or(std::vector<LegacySlotBackup>{});
    StoredRouting routing;
    routing.mainRoute = *mainRoute;
    // Records and slots are paired by position, but the routing is stored under the slot's
    // identifier. A record without one stands for the main mix.
    for (std::size_t i = 0; i < records.size() && i < layout.size(); ++i)
        routing.lanes[layout[i].id.toString()] = records[i].backupRouting.value_or(LaneRouting::mainMix());
    routing.mainRouted = root.value<bool>("backupMainRouted", true);
    routing.playlist = root.value<LaneRouting>("backupPlaylistRouting", LaneRouting::mainMix());
    return routing;
}

bool fitLanesToLayout(Track& track, const std::vector<LaneSlot>& layout)
{
    // Lanes in step are left untouched, and the false result lets normalizeLanes skip storing the
    // cue.
    bool inStep = track.lanes.size() == layout.size();
    for (std::size_t i = 0; inStep && i < layout.size(); ++i)
        inStep = track.lanes[i].id == layout[i].id;
    if (inStep)
        return false;
    if (track.lanes.size() > layout.size())
        track.lanes.resize(layout.size());
    while (track.lanes.size() < layout.size())
        track.lanes.push_back(emptyLane());
    // Identifiers go by position, not by search: a lane takes that of whatever slot stands at its
    // index. An edit that moves slots must therefore move the lanes first, as moveLaneSlot does.
    for (std::size_t i = 0; i < layout.size(); ++i)
        track.lanes[i].id = layout[i].id;
    return true;
}

} // namespace brevant::showmigration
