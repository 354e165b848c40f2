/*
 * Exercises the setlists of a show, which are named lists of cue ids that decide the running order
 * while one of them is active. The rig sets up four cues and two setlists, and the tests change
 * them through AppState and read names, ids and order back from the show. Cues belong to the show
 * and not to a setlist, so editing a setlist leaves the cues in place.
 */
#include "App/AppTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Indices 0 to 3 of ids stand for A, B, C and D in show order. "Early" holds C then A,
// deliberately not in show order, and "Late" holds D. No setlist is active at first, so order()
// gives all four cues.
struct SetlistRig : AppRig {
    SetlistRig()
    {
        start();
        Show show = showWithCues({"A", "B", "C", "D"});
        for (const Track& t : show.tracks)
            ids.push_back(t.id);
        show.setlists = {Setlist{Uuid::random(), "Early", {ids[2], ids[0]}}, Setlist{Uuid::random(), "Late", {ids[3]}}};
        edit(show);
        state->resetHistory();
    }
    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (const Track& t : state->show().playOrder())
            names.push_back(t.name);
        return names;
    }
    const Setlist& setlist(std::size_t i) const { return state->show().setlists.at(i); }
    std::vector<Uuid> ids;
};

TEST(AppStateSetlists, CreatingDuplicatingAndDeleting)
{
    SetlistRig rig;
    AppState& state = *rig.state;
    // Without a name the new setlist is numbered by its place, here the third, and becomes active.
    // With no setlist active and no cue selected it takes all cues.
    const Uuid made = state.createSetlist(std::nullopt);
    EXPECT_EQ(rig.setlist(2).name, "Setlist 3");
    EXPECT_EQ(rig.setlist(2).id, made);
    EXPECT_EQ(state.show().activeSetlistID, made);
    EXPECT_EQ(rig.order(), (std::vector<std::string>{"A", "B", "C", "D"}));

    state.activateSetlist(rig.setlist(0).id);
    state.selection().setSelectedTrackID(rig.ids[0]);
    state.createSetlist("");
    EXPECT_EQ(rig.setlist(3).name, "");
    EXPECT_EQ(rig.setlist(3).trackIDs, (std::vector<Uuid>{rig.ids[2], rig.ids[0]})) << "the active running order";
    // Several marked cues narrow the new setlist to those cues, while the single selected cue
    // above did not. Their order comes from the running order, which is the whole show once no
    // setlist is active.
    state.selection().setSelectedTrackIDs({rig.ids[0], rig.ids[1], rig.ids[3]});
    state.activateSetlist(std::nullopt);
    state.createSetlist("Three");
    EXPECT_EQ(rig.setlist(4).trackIDs, (std::vector<Uuid>{rig.ids[0], rig.ids[1], rig.ids[3]}));

    const Uuid early = rig.setlist(0).id;
    state.duplicateSetlist(early);
    EXPECT_EQ(rig.setlist(5).name, "Early Copy");
    EXPECT_EQ(rig.setlist(5).trackIDs, rig.setlist(0).trackIDs);
    EXPECT_EQ(rig.setlist(0).id, early);
    EXPECT_EQ(state.show().activeSetlistID, rig.setlist(5).id);

    // Deleting the first setlist shifts the rest down by one, so the active copy moves from index
    // 5 to 4 and stays active.
    state.deleteSetlist(early);
    EXPECT_EQ(state.show().activeSetlistID, rig.setlist(4).id) << "an inactive one goes alone";
    state.deleteSetlist(rig.setlist(4).id);
    EXPECT_EQ(state.show().activeSetlistID, std::nullopt);
    EXPECT_EQ(rig.order().size(), 4u);
}

TEST(AppStateSetlists, ActivatingRenamingAndToggling)
{
    SetlistRig rig;
    AppState& state = *rig.state;
    const Uuid early = rig.setlist(0).id;
    state.activateSetlist(early);
    state.selection().setPreselectedTrackID(rig.ids[2]);
    rig.timers->advance(1);
    const auto depth = state.undoDepth();
    // None of these calls changes anything: the setlist is already active, the name is the same,
    // the id is unknown or the list of cues is empty. They must add no undo step and keep the
    // preselected cue.
    state.activateSetlist(early);
    state.renameSetlist(early, "Early");
    state.renameSetlist(Uuid::random(), "X");
    state.toggleInSetlist(early, {});
    state.removeFromActiveSetlist({});
    EXPECT_EQ(state.undoDepth(), depth);
    EXPECT_EQ(state.selection().preselectedTrackID(), rig.ids[2]);
    state.activateSetlist(rig.setlist(1).id);
    EXPECT_EQ(state.selection().preselectedTrackID(), std::nullopt);

    state.renameSetlist(early, " Opening ");
    EXPECT_EQ(rig.setlist(0).name, " Opening ");
    // Toggling adds the missing cues as long as one is missing: A is already in, so C, A becomes
    // C, A, B. With both present, the second call removes both and leaves C.
    state.toggleInSetlist(early, {rig.ids[0], rig.ids[1]});
    EXPECT_EQ(rig.setlist(0).trackIDs, (std::vector<Uuid>{rig.ids[2], rig.ids[0], rig.ids[1]}));
    state.toggleInSetlist(early, {rig.ids[0], rig.ids[1]});
    EXPECT_EQ(rig.setlist(0).trackIDs, std::vector<Uuid>{rig.ids[2]});
}

TEST(AppStateSetlists, RemovingFromTheActiveSetlistMovesTheSelection)
{
    SetlistRig rig;
    AppState& state = *rig.state;
    state.removeFromActiveSetlist({rig.ids[0]});
    EXPECT_EQ(state.show().tracks.size(), 4u);
    EXPECT_EQ(rig.setlist(0).trackIDs.size(), 2u) << "no active setlist: nothing happens";

    state.activateSetlist(rig.setlist(0).id);
    state.selection().setSelectedTrackID(rig.ids[2]);
    // The removed cue was the selected one, so the selection moves on to A, the cue left in the
    // setlist. When A goes too, nothing remains to select.
    state.removeFromActiveSetlist({rig.ids[2]});
    EXPECT_EQ(state.selection().selectedTrackID(), rig.ids[0]);
    state.removeFromActiveSetlist({rig.ids[0]});
    EXPECT_EQ(state.selection().selectedTrackID(), std::nullopt);
    EXPECT_EQ(state.show().tracks.size(), 4u);
}

TEST(AppStateSetlists, TheRunningOrderBindingTakesOnlyTheOrder)
{
    SetlistRig rig;
    AppState& state = *rig.state;
    const auto binding = state.playOrderBinding();
    TrackList stale = binding.get();
    // The cue changes after the view took its copy; writing the copy back must not undo that.
    Show renamed = state.show();
    renamed.tracks.update(0, [](Track& t) { t.name = "A2"; });
    rig.edit(renamed);

    // Built from the old copies, which still say "A". The binding takes only the order of the ids
    // from them, so the result shows "A2".
    TrackList reordered;
    for (const std::size_t i : {3u, 0u, 1u, 2u})
        reordered.push_back(stale[i]);
    binding.set(reordered);
    EXPECT_EQ(rig.order(), (std::vector<std::string>{"D", "A2", "B", "C"}));

    const Show before = state.show();
    TrackList dropped = reordered;
    dropped.erase(0);
    binding.set(dropped);
    // This list has the right number of cues, so a check of the length alone would let it through.
    TrackList foreign = reordered;
    foreign.set(0, namedCue("Stranger"));
    binding.set(foreign);
    EXPECT_EQ(state.show(), before) << "a list that is not a reordering is refused";

    state.activateSetlist(rig.setlist(0).id);
    // With "Early" active the list must hold exactly its two cues. The check below compares the
    // tracks and not the whole show, because the active setlist has changed since the copy was
    // taken.
    TrackList swapped;
    swapped.push_back(stale[0]);
    swapped.push_back(stale[2]);
    binding.set(swapped);
    EXPECT_EQ(rig.setlist(0).trackIDs, (std::vector<Uuid>{rig.ids[0], rig.ids[2]}));
    EXPECT_EQ(state.show().tracks, before.tracks) << "with a setlist only its order changes";
}

} // namespace
} // namespace brevant::testing
