/*
 * Checks a show's audio routing against the devices at hand and words what would be silent, moved,
 * summed or in the way of timecode. audioFindings covers the output, backup and LTC devices, while
 * routingFindings covers the rows on the device that plays. Both take the routing from
 * playedRouting and let fitSummary explain what a device with too few channels changes. A slot is
 * an index shared by a track's lanes, the show's lane layout and a routing's lanes, and channels
 * count from zero. No state is kept between calls, so the result depends only on the show and
 * environment passed in.
 */
#include <algorithm>
#include <cctype>
#include <map>

#include "App/ShowCheck/ShowCheckFamilies.h"

namespace brevant::ShowCheck {

namespace {

// The pointer leads into env.outputDevices, so it holds only as long as that list is neither
// changed nor destroyed. Null covers both no uid and a uid that is not in the list.
const DeviceInfo* deviceNamed(const Environment& env, const std::optional<std::string>& uid)
{
    if (!uid)
        return nullptr;
    for (const auto& device : env.outputDevices)
        if (device.uid == *uid)
            return &device;
    return nullptr;
}

bool connected(const Environment& env, const std::optional<std::string>& uid)
{
    return deviceNamed(env, uid) != nullptr;
}

// A routing may hold fewer entries than the show has slots. A slot past the end counts as main
// mix, so with two lanes stored, slot 5 reads as main mix instead of reaching out of bounds.
LaneRouting entryAt(const OutputRouting& routing, std::size_t i)
{
    return i < routing.lanes.size() ? routing.lanes[i] : LaneRouting::mainMix();
}

Finding audioFinding(Code code, Severity severity, std::string title, std::string detail, std::string tab = "Audio",
                     std::optional<std::string> subject = std::nullopt)
{
    return Finding{code,
                   severity,
                   std::move(title),
                   std::move(detail),
                   std::nullopt,
                   Action{Fix::OpenSettings{std::move(tab)}},
                   std::move(subject)};
}

// The device's own stored routing over the slots, else the show routing; before fitting.
OutputRouting routingAsSet(const RoutingTable& table, const DeviceKey& key)
{
    if (const auto index = table.deviceRoutingIndex(key))
        return table.deviceRoutings[*index].routing.resolved(table.slotIDs,
                                                             table.showRouting.fitted(key.channelCount, table.roles));
    // Left unfitted on purpose of the comparison in fitSummary, which needs the routing before and
    // after fitting to see a difference.
    return table.showRouting;
}

// LTC plays on its own device when one is chosen, else on the device audio goes to.
std::optional<std::string> ltcDevice(const Environment& env)
{
    if (env.ltcDeviceUID)
        return env.ltcDeviceUID;
    if (auto effective = env.effectiveOutputDeviceUID())
        return effective;
    return env.systemDefaultDeviceUID;
}

// The separator goes only between items, so one item comes back unchanged and an empty list gives
// an empty text.
std::string joined(const std::vector<std::string>& items, std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

} // namespace

// Only a missing uid falls back to the system default. A uid that is given but not among the
// connected devices gives nullopt, so a caller never gets the key of a different device than it
// asked for.
std::optional<DeviceKey> deviceKey(const std::optional<std::string>& uid, const Environment& env)
{
    const auto id = uid ? uid : env.systemDefaultDeviceUID;
    const DeviceInfo* device = deviceNamed(env, id);
    if (!device)
        return std::nullopt;
    return DeviceKey{device->uid, device->name, device->channelCount};
}

// The first uid that is set wins: the routing device, then the effective output, then the system
// default. The routing device and the default are not looked up here, so callers still have to
// handle a uid with no matching device.
std::optional<std::string> playingDeviceUID(const Environment& env)
{
    if (env.routingDeviceUID)
        return env.routingDeviceUID;
    if (auto effective = env.effectiveOutputDeviceUID())
        return effective;
    return env.systemDefaultDeviceUID;
}

// When the playing device is unknown or not listed, the table is asked with no key and decides
// itself what plays.
OutputRouting playedRouting(const Show& show, const Environment& env)
{
    const auto playing = playingDeviceUID(env);
    const std::optional<DeviceKey> key = playing ? deviceKey(playing, env) : std::nullopt;
    return show.routingTable().playedRouting(key);
}

// One track with a file in a slot is enough for the slot to count for the whole show. Lanes
// without a url add nothing.
std::set<std::size_t> slotsWithAudio(const Show& show)
{
    std::set<std::size_t> rows;
    for (const auto& track : show.tracks)
        for (std::size_t i = 0; i < track.lanes.size(); ++i)
            if (track.lanes[i].url)
                rows.insert(i);
    return rows;
}

// Wider than slotsWithAudio: a click can be played live without a file in its lane, so its slot is
// added when a track has the live click on or plays a pre-roll click. A layout without a click
// slot adds nothing.
std::set<std::size_t> soundingSlots(const Show& show)
{
    auto rows = slotsWithAudio(show);
    if (const auto click = show.slotIndex(GeneratedAudio::Kind::click)) {
        const bool clicks = std::any_of(show.tracks.begin(), show.tracks.end(), [](const Track& track) {
            return track.liveClickEnabled || track.playsPreRollClick();
        });
        if (clicks)
            rows.insert(*click);
    }
    return rows;
}

// Groups routes that share channels directly or through others, using a union-find over their
// positions. Routes on channels 1-2, 2-3 and 3-4 form one group {0, 1, 2}, although the first and
// the last have no channel in common. Routes that overlap nothing are left out.
std::vector<std::vector<std::size_t>> overlapGroups(const std::vector<RowRoute>& routes)
{
    const std::size_t n = routes.size();
    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i)
        parent[i] = i;
    // A position that is its own parent is a root, which is why each one has to start out pointing
    // at itself.
    auto root = [&parent](std::size_t k) {
        while (parent[k] != k)
            k = parent[k];
        return k;
    };
    // Each pair is tested once. If both already have the same root r, the assignment writes
    // parent[r] = r and changes nothing, so no cycle can arise and root() still ends.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (routesIntersect(routes[i], routes[j]))
                parent[root(j)] = root(i);
    // Positions are added in rising order, so the members of a group are sorted and front() is the
    // smallest. The sort below relies on that.
    std::map<std::size_t, std::vector<std::size_t>> byRoot;
    for (std::size_t k = 0; k < n; ++k)
        byRoot[root(k)].push_back(k);
    std::vector<std::vector<std::size_t>> groups;
    for (auto& [unused, members] : byRoot)
        if (members.size() > 1)
            groups.push_back(std::move(members));
    // The map is ordered by root, and a root need not be the smallest member. If 0 meets 2 and 1
    // meets 2, the second pair sets parent[0] = 1, so the group {0, 1, 2} sits under root 1.
    // Sorting by first member puts the groups in row order.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

// Tells what fitting the routing to this device changes for rows that make sound, or nullopt if
// there is nothing to tell. The device is a parameter so that callers can ask about the playing
// device as well as a backup that is not in use yet. They raise the finding from info to warning
// when the silenced list has entries.
std::optional<FitSummary> fitSummary(const Show& show, const DeviceInfo& device)
{
    const RoutingTable table = show.routingTable();
    const DeviceKey key{device.uid, device.name, device.channelCount};
    const OutputRouting asSet = routingAsSet(table, key);
    const OutputRouting played = asSet.fitted(device.channelCount, table.roles);
    if (asSet == played)
        return std::nullopt;

    std::vector<std::string> moved;
    std::vector<std::string> clickAndGuide;
    std::vector<std::string> audio;
    // Rows that make no sound are skipped below, since nobody would hear their change.
    const auto sounding = soundingSlots(show);
    for (std::size_t i = 0; i < show.laneLayout.size(); ++i) {
        if (!sounding.contains(i))
            continue;
        // Going through entryAt lets routings of different length be compared: a missing entry and
        // an explicit main mix entry are equal.
        const LaneRouting a = entryAt(asSet, i);
        const LaneRouting b = entryAt(played, i);
        if (a == b)
            continue;
        const std::string name = show.laneLayout[i].displayName(static_cast<std::int64_t>(i));
        // A changed row that still has an output counts as moved. One that lost its output is
        // split by role, because a row with a role such as click or guide is worded as kept off
        // the main mix, while for other rows the main mix itself has no output.
        if (!b.isUnrouted())
            moved.push_back(name);
        else if (show.laneLayout[i].role)
            clickAndGuide.push_back(name);
        else
            audio.push_back(name);
    }
    // A changed playlist row matters only if the show has a playlist track to play through it.
    const bool hasPlaylists =
        std::any_of(show.tracks.begin(), show.tracks.end(), [](const Track& track) { return track.isPlaylist(); });
    if (!(asSet.playlist == played.playlist) && hasPlaylists) {
        if (played.playlist.isUnrouted())
            audio.push_back("playlists");
        else
            moved.push_back("playlists");
    }

    std::vector<std::string> parts;
    // A main mix that had no output to begin with is not mentioned, as fitting did not take
    // anything from it.
    if (asSet.mainRouted && !(asSet.mainRoute == played.mainRoute))
        parts.push_back("The main mix plays on " + channelText(played.mainRoute));
    if (!moved.empty()) {
        // The word "playlists" is plural even as the only entry. One lane gives "plays", while a
        // lone "playlists" or two lanes give "play".
        const bool one = moved.size() == 1 && moved.front() != "playlists";
        parts.push_back(listed(moved) + " play" + (one ? "s" : "") + " in the main mix");
    }
    // This list never holds "playlists", so its size alone settles the verb.
    if (!clickAndGuide.empty())
        parts.push_back(listed(clickAndGuide) + " " + (clickAndGuide.size() == 1 ? "is" : "are")
                        + " silent, not put on the main mix");
    if (!audio.empty()) {
        const bool one = audio.size() == 1 && audio.front() != "playlists";
        parts.push_back(listed(audio) + " " + (one ? "is" : "are")
                        + " silent \u2014 the main mix they would play in has no output");
    }
    // The routings can differ only in rows that make no sound, or in a main mix that was unrouted
    // already. Then there is nothing to report in spite of the difference found above.
    if (parts.empty())
        return std::nullopt;
    std::string sentence = joined(parts, "; ") + ".";
    // The sentence may start with "playlists" or a lane name in lower case. It has at least one
    // part here, so index 0 exists. The cast to unsigned char is needed because toupper is
    // undefined for negative values, which a char of a non-ASCII name can have.
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    // Must run before moved is handed over and after both lists are complete. Click and guide rows
    // come first, then the other silent rows.
    std::vector<std::string> silenced = clickAndGuide;
    silenced.insert(silenced.end(), audio.begin(), audio.end());
    return FitSummary{std::move(moved), std::move(silenced), std::move(sentence)};
}

// Looks ahead to a failover: would timecode meet a row of the backup routing on its channel? The
// checks run from cheap to costly and leave as soon as a clash is ruled out.
std::optional<Finding> backupLTCFinding(const Show& show, const Environment& env, const OutputRouting& backup)
{
    if (!env.ltcEnabled || !env.backupOutputDeviceUID)
        return std::nullopt;
    // Timecode with a device of its own stays there after a failover, so it can only meet the
    // backup routing if that device is the backup.
    if (env.ltcDeviceUID && *env.ltcDeviceUID != *env.backupOutputDeviceUID)
        return std::nullopt;
    // Without its own device, timecode follows the audio. If the backup places the rows just as
    // the output device does, a failover brings no clash that is not there already.
    if (!env.ltcDeviceUID && backup == show.routingTable().playedRouting(deviceKey(env.outputDeviceUID, env)))
        return std::nullopt;
    if (!backup.occupiedChannels().contains(env.ltcChannel))
        return std::nullopt;

    // The backup may be absent from the device list, as audioFindings calls this for a
    // disconnected backup too, hence the general wording as a fallback.
    const DeviceInfo* device = deviceNamed(env, env.backupOutputDeviceUID);
    const std::string name = device ? device->name : std::string("the backup device");
    std::vector<std::string> hits;
    if (backup.mainRouted && covers(backup.mainRoute, env.ltcChannel))
        hits.push_back("the main mix");
    // Bounded by both lists, since a row needs a name from the layout and a route from the
    // routing. Rows that follow the main mix are not named, as the main mix entry above already
    // stands for them.
    for (std::size_t i = 0; i < show.laneLayout.size() && i < backup.lanes.size(); ++i) {
        const auto route = backup.lanes[i].route();
        if (backup.lanes[i].isChannels() && route && covers(*route, env.ltcChannel))
            hits.push_back(show.laneLayout[i].displayName(static_cast<std::int64_t>(i)));
    }
    // Only the playlist row holds the channel.
    if (hits.empty())
        hits.push_back("the Playlist row");
    return audioFinding(Code::backupRoutingCollidesWithLTC, Severity::warning,
                        "Timecode shares a channel on the backup device",
                        "After a failover to " + name + ", timecode (channel " + channelNumber(env.ltcChannel)
                            + ") would land on the channel the backup routing gives to " + joined(hits, ", ")
                            + ". LTC would not be sent. Move " + (hits.size() == 1 ? "it" : "them")
                            + " in the backup device's routing, or choose another LTC channel.");
}

// Goes through the output device, the backup and then timecode. The timecode part at the end stops
// at its first problem, so it adds at most one finding, while the failover forecast before it is
// separate.
std::vector<Finding> audioFindings(const Show& show, const Environment& env)
{
    std::vector<Finding> found;
    const auto effective = env.effectiveOutputDeviceUID();
    if (env.outputDeviceUID && !connected(env, env.outputDeviceUID)) {
        // An effective device while the chosen one is gone means another device has taken over.
        // Without one, audio falls to the system default, which is reported as an error instead of
        // a warning.
        if (effective) {
            const DeviceInfo* device = deviceNamed(env, effective);
            const std::string name = device ? device->name : std::string("The backup device");
            found.push_back(audioFinding(Code::runningOnBackupDevice, Severity::warning, "Playing on the backup device",
                                         "The chosen output device is not connected, so audio goes to " + name
                                             + ". Playback returns to the chosen device when it is back and nothing "
                                               "is playing."));
        } else {
            found.push_back(audioFinding(Code::outputDeviceMissing, Severity::error, "Output device not connected",
                                         "The show is set to play through a device that is not available. Audio "
                                         "will go to the system default instead."));
        }
    }
    const bool onBackup = env.onBackupDevice();
    if (env.backupOutputDeviceUID) {
        const DeviceInfo* backup = deviceNamed(env, env.backupOutputDeviceUID);
        if (!backup) {
            // The fit is forecast only while the backup is idle. routingFindings makes the same
            // check for the device that plays, so doing it here after a failover would tell the
            // user twice.
            found.push_back(audioFinding(Code::backupDeviceMissing, Severity::warning,
                                         "Backup output device not connected",
                                         "If the output device fails now, audio goes to the system default instead "
                                         "of the backup."));
        } else if (!onBackup) {
            if (const auto fit = fitSummary(show, *backup)) {
                found.push_back(audioFinding(
                    Code::backupDeviceLacksChannels, fit->silenced.empty() ? Severity::info : Severity::warning,
                    "Backup device plays a fitted routing",
                    backup->name + " has " + channelCount(backup->channelCount)
                        + ", fewer than the routing uses. After a failover: " + fit->sentence + " Give " + backup->name
                        + " a routing of its own in the routing window to change that."));
            }
        }
    }
    // Once the backup is in use there is no failover left to warn about.
    if (!onBackup && env.backupOutputDeviceUID) {
        const OutputRouting backup = show.routingTable().playedRouting(deviceKey(env.backupOutputDeviceUID, env));
        if (auto finding = backupLTCFinding(show, env, backup))
            found.push_back(std::move(*finding));
    }
    // Everything from here on concerns timecode only.
    if (!env.ltcEnabled)
        return found;
    if (env.ltcDeviceUID && !connected(env, env.ltcDeviceUID)) {
        found.push_back(audioFinding(Code::ltcDeviceMissing, Severity::warning, "LTC output device not connected",
                                     "SMPTE timecode is routed to a device that is not available.", "Timecode"));
        // The channel checks below would say nothing useful about a device that is not there.
        return found;
    }
    const auto ltc = ltcDevice(env);
    const OutputRouting played = playedRouting(show, env);
    // With no LTC device chosen, ltcDevice uses this same fallback, so the two are equal, even if
    // both are empty. They can differ only when timecode has a device of its own.
    const auto audioDevice = effective ? effective : env.systemDefaultDeviceUID;
    // Only the main mix is compared here. Lanes with channels of their own are checked against
    // timecode in routingFindings.
    if (played.mainRouted && ltc == audioDevice && covers(played.mainRoute, env.ltcChannel)) {
        found.push_back(audioFinding(Code::ltcChannelConflict, Severity::warning, "LTC channel overlaps the main mix",
                                     "Timecode is set to channel " + channelNumber(env.ltcChannel)
                                         + ", which carries the music. LTC will not be sent.",
                                     "Timecode"));
        return found;
    }
    const DeviceInfo* device = deviceNamed(env, ltc);
    // Channels count from zero, so a device with 2 channels has 0 and 1, and an LTC channel of 2
    // is the first to be reported.
    if (device && env.ltcChannel >= device->channelCount) {
        found.push_back(audioFinding(Code::ltcChannelUnavailable, Severity::warning, "LTC channel does not exist",
                                     device->name + " has " + channelCount(device->channelCount)
                                         + "; timecode is set to channel " + channelNumber(env.ltcChannel) + ".",
                                     "Timecode"));
    }
    return found;
}

// Reports lanes without output first, which works without a known device. The fitting, timecode
// and overlap checks follow and need the playing device, so they are skipped when it is not
// listed.
std::vector<Finding> routingFindings(const Show& show, const Environment& env)
{
    std::vector<Finding> found;
    const RoutingTable table = show.routingTable();
    const auto playing = playingDeviceUID(env);
    const std::optional<DeviceKey> key = playing ? deviceKey(playing, env) : std::nullopt;
    const OutputRouting played = table.playedRouting(key);
    const auto withAudio = slotsWithAudio(show);

    // Lanes set to main mix go silent along with it. Slots missing from the routing count as main
    // mix through entryAt and are named too.
    if (!played.mainRouted) {
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < show.laneLayout.size(); ++i)
            if (withAudio.contains(i) && entryAt(played, i).isMain())
                rows.push_back(show.laneLayout[i].displayName(static_cast<std::int64_t>(i)));
        if (!rows.empty())
            found.push_back(audioFinding(Code::lanesFollowUnroutedMain, Severity::warning,
                                         "Lanes play into an unrouted main mix",
                                         "The Main Mix row has no output, and " + joined(rows, ", ") + " still follow"
                                             + (rows.size() == 1 ? "s" : "")
                                             + " it. That audio will not be heard \u2014 give those lanes channels of "
                                               "their own, or route the main mix."));
    }

    // The lanes as they were set, before the last fitting to the device. A lane the user left
    // unrouted is thus told apart from one that lost its output in fitting, which fitSummary
    // reports below.
    std::vector<LaneRouting> asSet;
    if (key) {
        if (const auto index = table.deviceRoutingIndex(*key))
            asSet = table.deviceRoutings[*index]
                        .routing.resolved(table.slotIDs, table.showRouting.fitted(key->channelCount, table.roles))
                        .lanes;
        else
            asSet = table.showRouting.lanes;
    } else {
        // Without a key there is no device entry to look up, so the played routing stands in.
        asSet = played.lanes;
    }
    // Stopping at the end of asSet loses nothing, because a slot past it counts as main mix and so
    // cannot be unrouted.
    for (std::size_t i = 0; i < show.laneLayout.size() && i < asSet.size(); ++i) {
        if (!asSet[i].isUnrouted() || !withAudio.contains(i))
            continue;
        const std::string name = show.laneLayout[i].displayName(static_cast<std::int64_t>(i));
        found.push_back(audioFinding(Code::laneUnrouted, Severity::warning, "Lane has no output: " + name,
                                     name
                                         + " is routed nowhere in the audio matrix, so it plays silently in every "
                                           "cue.",
                                     "Audio", show.laneLayout[i].id.toString()));
    }

    const DeviceInfo* device = deviceNamed(env, playing);
    if (!device)
        return found;

    if (const auto fit = fitSummary(show, *device)) {
        found.push_back(audioFinding(Code::routingFitted, fit->silenced.empty() ? Severity::info : Severity::warning,
                                     "Routing fitted to " + device->name,
                                     device->name + " has " + channelCount(device->channelCount)
                                         + ", fewer than the routing uses. " + fit->sentence + " Give " + device->name
                                         + " a routing of its own in the routing window to change that."));
    }

    struct Output {
        std::string name;
        RowRoute route;
    };
    // Holds the main mix first, if routed, then each sounding lane with channels of its own.
    // Positions in this list are therefore not slot numbers: with the main mix present, slot 0 can
    // be at position 1.
    std::vector<Output> outputs;
    if (played.mainRouted)
        outputs.push_back({"Main Mix", played.mainRoute});
    const auto sounding = soundingSlots(show);
    // Timecode can only share a channel with a lane when both are on the same device.
    const bool ltcHere = env.ltcEnabled && ltcDevice(env) == playing;
    for (std::size_t i = 0; i < show.laneLayout.size(); ++i) {
        // Lanes that follow the main mix are left out, or each would be reported as overlapping
        // it. The isChannels test also has to come before the unchecked dereference of route()
        // below.
        if (!sounding.contains(i) || i >= played.lanes.size() || !played.lanes[i].isChannels())
            continue;
        const RowRoute route = *played.lanes[i].route();
        const std::string name = show.laneLayout[i].displayName(static_cast<std::int64_t>(i));
        outputs.push_back({name, route});
        if (ltcHere && covers(route, env.ltcChannel))
            found.push_back(audioFinding(Code::laneOutputCollidesWithLTC, Severity::warning,
                                         "Lane shares a channel with timecode: " + name,
                                         name + " is on " + channelText(route) + " of " + device->name
                                             + ", which timecode is also set to (channel "
                                             + channelNumber(env.ltcChannel) + "). LTC will not be sent.",
                                         "Audio", show.laneLayout[i].id.toString()));
    }

    // Kept in the same order as outputs, so the positions that overlapGroups returns index both
    // lists.
    std::vector<RowRoute> routes;
    routes.reserve(outputs.size());
    for (const auto& output : outputs)
        routes.push_back(output.route);
    for (const auto& group : overlapGroups(routes)) {
        // Joins the positions of the group, so {0, 2, 3} becomes "0-2-3". Groups have no member in
        // common, so two groups of one run never get the same subject.
        std::string subject;
        for (std::size_t k = 0; k < group.size(); ++k)
            subject += (k > 0 ? "-" : "") + decimal(static_cast<std::int64_t>(group[k]));
        const Output& first = outputs[group[0]];
        // A pair is worded with both names and channels. A larger group is listed as a whole,
        // since its members may be linked only through one another and not each share a channel
        // with all the others.
        if (group.size() == 2) {
            const Output& second = outputs[group[1]];
            found.push_back(audioFinding(Code::rowChannelsOverlap, Severity::warning,
                                         "Two outputs share a channel: " + first.name + " and " + second.name,
                                         first.name + " is on " + channelText(first.route) + " and " + second.name
                                             + " on " + channelText(second.route)
                                             + ". The audio device will sum them together.",
                                         "Audio", subject));
        } else {
            std::vector<std::string> memberNames;
            std::vector<std::string> items;
            for (const auto position : group) {
                memberNames.push_back(outputs[position].name);
                items.push_back(outputs[position].name + " (" + channelText(outputs[position].route) + ")");
            }
            found.push_back(audioFinding(Code::rowChannelsOverlap, Severity::warning,
                                         decimal(static_cast<std::int64_t>(group.size()))
                                             + " outputs share channels: " + listed(memberNames),
                                         listed(items)
                                             + " share output channels. The audio device will sum them "
                                               "together.",
                                         "Audio", subject));
        }
    }
    return found;
}

} // namespace brevant::ShowCheck
