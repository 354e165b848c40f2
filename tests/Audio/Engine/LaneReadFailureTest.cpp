#include <filesystem>
#include <fstream>

#include "Audio/Engine/EngineTestSupport.h"

namespace brevant {
namespace {

using testing::EngineRig;
using testing::Media;

constexpr char readNotice[] = "A lane's audio couldn't be read: cut.wav goes silent. Check the file and the disk that "
                              "holds it.";

// A lane whose file is cut short under the playing cue goes silent where its data ends; at once
// the lane is marked and the operator told, once, while the other lane plays on. Files read to
// their true end, also through a rate conversion, are no failure.
TEST(LaneReadFailure, ALaneCutShortWhilePlayingIsMarkedAndToldOnce)
{
    struct Case {
        const char* name;
        int rate;
        bool cut;
    };
    for (const Case& c : {Case{"cut", 48000, true}, Case{"whole", 48000, false}, Case{"converted", 44100, false}}) {
        SCOPED_TRACE(c.name);
        Media media;
        const auto kept = media.constant("kept.wav", 3, 0.25f);
        const auto cut = media.constant("cut.wav", 3, 0.125f, c.rate);
        EngineRig rig;
        const Track track = testing::cueWith({kept, cut}, 3);
        rig.engine->load(track);
        ASSERT_TRUE(rig.engine->hasFile());
        int marked = 0;
        QObject::connect(rig.engine.get(), &PlaybackEngine::failedLanesChanged, [&] { ++marked; });
        rig.play();
        rig.advance(0.2);
        if (c.cut)
            std::filesystem::resize_file(cut.path(), std::filesystem::file_size(cut.path()) / 2);
        rig.advance(2.5);
        ASSERT_TRUE(rig.engine->isPlaying());
        const auto out = rig.captured(0);
        if (!c.cut) {
            EXPECT_FALSE(rig.engine->notice());
            EXPECT_TRUE(rig.engine->failedLanes().empty());
            EXPECT_EQ(marked, 0);
            EXPECT_NEAR(out.back(), 0.375f, 0.02f) << "both lanes sound";
            continue;
        }
        EXPECT_EQ(rig.engine->notice(), std::optional<std::string>(readNotice));
        const std::map<Uuid, std::set<Uuid>> expected{{track.id, {track.lanes[1].id}}};
        EXPECT_EQ(rig.engine->failedLanes(), expected);
        EXPECT_EQ(marked, 1);
        EXPECT_NEAR(out.back(), 0.25f, 0.02f) << "the lane kept plays on, the cut one is silent";
        // Told once: the notice dismissed stays dismissed while the reader keeps failing.
        rig.engine->setNotice(std::nullopt);
        rig.advance(0.3);
        EXPECT_FALSE(rig.engine->notice());
        EXPECT_EQ(marked, 1);
    }
}

// A lane whose file does not open when its cue loads is marked, whether the cue still plays on
// its other lanes or not at all; loading the cue again with the file back clears the mark.
TEST(LaneReadFailure, LanesThatDoNotOpenAtTheLoadAreMarkedUntilTheyLoad)
{
    Media media;
    const auto good = media.constant("good.wav", 1);
    const auto gone = FileUrl::fromPath((media.folder.path() / "gone.wav").string());
    const auto garbage = FileUrl::fromPath((media.folder.path() / "garbage.wav").string());
    std::ofstream(garbage.path()) << "this is not audio";
    struct Case {
        const char* name;
        std::vector<std::optional<FileUrl>> files;
        std::set<std::size_t> failed;
    };
    const Case cases[] = {
        {"missing alone", {gone}, {0}},
        {"unreadable alone", {garbage}, {0}},
        {"missing beside a good one", {good, gone}, {1}},
        {"an empty lane beside a missing one", {std::nullopt, gone}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        const Track track = testing::cueWith(c.files, 1);
        rig.engine->load(track);
        std::set<Uuid> lanes;
        for (const std::size_t i : c.failed)
            lanes.insert(track.lanes[i].id);
        const std::map<Uuid, std::set<Uuid>> expected{{track.id, lanes}};
        EXPECT_EQ(rig.engine->failedLanes(), expected);

        Track mended = track;
        for (const std::size_t i : c.failed)
            mended.lanes[i].url = good;
        rig.engine->load(mended);
        EXPECT_TRUE(rig.engine->hasFile());
        EXPECT_TRUE(rig.engine->failedLanes().empty());
    }
}

} // namespace
} // namespace brevant
