/*
 * Drives a BackgroundActivity through short sequences of announced and completed work, then
 * compares the open jobs and the summary text with what the sequence should leave. Announcing
 * raises a kind's total, completing raises its done count, and the job vanishes once done reaches
 * the total. The summary follows the same state, with one line per open job. Further tests count
 * the change signals and map raw numbers to kinds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Audio/Common/BackgroundActivity.h"

using brevant::BackgroundActivity;
using Kind = BackgroundActivity::Kind;
using Job = BackgroundActivity::Job;

TEST(BackgroundActivity, JobsAndSummaryFollowAddAndComplete)
{
    struct Case {
        const char* label;
        std::function<void(BackgroundActivity&)> steps;
        // Job holds the done count first, then the total, so Job{1, 2} reads "1 of 2"; a finished
        // kind has no entry.
        std::map<Kind, Job> jobs;
        QString summary;
    };
    const std::vector<Case> cases = {
        {"nothing announced", [](BackgroundActivity&) {}, {}, ""},
        {"a count of 0 is ignored", [](BackgroundActivity& a) { a.add(Kind::waveforms, 0); }, {}, ""},
        {"a negative count is ignored", [](BackgroundActivity& a) { a.add(Kind::spectral, -2); }, {}, ""},
        {"one of two done",
         [](BackgroundActivity& a) {
             a.add(Kind::waveforms, 2);
             a.complete(Kind::waveforms, 1);
         },
         {{Kind::waveforms, Job{1, 2}}},
         "Analysing waveforms \u2014 1 of 2 files"},
        {"both done",
         [](BackgroundActivity& a) {
             a.add(Kind::waveforms, 2);
             a.complete(Kind::waveforms, 1);
             a.complete(Kind::waveforms, 1);
         },
         {},
         ""},
        {"more done than announced",
         [](BackgroundActivity& a) {
             a.add(Kind::waveforms, 2);
             // Five done out of two leaves no job behind, just as an exact finish does, instead of
             // showing "5 of 2".
             a.complete(Kind::waveforms, 5);
         },
         {},
         ""},
        {"two kinds, waveforms first",
         [](BackgroundActivity& a) {
             // Spectral is announced first yet listed second: the summary's order follows the
             // kinds, not the calls.
             a.add(Kind::spectral, 1);
             a.add(Kind::waveforms, 12);
             a.complete(Kind::waveforms, 3);
         },
         {{Kind::waveforms, Job{3, 12}}, {Kind::spectral, Job{0, 1}}},
         "Analysing waveforms \u2014 3 of 12 files\nBuilding spectral coloring \u2014 0 of 1 file"},
        {"completing a kind without a job",
         [](BackgroundActivity& a) {
             a.add(Kind::waveforms, 3);
             a.complete(Kind::spectral, 1);
         },
         {{Kind::waveforms, Job{0, 3}}},
         "Analysing waveforms \u2014 0 of 3 files"},
        {"announced in two steps",
         [](BackgroundActivity& a) {
             a.add(Kind::spectral, 3);
             a.complete(Kind::spectral, 1);
             // The job is still open at 1 of 3, so this announcement adds to it: 3 + 2 = 5, with
             // the done count kept at 1.
             a.add(Kind::spectral, 2);
         },
         {{Kind::spectral, Job{1, 5}}},
         "Building spectral coloring \u2014 1 of 5 files"},
        {"a negative completion is ignored",
         [](BackgroundActivity& a) {
             a.add(Kind::waveforms, 3);
             a.complete(Kind::waveforms, -4);
         },
         {{Kind::waveforms, Job{0, 3}}},
         "Analysing waveforms \u2014 0 of 3 files"},
    };
    for (const Case& c : cases) {
        BackgroundActivity activity;
        c.steps(activity);
        EXPECT_EQ(activity.jobs(), c.jobs) << c.label;
        EXPECT_EQ(activity.summary(), c.summary) << c.label;
    }
}

TEST(BackgroundActivity, EveryChangeOfTheJobsIsSignalled)
{
    BackgroundActivity activity;
    int changed = 0;
    QObject::connect(&activity, &BackgroundActivity::jobsChanged, [&] { ++changed; });
    activity.add(Kind::waveforms, 0);
    // No spectral job is open, so there is nothing to change and nothing to signal.
    activity.complete(Kind::spectral, 1);
    EXPECT_EQ(changed, 0);
    activity.add(Kind::waveforms, 2);
    activity.complete(Kind::waveforms, 1);
    activity.complete(Kind::waveforms, 1);
    // One signal each for the announcement, the partial completion and the completion that removes
    // the job.
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(activity.jobs().empty());
}

TEST(BackgroundActivity, KindsByRawValue)
{
    EXPECT_EQ(BackgroundActivity::kindFromRawValue(0), Kind::waveforms);
    EXPECT_EQ(BackgroundActivity::kindFromRawValue(1), Kind::spectral);
    EXPECT_EQ(BackgroundActivity::kindFromRawValue(2), std::nullopt);
    EXPECT_EQ(BackgroundActivity::kindFromRawValue(-1), std::nullopt);
    EXPECT_EQ(BackgroundActivity::allKinds, (std::array<Kind, 2>{Kind::waveforms, Kind::spectral}));
}
