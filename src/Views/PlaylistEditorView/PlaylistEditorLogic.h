#pragma once

#include <QString>
#include <Qt>
#include <optional>
#include <set>
#include <vector>

#include "Models/Cue/Playlist.h"
#include "Models/Common/Uuid.h"
#include "Views/Support/DragSource.h"

namespace brevant::playlisteditor {

// --- Title column ---

inline constexpr double defaultTitleColumnWidth = 360;
inline constexpr double minimumTitleColumnWidth = 120;
inline constexpr double maximumTitleColumnWidth = 1200;
inline constexpr auto titleColumnWidthKey = "playlist.titleColumnWidth";

// A stored width is used as stored (even outside the drag range); one that is not a finite
// number above 0 reads as absent.
double storedTitleColumnWidth(std::optional<double> stored);
// The width while the divider is dragged to `x` in the header: x - 64, within 120...1200.
double titleColumnWidthAt(double x);

// --- Clicks ---

// What a click on a title leads to.
struct Tap {
    enum class Action { none, play, preselect, rename };
    Action action = Action::none;
    std::set<Uuid> selection;
    std::optional<Uuid> lastClicked;
    bool focusList = false;
    bool operator==(const Tap&) const = default;
};

struct TapContext {
    bool editable = false;
    bool isPlaying = false; // the engine plays
    bool loaded = false; // the engine's cue is this one
    std::set<Uuid> selection;
    std::optional<Uuid> lastClicked;
};

// Ctrl stands for Command and wins over Shift; Shift with an anchor adds the range; Alt and
// Meta are not looked at. In show mode the selection and anchor are left as they are.
Tap tap(const TapContext& context, const std::vector<PlaylistTitle>& titles, const Uuid& tapped,
        Qt::KeyboardModifiers modifiers);

// --- Context menu ---

struct MenuItem {
    enum class Kind { play, preselect, rename, rereadTags, remove };
    Kind kind;
    QString title;
    bool operator==(const MenuItem&) const = default;
};

struct MenuContext {
    bool editable = false;
    bool isPlaying = false;
    bool loaded = false;
    bool isNext = false; // the title is marked to play next
    std::set<Uuid> selection;
};
std::vector<MenuItem> menu(const MenuContext& context, const Uuid& title);
// The titles the menu's removal takes: the selection when it holds the title, else the title.
std::set<Uuid> removalIDs(const std::set<Uuid>& selection, const Uuid& title);
// The titles a drag on `title` moves, by the same rule.
std::set<Uuid> movingIDs(const std::set<Uuid>& selection, const Uuid& title);

// --- Playback following ---

struct Follow {
    std::set<Uuid> selection;
    std::optional<Uuid> lastClicked;
    bool operator==(const Follow&) const = default;
};
// In edit mode the selection moves to the new playing title when it was empty or only the
// previous one; none when it stays.
std::optional<Follow> followPlaying(bool editable, const std::set<Uuid>& selection, const std::optional<Uuid>& previous,
                                    const Uuid& playing);

// --- Rows ---

struct GainReadout {
    QString text;
    bool measured = false; // a value in the readout font, else the small caption
    bool held = false; // held below the target by the true-peak ceiling
    QString tooltip;
    bool operator==(const GainReadout&) const = default;
};
// The loudness-match gain of a title; `playlist` gives the target (-16 LUFS without one).
GainReadout gainReadout(const PlaylistTitle& title, bool measuring, const Playlist* playlist);

// The rename written into the title `id`: trimmed name (none when blank) and the cleaned artist.
void applyRename(Playlist& playlist, const Uuid& id, const QString& name, const QString& artist);
void flipSkip(Playlist& playlist, const Uuid& id);

// --- Drags ---

inline constexpr auto titleMimeType = "application/x-brevant-title";

// A live reorder: edit mode, no files, a title of this editor dragged and the app's drag record
// naming that title.
bool isReorder(bool hasFiles, const std::optional<Uuid>& draggingID, const std::optional<DragSource>& source,
               bool editable);

} // namespace brevant::playlisteditor
