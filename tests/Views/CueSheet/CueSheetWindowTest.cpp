/*
 * Drives the cue sheet window through its own buttons and switches and checks what reaches the
 * settings, the preview, the save panel and the disk. CueSheetRig joins a stage rig holding a
 * fixture show to two fakes: one hands out futures for peaks that stay open until the test
 * finishes them, the other records the files that were revealed. A test queues the prompter's
 * answers first, then clicks, then calls settle() so that queued work has run before results are
 * read. Checks placed between a click and settle() look at the state of an export still under way.
 */
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "App/CueSheet/CueSheetFixture.h"
#include "App/StageDisplay/StageRig.h"
#include "Views/CueSheet/CueSheetPageView.h"
#include "Views/CueSheet/CueSheetWindow.h"
#include "Views/CueSheet/FileRevealer.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/KitTestSupport.h"
#include "Views/Screenshots.h"

namespace brevant {
namespace {

using CueSheet::Format;
using CueSheet::Options;
using CueSheet::PeakMap;
using CueSheet::Preset;
using CueSheetPDF::Paper;

class FakeRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    // In call order, so back() is the latest export, and an empty list shows that a cancelled or
    // failed export revealed nothing.
    std::vector<std::filesystem::path> revealed;
};

// Peaks that arrive only when the test says so; every request is kept.
struct FakePeaks {
    struct Request {
        // A copy of the show as it was when the peaks were asked for.
        Show show;
        // Shared because the future is still taken from the promise after the request is stored,
        // and a QPromise cannot be copied.
        std::shared_ptr<QPromise<PeakMap>> promise;
    };
    // The position is the order of asking and serves as the index for deliver().
    std::vector<Request> requests;

    // The returned function holds a plain pointer to this object, so FakePeaks must stay in place
    // for as long as a view may ask for peaks.
    CueSheetWindowServices::PeaksFunction function()
    {
        return [this](const Show& show, WaveformStore&) {
            auto promise = std::make_shared<QPromise<PeakMap>>();
            // Marks the work as started, so that the future counts as running until deliver()
            // finishes it.
            promise->start();
            requests.push_back({show, promise});
            return promise->future();
        };
    }
    // Use once for each request. The result has to go in before finish(), as a finished future
    // accepts no more, and at() throws if the request was never made. Call settle() afterwards to
    // let the view take the answer.
    void deliver(std::size_t index, const PeakMap& peaks)
    {
        requests.at(index).promise->addResult(peaks);
        requests.at(index).promise->finish();
    }
};

// Lets queued continuations and zero-time timers run.
void settle()
{
    // Several rounds, because handling one event may post the next, as when a continuation queues
    // a further step.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct CueSheetRig {
    CueSheetRig() { rig.app.state->setShow(testing::fixtureShow()); }
    // The view goes first, while the state, settings and fakes it was built on still exist.
    ~CueSheetRig() { view.reset(); }

    // The services point into this rig, so a view built from them must not outlive it. The paper
    // is fixed to A4 because tests that plan or print pages themselves compare their results with
    // the view's.
    CueSheetWindowServices services()
    {
        CueSheetWindowServices services;
        services.prompter = &rig.app.prompter;
        services.revealer = &revealer;
        services.peaks = peaks.function();
        services.automatedRun = false;
        services.paper = Paper::a4();
        return services;
    }
    // A second call destroys the earlier view, so references to that one become invalid. Building
    // the view already asks for peaks, which makes request 0 the preview's own.
    CueSheetConfigView& makeView()
    {
        view = std::make_unique<CueSheetConfigView>(state(), rig.timecode, rig.app.store, rig.app.settings, services());
        return *view;
    }
    AppState& state() { return *rig.app.state; }
    // Changes a copy and sets it back whole, so a view learns of the edit through the state, as
    // one change.
    void edit(const std::function<void(Show&)>& change)
    {
        Show show = state().show();
        change(show);
        state().setShow(show);
    }
    std::filesystem::path folder() const { return rig.app.folder.path(); }
    // Call this before the click on Export, once for each export; expectNothingPending() at the
    // end of a test then checks that the queue was used up.
    void answerSave(const std::filesystem::path& file)
    {
        rig.app.prompter.saveAnswers.push_back(Prompter::SaveChoice{file, false});
    }

    testing::StageRig rig;
    FakeRevealer revealer;
    FakePeaks peaks;
    std::unique_ptr<CueSheetConfigView> view;
};

// Returns fewer bytes if the file is shorter, and an empty string if it cannot be opened, so a
// missing export fails the comparison with "%PDF-" and does not crash the test.
std::string head(const std::filesystem::path& file, std::size_t bytes)
{
    std::ifstream in(file, std::ios::binary);
    std::string text(bytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(bytes));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

class CueSheetWindowTest : public KitTest {};

// Takes a window through open, change, front, close and reopen. Format and page belong to the
// window and are lost with it, while the options come back from the settings.
TEST_F(CueSheetWindowTest, OpenFrontsTheVisibleWindowAndANewOneStartsAfresh)
{
    CueSheetRig rig;
    Options stored = CueSheet::presetOptions(Preset::sound);
    stored.order = Options::Order::type;
    stored.save(rig.rig.app.settings, false);

    QWidget* first = CueSheetWindowController::open(rig.state(), rig.rig.timecode, rig.rig.app.store,
                                                    rig.rig.app.settings, rig.services());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Cue Sheet");
    EXPECT_EQ(first->size(), CueSheetWindowController::contentSize);
    auto* view = first->findChild<CueSheetConfigView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->options(), stored);
    EXPECT_EQ(view->format(), Format::pdf);
    // Format and page are both moved off their starting values, so a window that was rebuilt
    // instead of fronted would show PDF and page index 0.
    view->formatButton(Format::csv)->click();
    view->nextButton()->click();
    EXPECT_EQ(CueSheetWindowController::open(rig.state(), rig.rig.timecode, rig.rig.app.store, rig.rig.app.settings,
                                             rig.services()),
              first);
    EXPECT_EQ(view->format(), Format::csv) << "fronting keeps the window's state";
    EXPECT_EQ(view->shownPage(), 1);

    settle(); // layouts follow the new texts
    first->grab().save(screenshots::folder() + QStringLiteral("/cue-sheet-window.png"));

    // Turns null by itself once the window is destroyed, which is how the deletion is seen.
    QPointer<QWidget> closed(first);
    first->close();
    // Closing only posts the deletion. No event loop runs here to carry it out, so it is sent by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    QWidget* second = CueSheetWindowController::open(rig.state(), rig.rig.timecode, rig.rig.app.store,
                                                     rig.rig.app.settings, rig.services());
    auto* fresh = second->findChild<CueSheetConfigView*>();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->options(), stored) << "the stored options";
    EXPECT_EQ(fresh->format(), Format::pdf);
    EXPECT_EQ(fresh->shownPage(), 0);
    // The total depends on the fixture and is left out. The space after the 1 keeps "Page 10" from
    // matching.
    EXPECT_EQ(fresh->pageLabel()->text().left(7), "Page 1 ");
    // Deleted before rig leaves scope, since the view inside was built on the rig's state and
    // settings.
    delete second;
}

TEST_F(CueSheetWindowTest, CardsMarkTheMatchingPresetAndKeepTheOrder)
{
    CueSheetRig rig;
    auto& view = rig.makeView();
    // One mark for each card, in card order: Band is at index 1 and Lighting at index 2.
    const auto active = [&view] {
        std::vector<bool> marks;
        for (auto* card : view.presetCards())
            marks.push_back(card->isActive());
        return marks;
    };
    EXPECT_EQ(active(), (std::vector<bool>{true, false, false, false})) << "every switch on";
    view.switchBox("osc")->click();
    EXPECT_FALSE(view.options().osc);
    EXPECT_EQ(active(), (std::vector<bool>{false, false, false, false})) << "a custom mix";
    EXPECT_EQ(rig.rig.app.settings.boolValue("cueSheet.osc"), false) << "saved at once";

    view.orderButton(Options::Order::type)->click();
    EXPECT_EQ(view.orderCaption()->text(),
              "Sections, loops, notes, MIDI and OSC each in a group of their own, in time order within it.");
    view.presetCards()[1]->click(); // Band
    // The order was set to type before the card was clicked, so a preset that overwrote the order
    // would fail the comparison below.
    Options band = CueSheet::presetOptions(Preset::band);
    band.order = Options::Order::type;
    EXPECT_EQ(view.options(), band) << "exactly summary, waveform and notes, the order kept";
    EXPECT_EQ(active(), (std::vector<bool>{false, true, false, false})) << "the order does not affect the mark";
    // Goes through the table of switches, so a switch added there is compared with its option
    // without a change here.
    for (const auto& entry : Options::switches())
        EXPECT_EQ(view.switchBox(entry.key)->isChecked(), band.*entry.path) << entry.key;
    // Loading anew shows that what was written can be read back as the same options, not merely
    // that the view holds them.
    EXPECT_EQ(Options::load(rig.rig.app.settings), band);
    EXPECT_EQ(rig.rig.app.settings.stringValue("cueSheet.order"), std::optional<std::string>("type"));
}

TEST_F(CueSheetWindowTest, AutomatedRunStoresNothing)
{
    CueSheetRig rig;
    auto services = rig.services();
    services.automatedRun = true;
    // Built here rather than by makeView(), because the rig's own services have automatedRun off.
    // It is declared after rig and so is destroyed before it.
    CueSheetConfigView view(rig.state(), rig.rig.timecode, rig.rig.app.store, rig.rig.app.settings, services);
    view.presetCards()[2]->click();
    EXPECT_EQ(view.options(), CueSheet::presetOptions(Preset::lighting));
    // The click did change the options in memory; the absent keys show that neither the switches
    // nor the order were written.
    EXPECT_FALSE(rig.rig.app.settings.contains("cueSheet.summary"));
    EXPECT_FALSE(rig.rig.app.settings.contains("cueSheet.order"));
}

TEST_F(CueSheetWindowTest, CsvFormatDisablesThePageSwitchesAndProposesACsvName)
{
    CueSheetRig rig;
    auto& view = rig.makeView();
    EXPECT_TRUE(view.csvNote()->isHidden());
    EXPECT_TRUE(view.countLabel()->text().endsWith(" pages"));
    view.formatButton(Format::csv)->click();
    EXPECT_EQ(view.countLabel()->text(), "Event list");
    EXPECT_FALSE(view.csvNote()->isHidden());
    EXPECT_EQ(view.csvNote()->text(),
              "The CSV holds the event list of every cue, one line per event \u2014 the pages show what it contains.");
    for (const auto& entry : Options::switches()) {
        // Summary and waveform exist only on the pages, so CSV disables them. They stay checked,
        // so the choice is still there when PDF is picked again.
        const bool pageOnly = entry.key == "summary" || entry.key == "waveform";
        EXPECT_EQ(view.switchBox(entry.key)->isEnabled(), !pageOnly) << entry.key;
        EXPECT_TRUE(view.switchBox(entry.key)->isChecked()) << entry.key << " keeps its value";
    }
    rig.rig.app.prompter.saveAnswers.push_back(std::nullopt); // cancelled
    // Return presses the default button, Export.
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The key goes to a switch, not to Export, so the panel opens only if Return finds the default
    // button from elsewhere in the window.
    QTest::keyClick(view.switchBox("midi"), Qt::Key_Return);
    ASSERT_EQ(rig.rig.app.prompter.savePanels.size(), 1u);
    const auto& panel = rig.rig.app.prompter.savePanels[0];
    EXPECT_EQ(panel.title, "Export Cue Sheet");
    // No preset name follows, because every switch is still on.
    EXPECT_EQ(panel.suggestedName, "Tour 24 Cue Sheet.csv");
    EXPECT_EQ(panel.filterName, "Comma-Separated Text");
    EXPECT_EQ(panel.nameFilters, std::vector<std::string>{"*.csv"});
    EXPECT_EQ(panel.defaultSuffix, "csv");
    EXPECT_FALSE(view.isExporting()) << "a cancelled panel ends the export";
    EXPECT_TRUE(rig.revealer.revealed.empty());
}

// A preset's name follows an en dash, except with every switch on or a mix that matches no preset.
// The order plays no part in this. An empty show name becomes "Show", a slash becomes a hyphen,
// and spaces are kept, so " Tour " leaves two of them before "Cue Sheet".
TEST_F(CueSheetWindowTest, ProposedNames)
{
    // One switch turned off from the defaults matches no preset, so the name gets no suffix.
    Options custom;
    custom.notes = false;
    Options bandByType = CueSheet::presetOptions(Preset::band);
    bandByType.order = Options::Order::type;
    struct Case {
        std::string show;
        Options options;
        Format format;
        QString name;
    };
    const std::vector<Case> cases{
        {"Tour 24", bandByType, Format::pdf, "Tour 24 Cue Sheet \u2013 Band.pdf"},
        {"", Options{}, Format::pdf, "Show Cue Sheet.pdf"},
        {" Tour ", CueSheet::presetOptions(Preset::lighting), Format::csv,
         " Tour  Cue Sheet \u2013 Lighting & Video.csv"},
        {"Tour", CueSheet::presetOptions(Preset::sound), Format::pdf, "Tour Cue Sheet \u2013 Sound.pdf"},
        {"Tour", custom, Format::pdf, "Tour Cue Sheet.pdf"},
        {"AC/DC", Options{}, Format::csv, "AC-DC Cue Sheet.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proposedCueSheetName(c.show, c.options, c.format), c.name) << c.show;
}

TEST_F(CueSheetWindowTest, PagesAndArrows)
{
    CueSheetRig rig;
    // Summary, one page of A and three of B whose long notes go when notes are switched off.
    rig.edit([](Show& show) { show.tracks = TrackList({testing::plainCue("A", 60), testing::plainCue("B", 60)}); });
    const Paper paper = Paper::a4();
    int words = 0;
    // How many words fill three pages depends on the text layout, so the length is searched for:
    // from 200 words in steps of 100, stopping at the first that plans 5 pages. If none does,
    // words stays 0 and the assertion below ends the test.
    for (int tried = 200; tried < 20000 && words == 0; tried += 100) {
        // Each try edits a copy, so the state changes only once, with the length that was found.
        Show show = rig.state().show();
        show.tracks.update(1, [tried](Track& track) { track.timelineNotes = {testing::longNote(5, tried)}; });
        if (CueSheetPDF::plan(CueSheet::document(show, TimecodeRate::fps25, {}), {}, paper).size() == 5)
            words = tried;
    }
    ASSERT_GT(words, 0);
    rig.edit([words](Show& show) {
        show.tracks.update(1, [words](Track& track) { track.timelineNotes = {testing::longNote(5, words)}; });
    });
    auto& view = rig.makeView();
    EXPECT_EQ(view.pageLabel()->text(), "Page 1 of 5");
    EXPECT_FALSE(view.previousButton()->isEnabled());
    EXPECT_TRUE(view.nextButton()->isEnabled());
    // Four clicks lead from page 1 to page 5. The other two fall on a disabled button and must do
    // nothing.
    for (int i = 0; i < 6; ++i)
        view.nextButton()->click();
    EXPECT_EQ(view.pageLabel()->text(), "Page 5 of 5");
    EXPECT_FALSE(view.nextButton()->isEnabled());
    ASSERT_TRUE(view.pageView()->content());
    EXPECT_EQ(view.pageView()->content()->number, 5);

    // Without notes B shrinks from three pages to one, leaving 1 + 1 + 1 = 3. The asked index
    // stays 4 and the page shown is the last one there is, index 2.
    view.switchBox("notes")->click();
    EXPECT_EQ(view.pageLabel()->text(), "Page 3 of 3");
    EXPECT_EQ(view.countLabel()->text(), "3 pages");
    EXPECT_EQ(view.pageIndex(), 4) << "only the arrows change the asked page";
    // Going back counts from the page shown: index 2 becomes 1, "Page 2 of 3". Counting from the
    // asked index 4 would give 3, which still shows page 3, and the click would seem to do
    // nothing.
    view.previousButton()->click();
    EXPECT_EQ(view.pageLabel()->text(), "Page 2 of 3");

    // One page: the summary of a show without cue pages.
    rig.edit([](Show& show) { show.tracks = TrackList(std::vector<Track>{}); });
    // No click came in between; the edit of the show alone has to refresh labels and buttons.
    EXPECT_EQ(view.pageLabel()->text(), "Page 1 of 1");
    EXPECT_EQ(view.countLabel()->text(), "1 page");
    EXPECT_FALSE(view.previousButton()->isEnabled());
    EXPECT_FALSE(view.nextButton()->isEnabled());
    EXPECT_FALSE(view.exportButton()->isEnabled()) << "nothing to export without cues";

    // Summary off and no cues: the plan still has its one page, and Export stays off.
    view.switchBox("summary")->click();
    EXPECT_EQ(view.pageLabel()->text(), "Page 1 of 1");
    EXPECT_TRUE(view.pageView()->content().has_value());
    EXPECT_FALSE(view.exportButton()->isEnabled());
}

TEST_F(CueSheetWindowTest, PreviewPeaksFollowOnlyTheirSources)
{
    CueSheetRig rig;
    auto& view = rig.makeView();
    ASSERT_EQ(rig.peaks.requests.size(), 1u) << "asked for when the window opens";
    // Peaks are keyed by track id, so answers for this cue are looked up under it.
    const Uuid opener = rig.state().show().tracks[0].id;

    rig.edit([](Show& show) { show.tracks.update(0, [](Track& track) { track.timelineNotes[0].body = "Changed"; }); });
    EXPECT_EQ(rig.peaks.requests.size(), 1u) << "a note does not touch the peaks";
    bool found = false;
    for (const auto& event : view.document().pages[0].events)
        found = found || event.detail.contains("Changed");
    EXPECT_TRUE(found) << "but the preview is redrawn";

    rig.edit([](Show& show) {
        show.tracks.update(0, [](Track& track) { track.lanes[0].url = FileUrl::fromPath("/media/other.wav"); });
    });
    ASSERT_EQ(rig.peaks.requests.size(), 2u) << "a lane's file does";

    // The older answer arriving late never replaces the newer one.
    rig.peaks.deliver(1, {{opener, {0.5f}}});
    // The two answers differ, 0.5 for request 1 and 0.1 for request 0, so the map tells which was
    // kept. Settling between them makes sure the newer one lands first.
    settle();
    EXPECT_EQ(view.peaks().at(opener), std::vector<float>{0.5f});
    rig.peaks.deliver(0, {{opener, {0.1f}}});
    settle();
    EXPECT_EQ(view.peaks().at(opener), std::vector<float>{0.5f});
    ASSERT_TRUE(view.pageView()->content());
    // The page drawn has to carry the peaks too, not only the view that received them.
    ASSERT_TRUE(view.pageView()->content()->peaks);
    EXPECT_EQ(view.pageView()->content()->peaks->count(opener), 1u);
}

TEST_F(CueSheetWindowTest, ExportWritesTheKindOfTheChosenNameAndRevealsIt)
{
    CueSheetRig rig;
    auto& view = rig.makeView();
    // The baseline for the counts below: a rise means that an export, not the preview, asked for
    // peaks.
    const std::size_t previewRequests = rig.peaks.requests.size();

    // Upper-case CSV while the format is PDF: the name decides.
    const auto csv = rig.folder() / "Sheet.CSV";
    rig.answerSave(csv);
    view.exportButton()->click();
    // The click only starts the export, and the rest waits for the event loop. That is why the
    // busy state can be checked here, before settle().
    EXPECT_TRUE(view.isExporting());
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_FALSE(view.progress()->isHidden());
    settle();
    EXPECT_FALSE(view.isExporting());
    EXPECT_TRUE(view.exportButton()->isEnabled());
    EXPECT_TRUE(view.progress()->isHidden());
    // The header is the very start of the file, so a byte order mark before it would fail here.
    EXPECT_EQ(head(csv, 5), "Cue #");
    EXPECT_EQ(rig.revealer.revealed, std::vector<std::filesystem::path>{csv});
    EXPECT_EQ(rig.peaks.requests.size(), previewRequests) << "CSV needs no peaks";

    // Waveform off: the PDF never waits for analysis.
    view.switchBox("waveform")->click();
    const auto plain = rig.folder() / "plain.pdf";
    rig.answerSave(plain);
    view.exportButton()->click();
    settle();
    EXPECT_EQ(rig.peaks.requests.size(), previewRequests);
    EXPECT_EQ(head(plain, 5), "%PDF-");
    EXPECT_FALSE(view.isExporting());

    // Waveform on: the export waits for fresh peaks while the window stays usable, and works on
    // the options it started with.
    view.switchBox("waveform")->click();
    const auto waved = rig.folder() / "waved.pdf";
    rig.answerSave(waved);
    EXPECT_EQ(rig.rig.app.prompter.savePanels.size(), 2u);
    view.exportButton()->click();
    // The request is made within the click itself. Turning the waveform off and on again added
    // none, so the one extra request is the export's.
    ASSERT_EQ(rig.peaks.requests.size(), previewRequests + 1);
    settle();
    // Settling did not end the export, so it really waits for the peaks, and no partial file
    // appears meanwhile.
    EXPECT_TRUE(view.isExporting());
    EXPECT_FALSE(std::filesystem::exists(waved));
    view.presetCards()[1]->click();
    EXPECT_EQ(view.options(), CueSheet::presetOptions(Preset::band)) << "the window stays live";
    // The last request belongs to the export. An empty map is a valid answer: the PDF is written
    // without peaks instead of waiting on.
    rig.peaks.deliver(rig.peaks.requests.size() - 1, {});
    settle();
    EXPECT_FALSE(view.isExporting());
    EXPECT_EQ(head(waved, 5), "%PDF-");
    EXPECT_EQ(rig.revealer.revealed.back(), waved);
    // The third panel opened before the Band card was clicked, so its name carries no "Band".
    EXPECT_EQ(rig.rig.app.prompter.savePanels[2].suggestedName, "Tour 24 Cue Sheet.pdf");
    rig.rig.app.prompter.expectNothingPending();
    EXPECT_TRUE(rig.rig.app.prompter.alerts.empty());
}

TEST_F(CueSheetWindowTest, FailedExportShowsTheReasonAndEnablesExportAgain)
{
    CueSheetRig rig;
    auto& view = rig.makeView();
    // With the waveform off the PDF does not wait for peaks that nobody delivers in this test.
    view.switchBox("waveform")->click();
    // A path below a plain file cannot be created by any user, root included, which a folder
    // without write permission would not guarantee.
    const auto notAFolder = rig.folder() / "file.txt";
    std::ofstream(notAFolder) << "a file, not a folder";
    // Both formats go through the same view, so the second round also shows that an export can
    // start after a failed one.
    for (const char* name : {"sheet.pdf", "sheet.csv"}) {
        const auto target = notAFolder / name;
        rig.answerSave(target);
        rig.rig.app.prompter.alertAnswers.push_back(0);
        view.exportButton()->click();
        settle();
        ASSERT_FALSE(rig.rig.app.prompter.alerts.empty()) << name;
        const auto& alert = rig.rig.app.prompter.alerts.back();
        // The title carries the system's own text for the error, so the user learns the cause.
        EXPECT_NE(alert.title.find("Not a directory"), std::string::npos) << alert.title;
        EXPECT_EQ(alert.style, Prompter::Style::critical);
        EXPECT_FALSE(view.isExporting());
        EXPECT_TRUE(view.exportButton()->isEnabled());
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_TRUE(rig.revealer.revealed.empty());
    rig.rig.app.prompter.expectNothingPending();
}

// The preview at print size against the PDF page rasterised at 72 dpi.
TEST_F(CueSheetWindowTest, PreviewGrabMatchesThePrintedPage)
{
    QProcess probe;
    // "command -v" exits with 0 only if the tool is found. A missing tool fails the test rather
    // than skipping the comparison.
    probe.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v pdftoppm")});
    probe.waitForFinished();
    ASSERT_EQ(probe.exitCode(), 0) << "pdftoppm is missing: scripts/install-deps installs poppler-utils";

    CueSheetRig rig;
    auto& view = rig.makeView();
    const Uuid opener = rig.state().show().tracks[0].id;
    // Values swing between 0 and 1, one wave about every 188 entries, so a shifted or stretched
    // waveform would show in the comparison.
    std::vector<float> wave(4000);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(i) / 30));
    // Delivered and settled before anything is drawn, so the preview and the PDF use the same
    // peaks.
    rig.peaks.deliver(0, {{opener, wave}});
    settle();
    view.nextButton()->click(); // the opener's first page

    const Paper paper = Paper::a4();
    const auto file = rig.folder() / "compare.pdf";
    // Document, options and peaks are the view's own, so a difference between the images can come
    // only from the drawing.
    CueSheetPDF::write(view.document(), view.options(), view.peaks(), file, paper);
    QTemporaryDir dir;
    const QString prefix = dir.filePath("page");
    QProcess render;
    // At 72 dpi one pixel is one point, which makes A4 595 x 842 pixels. Only page 2 is rendered,
    // and -singlefile keeps the page number out of the name, giving page.png.
    render.start("pdftoppm", {"-r", "72", "-f", "2", "-l", "2", "-singlefile", "-png",
                              QString::fromStdString(file.string()), prefix});
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0);
    // One byte a pixel, 0 for black and 255 for white, so the scan lines below can be added up
    // directly.
    const QImage printed = QImage(prefix + ".png").convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(printed.size(), QSize(595, 842));

    // The preview's own content in a page view at print size (scale 1).
    ASSERT_TRUE(view.pageView()->content());
    EXPECT_EQ(view.pageView()->content()->number, 2);
    CueSheetPageView page(paper);
    page.setContent(view.pageView()->content());
    page.resize(595, 842);
    // The page fills the widget without margins, so pixels at the same position can be compared.
    EXPECT_EQ(CueSheetPageView::pageRect(QSizeF(595, 842), paper), QRectF(0, 0, 595, 842));
    const QImage grabbed = page.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    // Holds at a device pixel ratio of 1; on a scaled screen grab() returns more pixels.
    ASSERT_EQ(grabbed.size(), printed.size());

    // Compared in 4 x 4 blocks, so that a glyph edge a fraction of a pixel apart does not count.
    long long total = 0;
    int far = 0;
    int blocks = 0;
    int inked = 0;
    // 210 rows of 148 blocks make 31,080. The last 2 pixel rows and 3 columns do not fill a block
    // and are left out.
    for (int by = 0; by + 4 <= 842; by += 4)
        for (int bx = 0; bx + 4 <= 595; bx += 4) {
            int a = 0;
            int b = 0;
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    a += printed.constScanLine(y)[x];
                    b += grabbed.constScanLine(y)[x];
                }
            // The sums are compared, not single pixels, so an edge that moves within its block
            // gives 0. Dividing by 16 turns the difference into grey levels per pixel.
            const int difference = std::abs(a - b) / 16;
            total += difference;
            far += difference > 48 ? 1 : 0;
            // A block counts as inked when its mean is below 200: 4 black pixels among 12 white
            // give 191 and count, 3 among 13 give 207 and do not.
            inked += a / 16 < 200 ? 1 : 0;
            ++blocks;
        }
    // Two blank pages would match perfectly, so a minimum of ink is required first.
    EXPECT_GT(inked, 200);
    EXPECT_LT(static_cast<double>(total) / blocks, 2.0);
    // The mean alone could hide a small missing item. Here 31,080 / 200 = 155, so at most 154
    // blocks may differ strongly.
    EXPECT_LT(far, blocks / 200);
}

TEST_F(CueSheetWindowTest, PageFitsTheAreaAtAnyScale)
{
    const Paper letter = Paper::letter();
    // Letter is 612 x 792 points. A width of 306 halves it to 306 x 396, centred in the height
    // with 302 above and below.
    EXPECT_EQ(CueSheetPageView::pageRect(QSizeF(306, 1000), letter), QRectF(0, (1000 - 396) / 2.0, 306, 396));
    EXPECT_EQ(CueSheetPageView::pageRect(QSizeF(2000, 1584), letter), QRectF((2000 - 1224) / 2.0, 0, 1224, 1584))
        << "a large area enlarges the page";
    // An area without size, as before the first layout, gives an empty rectangle.
    EXPECT_TRUE(CueSheetPageView::pageRect(QSizeF(0, 0), letter).isEmpty());
}

} // namespace
} // namespace brevant
