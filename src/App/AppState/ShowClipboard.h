#pragma once

#include <QObject>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "App/AppState/TimelineClipboard.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;

// The timeline clipboard: copies the selected item or the items in time ranges of a cue, and
// pastes them into a cue at a time, selecting what one paste added alone. Owned by the
// application state, whose show and selection it edits; lives on the main thread.
class ShowClipboard : public QObject {
    Q_OBJECT

public:
    using TimeRange = std::optional<std::pair<double, double>>;

    explicit ShowClipboard(ShowHistory& state);
    ~ShowClipboard() override;
    ShowClipboard(const ShowClipboard&) = delete;
    ShowClipboard& operator=(const ShowClipboard&) = delete;

    const std::optional<TimelineClipboard>& timelineClipboard() const { return timelineClipboard_; }
    void copySelectedItem();
    // With every range absent copies the selected item; true when something was selected.
    bool copyTimelineSelection(const Uuid& trackID, TimeRange loopRange, TimeRange automationRange, TimeRange noteRange,
                               TimeRange triggerRange, TimeRange oscRange, TimeRange sectionRange);
    void pasteLoop(const Uuid& toTrack, double at);
    void pasteSection(const Uuid& toTrack, double at);
    void pasteNote(const Uuid& toTrack, double at);
    void pasteTrigger(const Uuid& toTrack, double at);
    // Pastes the clipboard's OSC triggers, the earliest at `at`, the block kept inside the cue.
    void pasteOSCTrigger(const Uuid& toTrack, double at);
    void pasteAtTime(const Uuid& toTrack, double at);
    std::vector<Uuid> insertOSCTriggers(const std::vector<OSCTrigger>& items, std::size_t intoTrack, double offset);
    // Where the clipboard's block starting at minT and ending at maxT goes in a cue of `duration`.
    static double pasteOffset(double at, double minT, double maxT, double duration);

signals:
    void timelineClipboardChanged();

private:
    std::vector<Uuid> insertSections(const std::vector<Section>& items, std::size_t intoTrack, double offset);
    std::vector<Uuid> insertLoops(const std::vector<Loop>& items, std::size_t intoTrack, double offset);
    std::vector<Uuid> insertNotes(const std::vector<Note>& items, std::size_t intoTrack, double offset);
    std::vector<Uuid> insertTriggers(const std::vector<MidiTrigger>& items, std::size_t intoTrack, double offset);
    void insertAutomationPoints(const std::vector<AutomationPoint>& items, std::size_t intoTrack, double offset);

    ShowHistory& state_;
    std::optional<TimelineClipboard> timelineClipboard_;
};

} // namespace brevant
