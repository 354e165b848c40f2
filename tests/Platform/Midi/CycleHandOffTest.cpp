// Who runs the cycle sources in each cycle, the audio thread after its render or the MIDI
// thread, and what the MIDI thread writes: the orders the server may run the two in, played out
// step by step on one thread.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Midi/CycleHandOff.h"

namespace brevant::midi {
namespace {

enum class Step {
    audio, // the audio thread's whole turn: claim, fill, publish
    audioBegins, // it claims and starts filling...
    audioPublishes, // ...and is done
    audioRenders, // it is about to render the cycle (or comes back to it at once after a late render)
    midi, // the MIDI thread's cycle: claims, runs its own if it won, writes the banks due
};

struct Action {
    Step step;
    std::int64_t frame = 0;
    // What happened: for the audio, whether it ran the sources; for the MIDI thread, whether it
    // ran them itself and which cycles' banks it wrote, in order.
    bool ran = false;
    std::vector<std::int64_t> written = {};
};

struct Case {
    std::string name;
    std::vector<Action> actions;
};

class HandOffPlayer {
public:
    void play(const Action& action)
    {
        SCOPED_TRACE(::testing::Message() << "step at frame " << action.frame);
        switch (action.step) {
        case Step::audio:
            EXPECT_EQ(audioBegins(action.frame), action.ran);
            if (held_)
                audioPublishes();
            break;
        case Step::audioBegins:
            EXPECT_EQ(audioBegins(action.frame), action.ran);
            break;
        case Step::audioPublishes:
            audioPublishes();
            break;
        case Step::audioRenders:
            handOff_.rendering(action.frame);
            break;
        case Step::midi: {
            auto turn = handOff_.claimBesideAudio(action.frame);
            EXPECT_EQ(static_cast<bool>(turn), action.ran);
            std::array<CycleBank*, CycleHandOff::bankCount> banks{};
            const std::size_t count = handOff_.takeFilled(action.frame, banks);
            std::vector<std::int64_t> written;
            for (std::size_t i = 0; i < count; ++i) {
                written.push_back(banks[i]->frame);
                EXPECT_EQ(banks[i]->runs[0].count, 1u) << "what the audio thread made for that cycle";
                handOff_.release(*banks[i]);
            }
            EXPECT_EQ(written, action.written);
            break;
        }
        }
    }

private:
    bool audioBegins(std::int64_t frame)
    {
        CycleBank* bank = handOff_.takeFree();
        if (bank == nullptr)
            return false;
        auto turn = handOff_.claim(frame);
        if (!turn) {
            handOff_.giveBack(*bank);
            return false;
        }
        bank->runs[0].count = 1;
        held_.emplace(std::move(turn));
        bank_ = bank;
        frame_ = frame;
        return true;
    }
    void audioPublishes()
    {
        ASSERT_TRUE(held_.has_value());
        handOff_.publish(*bank_, frame_);
        held_.reset();
    }

    CycleHandOff handOff_;
    std::optional<CycleHandOff::Turn> held_;
    CycleBank* bank_ = nullptr;
    std::int64_t frame_ = 0;
};

constexpr std::int64_t p = 256;

TEST(CycleHandOff, EachCycleIsRunOnceByTheThreadThatComesFirstAndWrittenOnce)
{
    const std::vector<Case> cases = {
        {"the audio first in every cycle: the MIDI thread writes each cycle's bank in that cycle",
         {{Step::audio, 0, true}, {Step::midi, 0, false, {0}}, {Step::audio, p, true}, {Step::midi, p, false, {p}}}},
        {"no audio: the MIDI thread runs every cycle itself",
         {{Step::midi, 0, true}, {Step::midi, p, true}, {Step::midi, 2 * p, true}}},
        {"the MIDI thread first: the audio thread leaves that cycle alone",
         {{Step::midi, 0, true}, {Step::audio, 0, false}, {Step::audio, p, true}, {Step::midi, p, false, {p}}}},
        {"the audio still filling when the MIDI thread runs: written late in the next cycle",
         {{Step::audioBegins, 0, true},
          {Step::midi, 0, false, {}},
          {Step::audioPublishes, 0},
          {Step::midi, p, true, {0}},
          {Step::audio, p, false}}},
        {"the MIDI thread skipped cycles: both banks wait, the audio finds none free and the MIDI thread runs",
         {{Step::audio, 0, true},
          {Step::audio, p, true},
          {Step::audio, 2 * p, false},
          {Step::midi, 2 * p, true, {0, p}},
          {Step::audio, 3 * p, true},
          {Step::midi, 3 * p, false, {3 * p}}}},
        {"the audio a cycle ahead: its bank waits for the MIDI thread's own cycle",
         {{Step::audio, 0, true}, {Step::audio, p, true}, {Step::midi, 0, false, {0}}, {Step::midi, p, false, {p}}}},
        // A client the server ran so late that the next cycle had begun reads that cycle's frame,
        // and its next call reads the same frame again: what the first made goes out with it, and
        // the second makes nothing a second time.
        {"a late call names the next cycle, the call after it the same one",
         {{Step::audio, p, true}, {Step::midi, p, false, {p}}, {Step::audio, p, false}, {Step::midi, p, false, {}}}},
        {"the frame moves on within a call: its render's bank goes out once, with the next call",
         {{Step::audio, p, true},
          {Step::midi, 0, false, {}},
          {Step::audio, p, false},
          {Step::midi, p, false, {p}},
          {Step::audio, 2 * p, true},
          {Step::midi, 2 * p, false, {2 * p}}}},
        // The audio's render ended late: the server lets the MIDI client run and runs the audio's
        // client again at once, for the cycle its clock names, and the MIDI client once more
        // after it. What that render starts is known only once it is done.
        {"the MIDI thread beside the audio's render of its cycle leaves it to the audio, and writes it next time",
         {{Step::audioRenders, p},
          {Step::midi, p, false, {}},
          {Step::audio, p, true},
          {Step::midi, p, false, {p}},
          {Step::midi, 2 * p, true}}},
        {"the audio's render of that cycle never comes: its sources run with the next",
         {{Step::audioRenders, p},
          {Step::midi, p, false, {}},
          {Step::audio, 2 * p, true},
          {Step::midi, 2 * p, false, {2 * p}}}},
        {"the audio's render of the cycle before: the MIDI thread runs its own",
         {{Step::audioRenders, 0}, {Step::midi, p, true}, {Step::audio, p, false}}},
        {"never a cycle before one run already",
         {{Step::midi, 2 * p, true}, {Step::audio, p, false}, {Step::midi, p, false, {}}, {Step::audio, 3 * p, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOffPlayer player;
        for (const Action& action : c.actions)
            player.play(action);
    }
}

// A source taken out is done with once no turn is seen held: the detaching side waits for that.
TEST(CycleHandOff, ATurnHeldKeepsTheOtherThreadOutAndShowsAsRunning)
{
    CycleHandOff handOff;
    EXPECT_FALSE(handOff.running());
    {
        const auto audio = handOff.claim(0);
        ASSERT_TRUE(audio);
        EXPECT_TRUE(handOff.running());
        EXPECT_FALSE(handOff.claim(p)) << "the MIDI thread's next cycle while the audio still runs the last";
        EXPECT_TRUE(handOff.running()) << "a refused claim leaves the holder's turn";
    }
    EXPECT_FALSE(handOff.running());
    auto midi = handOff.claim(p);
    ASSERT_TRUE(midi) << "the cycle a refused claim asked for is still free";
    midi.giveBack();
    EXPECT_FALSE(handOff.running());
    // A new client of a restarted server counts from 0 again.
    EXPECT_FALSE(handOff.claim(0));
    handOff.reset();
    EXPECT_TRUE(handOff.claim(0));
}

// Whether a cycle asks its sources at all: a change a source raises is never missed, wherever it
// falls against a look that found no work.
class WorkingSource final : public CycleSource {
public:
    std::size_t renderCycle(const CycleClock&, std::span<CycleMessage>, std::uint32_t&) noexcept override { return 0; }
    bool hasWork() noexcept override { return work; }
    // As a writer's owner does: the change first, then the raise.
    void change(bool hasIt)
    {
        work = hasIt;
        raiseWork();
    }
    bool work = false;
};

TEST(WorkNotice, AChangeRaisedAtAnyPointOfALookIsAskedAgain)
{
    enum class Op {
        change, // the source gets work and raises it
        settle, // the source's work is done: it has none, and raises nothing
        begins, // a look reads the word...
        asks, // ...asks the source...
        ends, // ...and, where it found none, notes the word it read
    };
    struct Order {
        std::string name;
        std::vector<Op> ops;
        bool quiet; // what the next cycle finds
    };
    const std::vector<Order> orders = {
        {"never looked at", {}, false},
        {"a look that found none", {Op::begins, Op::asks, Op::ends}, true},
        {"a change after that look", {Op::begins, Op::asks, Op::ends, Op::change}, false},
        {"a change before the look read the word: found by it, then done",
         {Op::change, Op::begins, Op::asks, Op::ends, Op::settle, Op::begins, Op::asks, Op::ends},
         true},
        {"a change raised after the word was read, before the source was asked",
         {Op::begins, Op::change, Op::settle, Op::asks, Op::ends},
         false},
        {"a change raised after the source said none, before the look ends",
         {Op::begins, Op::asks, Op::change, Op::ends},
         false},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        WorkNotice notice;
        WorkingSource source;
        source.raisesOn(&notice);
        std::uint64_t look = 0;
        bool found = false;
        for (const Op op : order.ops) {
            switch (op) {
            case Op::change:
                source.change(true);
                break;
            case Op::settle:
                source.work = false;
                break;
            case Op::begins:
                look = notice.lookBegins();
                found = false;
                break;
            case Op::asks:
                found = source.hasWork();
                break;
            case Op::ends:
                if (!found)
                    notice.noneFound(look);
                break;
            }
        }
        EXPECT_EQ(notice.quiet(), order.quiet);
    }
}

TEST(WorkNotice, ASourceRaisesOnlyOnTheNoticeOfTheServiceItIsAttachedTo)
{
    WorkNotice notice;
    WorkingSource source;
    source.change(true); // not attached yet: nothing to raise
    notice.noneFound(notice.lookBegins());
    source.raisesOn(&notice);
    source.change(true);
    EXPECT_FALSE(notice.quiet());
    notice.noneFound(notice.lookBegins());
    source.raisesOn(nullptr);
    source.change(true);
    EXPECT_TRUE(notice.quiet()) << "a detached source raised on the service it left";
}

} // namespace
} // namespace brevant::midi
