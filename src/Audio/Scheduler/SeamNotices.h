#pragma once

#include <cstdint>
#include <mutex>

#include "Audio/Scheduler/PlayedSpans.h"
#include "Platform/Audio/SeqLockCell.h"

namespace brevant {

// The next seam of the audio the playing cue scheduler has queued, as its fill finds it every
// 10 ms. The main thread's readings name a seam only at its next tick, and a busy main thread may
// miss the whole time between the seam's queueing and the audio reaching it; the timecode made on
// the real-time thread takes the seam from here then.
// `mark`: the engine's transport mark of the locate that started what the scheduler plays, once
// the engine has numbered it (a reader follows the audio of that mark only). Unmarked from every
// start until then: the seams of a fresh start never pass for those of the audio before it.
struct SeamNotice {
    bool marked = false;
    std::uint32_t mark = 0;
    bool hasSeam = false;
    PlayedSpans::Seam seam;
    bool operator==(const SeamNotice&) const = default;
};

// Written by whichever scheduler plays (one after another, never at once: the writers' lock keeps
// the cell's single writer), read on the real-time thread without a lock.
class SeamNotices {
public:
    void publish(const SeamNotice& notice)
    {
        const std::lock_guard writing(writers_);
        cell_.write(notice);
    }
    // Real-time: the latest notice (a read that meets writes keeps `into` as it was).
    bool read(SeamNotice& into) const noexcept { return cell_.tryRead(into); }

private:
    std::mutex writers_;
    SeqLockCell<SeamNotice> cell_;
};

} // namespace brevant
