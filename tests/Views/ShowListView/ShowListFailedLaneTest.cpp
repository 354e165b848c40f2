// A cue row's file warning after the engine found a lane of the cue that it could not read.
#include <filesystem>
#include <fstream>

#include "Views/ShowListView/ShowListTestSupport.h"

namespace brevant::testing {
namespace {

class ShowListFailedLane : public ShowListTest {};

// A file lost or spoilt after its row was drawn shows on the row once the cue fails to load: the
// row asks about the cue's files again then, and says which of the two it is. The cue loading
// again once the file is mended takes the warning off.
TEST_F(ShowListFailedLane, ARowShowsTheWarningOnceItsCueFailsToLoad)
{
    struct Case {
        const char* name;
        bool missing;
        const char* tooltip;
    };
    for (const Case& c :
         {Case{"gone", true, "File not found – click to re-link a file, or a whole folder"},
          Case{"spoilt", false, "Audio could not be read – click to re-link a file, or a whole folder"}}) {
        SCOPED_TRACE(c.name);
        const auto ids = rig->addCues({std::string("A ") + c.name, std::string("B ") + c.name});
        const auto rowOf = [&](const Uuid& id) { return *view->model()->rowOf(id); };
        const FileUrl file = rig->media.constant(std::string(c.name) + ".wav", 2);
        rig->editTrack(ids[1], [&](Track& t) { t.lanes[0].url = file; });
        QCoreApplication::processEvents();
        ASSERT_FALSE(showlist::showsFileWarning(view->model()->row(rowOf(ids[1]))));

        std::filesystem::remove(file.path());
        if (!c.missing)
            std::ofstream(file.path()) << "this is not audio";
        rig->engine().load(rig->track(ids[1]));
        QCoreApplication::processEvents();
        const auto& row = view->model()->row(rowOf(ids[1]));
        EXPECT_TRUE(showlist::showsFileWarning(row));
        EXPECT_EQ(row.fileMissing, c.missing);
        const auto layout = TrackRowLayout::of(row, QRectF(rowRect(rowOf(ids[1]))));
        ASSERT_FALSE(layout.missing.isEmpty()) << "the warning is drawn";
        EXPECT_EQ(hitRow(row, layout, layout.missing.center()), RowHit::missingFile);
        EXPECT_EQ(rowTooltip(row, RowHit::missingFile).toStdString(), c.tooltip);
        EXPECT_FALSE(showlist::showsFileWarning(view->model()->row(rowOf(ids[0])))) << "only the failed cue's row";

        rig->media.constant(std::string(c.name) + ".wav", 2);
        rig->engine().load(rig->track(ids[1]));
        QCoreApplication::processEvents();
        EXPECT_FALSE(showlist::showsFileWarning(view->model()->row(rowOf(ids[1]))));
    }
}

} // namespace
} // namespace brevant::testing
