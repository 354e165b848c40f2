// Moving a loaded playlist cue from title to title.
#include <algorithm>
#include <cmath>

#include "Audio/Engine/Playlist/PlaylistPlayback.h"
#include "Audio/Engine/Playlist/PlaylistTitleResolver.h"

namespace brevant {

namespace {

constexpr double shortestTitleCrossfade = 0.1;

} // namespace

double PlaylistPlayback::titleCrossfadeSeconds(const Playlist& playlist, double outgoingDuration)
{
    if (!playlist.crossfadeEnabled) {
        return 0;
    }
    const double x = std::isnan(playlist.crossfadeSeconds) ? 0 : std::max(playlist.crossfadeSeconds, 0.0);
    // A length we cannot measure gives no crossfade rather than one of unknown length.
    if (std::isnan(outgoingDuration) || outgoingDuration < 0) {
        return 0;
    }
    const double length = std::min(x, outgoingDuration * 0.5);
    return length < shortestTitleCrossfade ? 0 : length;
}

double PlaylistPlayback::crossfadeWhilePlaying() const
{
    const Playlist* list = playlist();
    return host_.isPlaying() && list != nullptr ? titleCrossfadeSeconds(*list, host_.duration()) : 0;
}

std::optional<PlaylistSession> PlaylistPlayback::stepped(const PlaylistSession& session, int n, bool wrap)
{
    const Playlist* list = playlist();
    const auto count = static_cast<std::ptrdiff_t>(session.order.size());
    if (count == 0 || list == nullptr) {
        return std::nullopt;
    }
    PlaylistSession next = session;
    const std::ptrdiff_t i = session.index + n;
    if (i >= 0 && i < count) {
        next.index = i;
    } else if (i < 0) {
        next.index = wrap ? count - 1 : 0;
    } else if (wrap) {
        // Every wrap is a new pass: reshuffled, never opening with the title that just played.
        next.order = PlaylistSession::orderOf(*list, session.currentID(), *random_);
        next.shuffled = list->shuffle;
        next.index = 0;
    } else {
        return std::nullopt;
    }
    return next;
}

std::optional<PlaylistSession> PlaylistPlayback::preselectedSession(const PlaylistSession& session) const
{
    if (!preselectedID_) {
        return std::nullopt;
    }
    const auto found = std::find(session.order.begin(), session.order.end(), *preselectedID_);
    if (found == session.order.end()) {
        return std::nullopt;
    }
    PlaylistSession result = session;
    result.index = found - session.order.begin();
    return result;
}

void PlaylistPlayback::advanceTitle(double crossfade)
{
    const Playlist* list = playlist();
    if (list == nullptr || !session_) {
        return;
    }
    const PlaylistSession s = *session_;
    const auto pre = preselectedSession(s);
    if (!pre || *pre == s) {
        // The playlist was edited while playing: the title now at the session's position plays
        // next, not the one after it.
        const auto cur = s.currentID();
        const auto sounding = title_ ? std::optional<Uuid>(title_->id) : std::nullopt;
        if (cur != sounding) {
            if (!loadTitle(crossfade)) {
                host_.reachEnd();
            }
            return;
        }
    }
    const auto next = pre ? pre : stepped(s, 1, list->repeats);
    if (!next) {
        host_.reachEnd();
        return;
    }
    session_ = next;
    if (!loadTitle(crossfade)) {
        host_.reachEnd();
    }
}

void PlaylistPlayback::stepTitle(int n)
{
    const Playlist* list = playlist();
    if (list == nullptr || !session_) {
        return;
    }
    const PlaylistSession s = *session_;
    if (n >= 1) {
        if (const auto pre = preselectedSession(s)) {
            session_ = pre;
            loadTitle(crossfadeWhilePlaying());
            return;
        }
    }
    // While stopped, stepping past either end wraps even without repeat.
    const auto next = stepped(s, n, list->repeats || !host_.isPlaying());
    if (!next) {
        host_.reachEnd();
        return;
    }
    session_ = next;
    if (!loadTitle(crossfadeWhilePlaying()) && host_.isPlaying()) {
        host_.reachEnd();
    }
}

void PlaylistPlayback::jump(const Uuid& id)
{
    if (playlist() == nullptr || !session_) {
        return;
    }
    const auto found = std::find(session_->order.begin(), session_->order.end(), id);
    if (found == session_->order.end() || found - session_->order.begin() == session_->index) {
        return;
    }
    session_->index = found - session_->order.begin();
    // Lets a title marked skip pass the load test this once.
    setPreselectedID(id);
    loadTitle(crossfadeWhilePlaying());
}

void PlaylistPlayback::preselect(const std::optional<Uuid>& id)
{
    setPreselectedID(id == preselectedID_ ? std::nullopt : id);
}

bool PlaylistPlayback::hasNext()
{
    const Playlist* list = playlist();
    if (list == nullptr || !session_) {
        return false;
    }
    if (preselectedID_ && std::any_of(list->titles.begin(), list->titles.end(), [&](const PlaylistTitle& t) {
            return t.id == *preselectedID_;
        })) {
        return true;
    }
    const auto next = stepped(*session_, 1, list->repeats);
    if (!next) {
        return false;
    }
    // Files are not looked at here: a missing one shows up when the title is loaded.
    return next
        ->nextPlayable(
            *list, list->repeats, 1, [](const PlaylistTitle& t) { return !t.skip; }, *random_)
        .has_value();
}

double PlaylistPlayback::upcomingCrossfadeSeconds()
{
    const Playlist* list = playlist();
    if (list != nullptr && hasNext()) {
        return titleCrossfadeSeconds(*list, host_.duration());
    }
    return host_.nextCrossfadeSeconds();
}

} // namespace brevant
