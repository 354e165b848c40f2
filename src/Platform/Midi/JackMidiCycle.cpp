// The JACK MIDI service's cycle writer: the process callback, the cycle sources it runs and the
// reader that hands received messages on.
#include "Platform/Midi/JackMidiCore.h"

namespace brevant::midi {

// Real-time, with a turn held.
[[gnu::hot]] bool JackMidi::Core::sourcesHaveWork() noexcept
{
    const std::uint64_t look = work_.lookBegins();
    for (const Attached& entry : attached_)
        if (CycleSource* source = entry.source.load(); source != nullptr && source->hasWork())
            return true;
    work_.noneFound(look);
    return false;
}

// Real-time, with a turn held.
void JackMidi::Core::runCycleSources(const CycleClock& clock, CycleBank& bank) noexcept
{
    bank.frame = clock.firstFrame;
    for (std::size_t i = 0; i < attached_.size(); ++i) {
        CycleBank::Run& run = bank.runs[i];
        run.count = 0;
        run.mask = 0;
        run.source = attached_[i].source.load();
        if (run.source != nullptr)
            run.count = run.source->renderCycle(clock, run.messages, run.mask);
    }
}

// Our audio client's thread: the cycle at `firstFrame` on the process callback's count, while the
// audio's calls are taken. The output calls only while its ordering port is connected, and we
// connect ours to every one of them: no call here to another client's port.
[[gnu::hot]] std::optional<std::int64_t> JackMidi::Core::followedFrame(std::uint32_t firstFrame) const noexcept
{
    if (!ready_.load(std::memory_order_acquire) || serverGone_.load(std::memory_order_acquire)
        || orderPort_.load(std::memory_order_acquire) == nullptr)
        return std::nullopt;
    const std::int64_t reference = frameReference_.load(std::memory_order_acquire);
    if (reference == CycleHandOff::noFrame)
        return std::nullopt;
    return frameNear(reference, firstFrame);
}

// Our audio client's thread, right after it rendered the cycle: where the server runs our client
// after it (the ordering connection is there), the sources run here, knowing the audio of this
// very cycle, and the process callback writes what they made. Where it does not, or our process
// callback came first, that callback runs them itself. Nothing to say: back at once.
[[gnu::hot]] void JackMidi::Core::cycleRendered(const ServerCycle& cycle) noexcept
{
    if (work_.quiet())
        return;
    const auto followed = followedFrame(cycle.firstFrame);
    if (!followed || cycle.frames == 0 || cycle.sampleRate <= 0)
        return;
    const std::int64_t frame = *followed;
    CycleBank* bank = handOff_.takeFree();
    if (bank == nullptr)
        return;
    const auto turn = handOff_.claim(frame);
    if (!turn || !sourcesHaveWork()) {
        handOff_.giveBack(*bank);
        return;
    }
    const std::uint64_t usecs = cycle.firstMicroseconds != 0 ? cycle.firstMicroseconds : jack_get_time();
    const std::int64_t start = static_cast<std::int64_t>(usecs) * 1000 + clockOffsetNs_.load(std::memory_order_relaxed);
    runCycleSources({frame, cycle.frames, cycle.sampleRate, static_cast<double>(start) * 1e-9}, *bank);
    handOff_.publish(*bank, frame);
}

// Our audio client's thread, before it renders that cycle (or, its render over late, before the
// server runs it again at once): the process callback leaves the cycle's sources to it. Where
// the server runs our client beside the audio's, a render between publishing its stamp as it
// begins and what it started would otherwise be read half done.
[[gnu::hot]] void JackMidi::Core::cycleRendering(std::uint32_t firstFrame) noexcept
{
    if (const auto frame = followedFrame(firstFrame))
        handOff_.rendering(*frame);
}

// Writes a bank's messages for one of our ports into the cycle at `cycleFrame`: a bank of an
// earlier cycle (the server ran us before the audio there) goes out at once, late, never dropped.
void JackMidi::Core::writeBank(std::size_t slotIndex, void* buffer, const CycleBank& bank, std::int64_t cycleFrame,
                               std::int64_t& lastFrame, std::uint32_t frames)
{
    for (std::size_t r = 0; r < bank.runs.size(); ++r) {
        const CycleBank::Run& run = bank.runs[r];
        const Attached& entry = attached_[r];
        // Made by a source since taken out: its ports may be another's now.
        if (run.count == 0 || entry.source.load() != run.source)
            continue;
        for (std::size_t p = 0; p < entry.portCount; ++p) {
            if (entry.slotOf[p] != slotIndex || (run.mask & (1u << p)) == 0)
                continue;
            for (std::size_t m = 0; m < run.count; ++m) {
                const CycleMessage& message = run.messages[m];
                const std::int64_t at = bank.frame + message.offset - cycleFrame;
                const auto frame = static_cast<jack_nframes_t>(
                    std::min<std::int64_t>(std::max<std::int64_t>(at, lastFrame), frames - 1));
                if (jack_midi_event_write(buffer, frame, message.bytes.data(), message.size) != 0)
                    dropped_.fetch_add(1, std::memory_order_relaxed);
                lastFrame = frame;
            }
        }
    }
}

// The frame of the cycle starting at `cycleStart` a message lands on, one period after its send
// time; `frames` or more when it falls due in a later cycle.
std::int64_t JackMidi::Core::landingFrame(const OutMessage& message, std::int64_t cycleStart, std::int64_t period,
                                          std::uint32_t frames)
{
    const std::int64_t land = message.timeNs + period;
    // Frames per nanosecond as the server's clock runs (its period), not the nominal rate.
    return static_cast<std::int64_t>(
        std::floor(static_cast<double>(land - cycleStart) * frames / static_cast<double>(period)));
}

void JackMidi::Core::dropDue(SpscQueue<OutMessage>& queue, std::int64_t cycleStart, std::int64_t period,
                             std::uint32_t frames)
{
    while (const OutMessage* message = queue.front()) {
        if (landingFrame(*message, cycleStart, period, frames) >= static_cast<std::int64_t>(frames))
            break;
        queue.dropFront();
    }
}

// No input of ours is connected, nothing waits to be sent and no output still carries what it
// sent: an output's listener alone is no work. The inputs are asked of memory shared with the
// server, without a call to it.
[[gnu::hot]] bool JackMidi::Core::idleCycle() const
{
    if (holding_ != 0 || queued_.load(std::memory_order_acquire))
        return false;
    const std::size_t count = slotCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
        if (jack_port_t* port = inputPorts_[i].load(std::memory_order_acquire);
            port != nullptr && jack_port_connected(port) != 0)
            return false;
    return true;
}

// Real-time thread: no locks, no allocation. Marked hot, as is each function an idle cycle calls:
// the linker keeps them together on a few pages, which a cycle woken after 5 ms asleep finds cold.
[[gnu::hot]] int JackMidi::Core::process(std::uint32_t frames)
{
    jack_client_t* client = client_.load(std::memory_order_acquire);
    if (client == nullptr)
        return 0;
    cycles_.fetch_add(1, std::memory_order_relaxed);
    // Read once for the cycle: the hosted audio's render stamps its tick with it.
    const auto calledAt = std::chrono::steady_clock::now();
    devices::serverRanCycle(calledAt);
    // The frame count runs on while idle: a wrap is carried however long nothing happens. JACK
    // counts frames in 32 bits (a day at 48 kHz).
    const jack_nframes_t lastFrameTime = jack_last_frame_time(client);
    if (lastFrameTime < lastFrameTime_)
        frameEpoch_ += std::int64_t{1} << 32;
    lastFrameTime_ = lastFrameTime;
    const std::int64_t cycleFrame = frameEpoch_ + lastFrameTime;
    frameReference_.store(cycleFrame, std::memory_order_release);
    // The audio first, as the server would run its own client before ours.
    serverCycles_->renderHosted(*this, frames, calledAt);
    // The sources are ours to run unless the audio's thread ran them for this cycle already
    // (then its bank is written below) or runs them once it has rendered it. None is asked while
    // none raised work since all said they had none.
    auto turn = work_.quiet() ? CycleHandOff::Turn{} : handOff_.claimBesideAudio(cycleFrame);
    const bool sourcesBusy = turn && sourcesHaveWork();
    std::array<CycleBank*, CycleHandOff::bankCount> banks{};
    const std::size_t bankCount = handOff_.takeFilled(cycleFrame, banks);
    if (!sourcesBusy && bankCount == 0 && idleCycle())
        return 0;
    busyCycles_.fetch_add(1, std::memory_order_relaxed);
    jack_nframes_t currentFrames = 0;
    jack_time_t currentUsecs = 0;
    jack_time_t nextUsecs = 0;
    float periodUsecs = 0;
    const std::int64_t offset = clockOffsetNs_.load(std::memory_order_relaxed);
    std::int64_t cycleStart = static_cast<std::int64_t>(jack_get_time()) * 1000 + offset;
    std::int64_t period = 0;
    if (jack_get_cycle_times(client, &currentFrames, &currentUsecs, &nextUsecs, &periodUsecs) == 0) {
        cycleStart = static_cast<std::int64_t>(currentUsecs) * 1000 + offset;
        period = static_cast<std::int64_t>(nextUsecs - currentUsecs) * 1000;
    }
    const double rate = jack_get_sample_rate(client);
    if (period <= 0)
        period = static_cast<std::int64_t>(std::llround(frames * 1e9 / rate));
    if (sourcesBusy)
        runCycleSources({cycleFrame, frames, rate, static_cast<double>(cycleStart) * 1e-9}, ownBank_);
    turn.giveBack();
    // Banks of cycles long gone (our client ran nothing meanwhile) say nothing of now.
    std::size_t written = 0;
    for (std::size_t b = 0; b < bankCount; ++b) {
        if (cycleFrame - banks[b]->frame > staleFrames)
            handOff_.release(*banks[b]);
        else
            banks[written++] = banks[b];
    }
    bool received = false;
    // Lowered before the queues are read: a push after it raises it again.
    queued_.exchange(false, std::memory_order_acq_rel);
    bool stillQueued = false;
    portWrites_.fetch_add(1, std::memory_order_acq_rel);
    const std::size_t count = slotCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = *slots_[i];
        jack_port_t* port = slot.port.load(std::memory_order_acquire);
        if (port == nullptr) {
            holding_ &= ~(1u << i); // the buffer went with the port
            continue;
        }
        if (jack_port_connected(port) == 0) {
            // Nobody listens: what falls due in this cycle goes nowhere, as it would if written,
            // and a listener that comes later never hears what was.
            if (slot.kind != Kind::input) {
                dropDue(*slot.out, cycleStart, period, frames);
                stillQueued = stillQueued || slot.out->front() != nullptr;
                if ((holding_ & (1u << i)) != 0)
                    jack_midi_clear_buffer(jack_port_get_buffer(port, frames));
                holding_ &= ~(1u << i);
            }
            continue;
        }
        void* buffer = jack_port_get_buffer(port, frames);
        if (slot.kind == Kind::input) {
            const jack_nframes_t events = jack_midi_get_event_count(buffer);
            for (jack_nframes_t e = 0; e < events; ++e) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, e) != 0)
                    continue;
                EventPacket packet;
                packet.timeNs = cycleStart
                                + static_cast<std::int64_t>(std::llround(static_cast<double>(event.time)
                                                                         * static_cast<double>(period) / frames));
                if (!toUniversalWords({event.buffer, event.size}, packet) || !slot.in->push(packet)) {
                    dropped_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                received = true;
            }
            continue;
        }
        jack_midi_clear_buffer(buffer);
        std::int64_t lastFrame = 0;
        while (const OutMessage* message = slot.out->front()) {
            std::int64_t frame = landingFrame(*message, cycleStart, period, frames);
            if (frame >= static_cast<std::int64_t>(frames))
                break;
            frame = std::max(frame, lastFrame);
            if (jack_midi_event_write(buffer, static_cast<jack_nframes_t>(frame), message->bytes, message->size) != 0)
                dropped_.fetch_add(1, std::memory_order_relaxed);
            lastFrame = frame;
            slot.out->dropFront();
        }
        for (std::size_t b = 0; b < written; ++b)
            writeBank(i, buffer, *banks[b], cycleFrame, lastFrame, frames);
        if (sourcesBusy)
            writeBank(i, buffer, ownBank_, cycleFrame, lastFrame, frames);
        stillQueued = stillQueued || slot.out->front() != nullptr;
        if (jack_midi_get_event_count(buffer) != 0)
            holding_ |= 1u << i;
        else
            holding_ &= ~(1u << i);
    }
    if (stillQueued)
        queued_.store(true, std::memory_order_release);
    writtenFrame_.store(cycleFrame, std::memory_order_release);
    portWrites_.fetch_add(1, std::memory_order_release);
    for (std::size_t b = 0; b < written; ++b)
        handOff_.release(*banks[b]);
    if (received)
        sem_post(&readable_);
    return 0;
}

void JackMidi::Core::read()
{
    EventList list;
    list.reserve(maxListPackets);
    while (true) {
        sem_wait(&readable_);
        if (readerStopping_.load())
            return;
        const std::size_t count = slotCount_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            Slot& slot = *slots_[i];
            if (slot.kind != Kind::input)
                continue;
            EventPacket packet;
            while (slot.in->pop(packet)) {
                list.push_back(packet);
                if (list.size() == maxListPackets) {
                    if (slot.receive)
                        slot.receive(list);
                    list.clear();
                }
            }
            if (!list.empty() && slot.receive)
                slot.receive(list);
            list.clear();
        }
    }
}

} // namespace brevant::midi
