#pragma once

#include <string>

#include <jack/jack.h>

namespace brevant::test {

// Another application playing on a server: one audio output, "player:out", connected to its
// first playback port. Opened directly, past our own client opener, which would count it as one
// of ours.
class PlayingApplication {
public:
    explicit PlayingApplication(const std::string& server)
    {
        client_ = jack_client_open("player", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                                   server.c_str());
        if (client_ == nullptr)
            return;
        jack_port_t* out = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ok_ = out != nullptr && jack_activate(client_) == 0
              && jack_connect(client_, jack_port_name(out), "system:playback_1") == 0;
    }
    ~PlayingApplication()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    PlayingApplication(const PlayingApplication&) = delete;
    PlayingApplication& operator=(const PlayingApplication&) = delete;

    bool ok() const { return ok_; }

private:
    jack_client_t* client_ = nullptr;
    bool ok_ = false;
};

} // namespace brevant::test
