#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/uuid.h>

#include "Audio/Timecode/Ltc/LtcEncoder.h"

namespace brevant::test {

// Another application on the JACK server: a client opened straight through libjack (so it is
// none of ours) with one audio output "out" that plays our encoder's LTC while told to. As an
// interface, the output is a physical capture port "capture_1" instead, as a sound card's input
// carrying timecode is to its clients.
class JackLtcPeer {
public:
    enum class Kind { application, interface };

    JackLtcPeer(const std::string& server, const std::string& name, const std::string& prettyName = {},
                Kind kind = Kind::application)
    {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, server.c_str());
        if (client_ == nullptr)
            return;
        out_ =
            kind == Kind::interface ? jack_port_register(client_, "capture_1", JACK_DEFAULT_AUDIO_TYPE,
                                                         JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal, 0)
                                    : jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        encoder_ = std::make_unique<LtcEncoder>(jack_get_sample_rate(client_), TimecodeRate::fps25);
        if (!prettyName.empty()) {
            char* uuidText = jack_get_uuid_for_client_name(client_, jack_get_client_name(client_));
            jack_uuid_t uuid{};
            if (uuidText != nullptr && jack_uuid_parse(uuidText, &uuid) == 0)
                jack_set_property(client_, uuid, JACK_METADATA_PRETTY_NAME, prettyName.c_str(), nullptr);
            if (uuidText != nullptr)
                jack_free(uuidText);
        }
        jack_set_process_callback(
            client_, [](jack_nframes_t n, void* self) { return static_cast<JackLtcPeer*>(self)->process(n); }, this);
        jack_activate(client_);
    }
    ~JackLtcPeer() { quit(); }
    JackLtcPeer(const JackLtcPeer&) = delete;
    JackLtcPeer& operator=(const JackLtcPeer&) = delete;

    bool ok() const { return client_ != nullptr; }
    std::string outName() const { return jack_port_name(out_); }
    jack_client_t* client() const { return client_; }

    // Plays from `seconds` on (the next cycle places the encoder there).
    void play(double seconds)
    {
        holding_.store(false);
        target_.store(seconds);
        locate_.store(true);
        playing_.store(true);
    }
    void pause() { playing_.store(false); }
    // A standing master: sends the frame at `seconds` over and over.
    void hold(double seconds)
    {
        holdAt_.store(seconds);
        target_.store(seconds);
        locate_.store(true);
        holding_.store(true);
        playing_.store(true);
    }
    void quit()
    {
        if (client_ == nullptr)
            return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

private:
    int process(jack_nframes_t frames)
    {
        auto* out = static_cast<float*>(jack_port_get_buffer(out_, frames));
        const bool located = locate_.exchange(false);
        if (located)
            encoder_->locate(target_.load());
        if (playing_.load() && holding_.load()) {
            // Whole frames, counted in samples, then the same frame again.
            const auto frameSamples = static_cast<std::int64_t>(std::llround(encoder_->sampleRate() / 25));
            if (located)
                heldSamples_ = 0;
            jack_nframes_t done = 0;
            while (done < frames) {
                if (heldSamples_ == frameSamples) {
                    encoder_->locate(holdAt_.load());
                    heldSamples_ = 0;
                }
                const auto n = std::min<std::int64_t>(frameSamples - heldSamples_, frames - done);
                encoder_->fill(out + done, n, 0.25f);
                done += static_cast<jack_nframes_t>(n);
                heldSamples_ += n;
            }
        } else if (playing_.load())
            encoder_->fill(out, frames, 0.25f);
        else
            for (jack_nframes_t i = 0; i < frames; ++i)
                out[i] = 0;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::unique_ptr<LtcEncoder> encoder_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> locate_{false};
    std::atomic<double> target_{0};
    std::atomic<bool> holding_{false};
    std::atomic<double> holdAt_{-1};
    std::int64_t heldSamples_ = 0; // of the held frame, on the process thread
};

} // namespace brevant::test
