// The playlist editor asks for the loudness of its titles each time it comes on screen, in the
// page stack the playback section keeps it in.
#include <QStackedWidget>

#include "Views/PlaylistEditorView/PlaylistEditorTestSupport.h"

namespace brevant::testing {
namespace {

using PlaylistEditorMeasuring = PlaylistEditorTest;

TEST_F(PlaylistEditorMeasuring, TitlesWhoseFilesCameLaterAreMeasuredWhenTheEditorComesBack)
{
    cue = rig->addPlaylist({"One", "Two", "Three"});
    const auto file = [this](std::size_t i) {
        return rig->media.folder.path() / ("title" + std::to_string(i) + ".wav");
    };
    // The show names files that are not there yet, as on a drive mounted after it was opened.
    state().editPlaylist(cue, [&](Playlist& p) {
        p.loudnessMatch = true;
        for (std::size_t i = 0; i < p.titles.size(); ++i)
            p.titles[i].url = FileUrl::fromPath(file(i).string());
    });
    const auto measured = [this] { return rig->track(cue).playlist->measuredCount(); };

    QStackedWidget stack;
    auto* otherCue = new QWidget(&stack);
    stack.addWidget(otherCue);
    // Made once for no cue and handed each playlist cue selected, as the playback section does.
    auto* editor = new PlaylistEditorView({state(), engine(), rig->app.store, settings}, Uuid{}, &stack);
    stack.addWidget(editor);
    stack.resize(900, 500);
    stack.show();
    const auto select = [&] {
        editor->setTrack(cue);
        stack.setCurrentWidget(editor);
    };

    select();
    EXPECT_FALSE(state().playlistMeasuring().count(cue)) << "nothing to measure yet";
    EXPECT_EQ(measured(), 0);

    for (std::size_t i = 0; i < 3; ++i)
        wav(file(i).filename().string(), 2);
    stack.setCurrentWidget(otherCue);
    select();
    ASSERT_TRUE(state().playlistMeasuring().count(cue)) << "coming back on screen asks for a measurement";
    EXPECT_TRUE(QTest::qWaitFor([&] { return measured() == 3 && !state().playlistMeasuring().count(cue); }, 120000));

    // Shown again with everything measured: a run that finds nothing to do and ends at once.
    stack.setCurrentWidget(otherCue);
    select();
    EXPECT_FALSE(state().playlistMeasuring().count(cue));
    EXPECT_EQ(measured(), 3);
}

} // namespace
} // namespace brevant::testing
