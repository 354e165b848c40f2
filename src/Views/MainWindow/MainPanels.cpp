/*
 * Builds the main window's panels on request: the playback section, the show list, the edit panel,
 * the notes panel and the helpline strip. The last four are made directly from the shared state
 * and services, while the playback section receives factories that make its strips and playlist
 * editor inside a host widget. Its timeline views share one playhead object and follow the
 * selected cue through the same helper. Openers for other windows are copied while a panel is
 * being made, so they must be filled in before that.
 */
#include "Views/MainWindow/MainPanels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/Support/TimerSource.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/Support/RowFit.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/EditPanelView/EditPanelView.h"
#include "Views/NotesPanelView/NotesPanelView.h"
#include "Views/PlaylistEditorView/PlaylistEditorView.h"
#include "Views/Strips/LoopStripView.h"
#include "Views/Strips/MidiTriggerTimelineView.h"
#include "Views/Strips/OSCTriggerTimelineView.h"
#include "Views/Strips/SectionTimelineView.h"
#include "Views/Strips/TimelineView.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Waveform/TimeRulerView.h"
#include "Views/Waveform/WaveformDisplay.h"
#include "Views/Waveform/WaveformOverlay.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {

// Makes no widget. The openers are not among the arguments, so openers_ has to be filled in
// separately before makePlaybackSection and makeEditPanel copy from it.
MainPanels::MainPanels(const MainWindowParts& parts, RowFit& titleRowFit, std::function<void()> showWelcome)
    : parts_(parts), titleRowFit_(titleRowFit), showWelcome_(std::move(showWelcome))
{}

namespace {

// Keeps a timeline view on the selected cue from the moment it is made.
template <typename View>
void followSelectedCue(AppState& state, View* view)
{
    // The signal only reports later changes, so the current selection is applied by hand first.
    // The view is the connection's context object, which ends the connection when the view is
    // destroyed; state is held by reference and must outlive the view.
    view->setTrackID(state.selection().selectedTrackID());
    QObject::connect(&state.selection(), &ShowSelection::selectedTrackIDChanged, view,
                     [&state, view] { view->setTrackID(state.selection().selectedTrackID()); });
}

// A strip below or above the waveform, made from its parts and kept on the selected cue.
template <typename Strip, typename StripParts>
TimelineStripStack::Factory followingStrip(AppState& state, StripParts parts)
{
    // The parts are captured by copy because the factory can run after this function has returned.
    return [&state, parts](QWidget* host) -> QWidget* {
        auto* strip = new Strip(parts, host);
        followSelectedCue(state, strip);
        return strip;
    };
}

} // namespace

PlaybackSectionView* MainPanels::makePlaybackSection(QWidget* parent) const
{
    PlaybackSectionParts parts;
    AppState& state = parts_.state;
    PlaybackEngine& engine = parts_.engine;
    WaveformStore& store = parts_.store;
    // One reading of the engine's playhead for the timeline views of the pane, which owns it.
    EnginePlayhead* playhead = nullptr;
    // Without a frame clock the strip factories stay unset and playhead stays null; only the
    // playlist editor is still supplied.
    if (FrameClock* frames = parts_.frames) {
        // Made before the factories, which capture this pointer by value. It has no parent yet
        // because the pane that will own it is constructed last.
        playhead = new EnginePlayhead(engine);
        WaveformController& controller = parts_.waveform;
        std::shared_ptr<TimerSource> timers = parts_.timers;
        parts.strips.ruler = [&state, &engine, &controller, playhead, frames](QWidget* host) -> QWidget* {
            auto* ruler = new TimeRulerView({state, engine, *playhead, controller, *frames}, host);
            followSelectedCue(state, ruler);
            return ruler;
        };
        const BarStrip::Parts barParts{state, engine, *playhead, controller, *frames};
        parts.strips.sections = followingStrip<SectionTimelineView>(state, barParts);
        parts.strips.loops = followingStrip<LoopStripView>(state, barParts);
        // The timers are captured as a shared pointer, so the factory keeps the source alive after
        // this method's local copy is gone.
        parts.strips.waveform = [&state, &engine, &store, &controller, playhead, frames,
                                 timers](QWidget* host) -> QWidget* {
            auto* display = new WaveformDisplay({state, engine, *playhead, store, controller, *frames, timers}, host);
            new WaveformOverlay({state, controller, *display}, display); // owned by the display
            followSelectedCue(state, display);
            return display;
        };
        const PointMarkerStrip::Parts markerParts{state, engine, *playhead, controller, *frames};
        parts.strips.notes = followingStrip<TimelineView>(state, markerParts);
        parts.strips.midi = followingStrip<MidiTriggerTimelineView>(state, markerParts);
        parts.strips.osc = followingStrip<OSCTriggerTimelineView>(state, markerParts);
        // The lane headers' routing warnings open the Routing window once it has registered.
        const auto applyRouting = [openers = openers_](MultitrackView* lanes) {
            // A missing availability check counts as available: an opener alone is ready, an
            // opener whose check returns false is not. When not ready, the lanes get an empty
            // function, which also clears an opener set earlier.
            const bool ready = openers.routing && (!openers.routingAvailable || openers.routingAvailable());
            lanes->setRoutingOpener(ready ? openers.routing : std::function<void()>{});
        };
        parts.strips.laneRows = [&state, &engine, &store, &controller, playhead, frames, timers, applyRouting,
                                 watch = openers_.watchOpeners](QWidget* host) -> QWidget* {
            auto* lanes = new MultitrackView({state, engine, *playhead, store, controller, *frames, timers}, host);
            followSelectedCue(state, lanes);
            applyRouting(lanes);
            // The opener was already applied once above, so the lanes are right even without a
            // watcher. The callback repeats the check when it is run; it holds lanes as a raw
            // pointer and must not run after they are destroyed.
            if (watch)
                watch(lanes, [applyRouting, lanes] { applyRouting(lanes); });
            return lanes;
        };
        parts.strips.timeline = {&controller, playhead, frames};
        // The widget may come from either the waveform or the laneRows factory, so its class is
        // tested at run time. Null or any other widget is ignored.
        parts.strips.setBottomMargin = [](QWidget* waveform, bool on) {
            if (auto* display = qobject_cast<WaveformDisplay*>(waveform))
                display->setBottomMargin(on);
            else if (auto* lanes = qobject_cast<MultitrackView*>(waveform))
                lanes->setBottomMargin(on);
        };
    }
    // Needs no playhead or frame clock, so it is set outside the condition above. The editor
    // starts with a default Uuid and is given its track through setPlaylistTrack.
    parts.playlistEditor = [&state, &engine, &store](QWidget* host) -> QWidget* {
        return new PlaylistEditorView({state, engine, store, standardSettings()}, Uuid{}, host);
    };
    // The cast is unchecked, so the widget passed in must be one made by the playlistEditor
    // factory.
    parts.setPlaylistTrack = [](QWidget* editor, const Uuid& id) {
        static_cast<PlaylistEditorView*>(editor)->setTrack(id);
    };
    // The parts are moved into the pane and must not be read afterwards; the local playhead
    // pointer remains usable for the parenting step.
    auto* pane = new PlaybackSectionView(state, engine, parts_.waveform, titleRowFit_, parts_.timers, parts_.frames,
                                         std::move(parts), parent);
    // Its last child, so the views reading it go first.
    if (playhead)
        playhead->setParent(pane);
    return pane;
}

QWidget* MainPanels::makeShowList(QWidget* parent) const
{
    return new ShowListView(
        ShowListView::Parts{parts_.state, parts_.engine, parts_.store, parts_.midi, parts_.keys, showWelcome_}, parent);
}

QWidget* MainPanels::makeEditPanel(QWidget* parent) const
{
    EditPanelView::Parts parts{parts_.state,    parts_.engine,    parts_.store,
                               parts_.timecode, openers_.routing, openers_.routingAvailable,
                               nullptr,         &parts_.keys};
    // The availability check is handed over only together with an opener, so the panel never gets
    // a check with nothing to open. The lambda keeps its own copy of the opener and converts the
    // page name from QString to std::string.
    if (openers_.settings) {
        parts.openSettings = [open = openers_.settings](const QString& page) { open(page.toStdString()); };
        parts.settingsAvailable = openers_.settingsAvailable;
    }
    parts.watchOpeners = openers_.watchOpeners;
    return new EditPanelView(std::move(parts), parent);
}

QWidget* MainPanels::makeNotesPanel(QWidget* parent) const
{
    return new NotesPanelView(parts_.state, parts_.engine, parent);
}

HelplineStripView* MainPanels::makeHelplineStrip(QWidget* parent) const
{
    return new HelplineStripView(parts_.helpline, parent);
}

} // namespace brevant
