#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "App/Render/GeneratedLaneError.h"
#include "Audio/Rendering/ClickRenderer.h"
#include "Models/Common/Uuid.h"
#include "Models/Cue/GeneratedAudio.h"

namespace brevant {

class ShowHistory;
class PlaybackEngine;
class Speech;
class WaveformStore;
struct Lane;
struct Track;

// The generated click and guide lanes of the open show: their switches, their renders (written
// off the main thread), whether a render is stale, the regeneration of missing ones and the
// housekeeping of the render folders. Owned by the application state; lives on the main thread.
class ShowRenders : public QObject {
    Q_OBJECT

public:
    using Path = std::filesystem::path;
    // Nothing on success, else the message for the operator.
    using RenderMessage = QFuture<std::optional<std::string>>;
    // Runs the writing of a render off the main thread; the shared pool when not set.
    using RenderRunner = std::function<QFuture<bool>(std::function<bool()>)>;
    struct RenderedAudioUsage {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        bool operator==(const RenderedAudioUsage&) const = default;
    };

    ShowRenders(ShowHistory& state, std::filesystem::path supportDirectory);
    ~ShowRenders() override;
    ShowRenders(const ShowRenders&) = delete;
    ShowRenders& operator=(const ShowRenders&) = delete;

    // --- Generated lanes ---
    void setLiveClick(const Uuid& trackID, bool enabled);
    void setGuide(const Uuid& trackID, bool enabled);
    void setGuideVoice(const GuideVoice& voice);
    // Only 0.5, 1 and 2 clicks a beat are taken.
    void setClickRate(const Uuid& trackID, double rate);
    void setCountIn(const Uuid& trackID, std::optional<std::int64_t> bars);
    void setSectionCountIn(const Uuid& trackID, const Uuid& sectionID, std::optional<std::int64_t> bars);
    bool isClickLane(const Uuid& laneID) const;
    bool isGuideLane(const Uuid& laneID) const;
    bool laneIsAudible(const Lane& lane, const Track& track) const;
    RenderMessage generateClickLane(const Uuid& trackID, bool sectionCountIns, WaveformStore& store,
                                    PlaybackEngine* engine);
    RenderMessage generateGuideLane(const Uuid& trackID, double leadBars, WaveformStore& store, PlaybackEngine* engine);
    void install(const Path& file, const Uuid& laneID, const Uuid& trackID, const GeneratedAudio& generated,
                 WaveformStore& store, PlaybackEngine* engine);
    void removeGeneratedClick(const Uuid& trackID, PlaybackEngine* engine);
    // The rate of the cue's first readable own file; 48000 without one.
    static double renderSampleRate(const Track& track);
    static std::vector<ClickRenderer::Beat> clickLaneBeats(const Track& track, bool sectionCountIns);
    // Renders the description with the cue's current values into `to`; changes no lane.
    QFuture<bool> render(const GeneratedAudio& generated, const Track& track, double leadBars, const Path& to);
    // The project's "Media/Generated", else the support folder's "Generated".
    Path generatedFolder() const;
    Path generatedURL(const Track& track, const std::string& kind, const std::string& fingerprint) const;
    void setSpeech(std::shared_ptr<Speech> speech) { speech_ = std::move(speech); }
    void setRenderRunner(RenderRunner runner) { renderRunner_ = std::move(runner); }

    // --- Render freshness and housekeeping ---
    bool renderNeedsUpdate(const Lane& lane, const Track& track) const;
    std::vector<Uuid> staleGuideTrackIDs() const;
    RenderMessage updateAllGuideLanes(WaveformStore& store, PlaybackEngine* engine);
    // Renders again, under their names, the missing renders of the show's render folders.
    QFuture<void> regenerateMissingRenders(WaveformStore* store, PlaybackEngine* engine);
    bool isRegeneratingRenders() const { return isRegeneratingRenders_; }
    bool regenerateRendersAgain() const { return regenerateRendersAgain_; }
    const std::set<Path>& standInRenders() const { return standInRenders_; }
    // Resolved paths of every lane file of the open show, the recent shows and the recovery copy.
    std::set<std::string> rendersInUse() const;
    RenderedAudioUsage removeUnusedSharedRenders(const Path& folder);
    static RenderedAudioUsage renderedAudioUsage(const Path& folder);
    static std::vector<Path> unusedRenders(const Path& folder, const std::set<std::string>& keeping);
    // Deletes a render file of the render folders that no lane of the open show uses.
    void deleteUnusedRender(const std::optional<Path>& url);
    // Removes from the project's render folder what no lane of the open show uses and no render
    // under way writes.
    void sweepGeneratedFolder(const Path& projectFolder);

private:
    struct RegenerationRun;
    // The kind's slot, made when missing; none when the layout is full.
    std::optional<std::size_t> slotIndexFor(GeneratedAudio::Kind kind);
    std::variant<Uuid, GeneratedLaneError> generatedTarget(const Uuid& trackID, GeneratedAudio::Kind role);
    std::vector<Path> renderFolders() const;
    // Writes the samples `make` gives into `target` through the runner; the target counts as in
    // use until `release` is called for it.
    QFuture<bool> writeRender(std::function<std::vector<float>()> make, double sampleRate, const Path& target);
    void releaseRender(const Path& target);
    bool keepsForRender(const Path& entry) const;
    RenderMessage finishRender(QFuture<bool> written, const Uuid& trackID, GeneratedAudio::Kind kind, Path file,
                               GeneratedAudio generated, QPointer<WaveformStore> store,
                               QPointer<PlaybackEngine> engine);
    void regenerationPass(const std::shared_ptr<RegenerationRun>& run);
    void regenerateCue(const std::shared_ptr<RegenerationRun>& run);
    void stepUpdateAllGuides(std::shared_ptr<std::vector<Uuid>> ids, std::size_t next,
                             std::shared_ptr<std::optional<std::string>> first,
                             std::shared_ptr<QPromise<std::optional<std::string>>> promise,
                             QPointer<WaveformStore> store, QPointer<PlaybackEngine> engine);

    ShowHistory& state_;
    const std::filesystem::path supportDirectory_;
    std::shared_ptr<Speech> speech_;
    RenderRunner renderRunner_;
    bool isRegeneratingRenders_ = false;
    bool regenerateRendersAgain_ = false;
    std::set<Path> standInRenders_;
    std::multiset<Path> rendersInFlight_;
};

} // namespace brevant
