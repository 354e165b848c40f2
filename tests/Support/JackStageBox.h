#pragma once

#include <stdexcept>
#include <string>

#include <jack/jack.h>

namespace brevant::test {

// A JACK client posing as an output interface: it owns physical playback ports. Closing it is
// pulling the interface's cable.
class StageBox {
public:
    StageBox(const std::string& server, const std::string& name, int channels)
    {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(),
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
                                   &status, server.c_str());
        if (client_ == nullptr)
            throw std::runtime_error("cannot open the JACK client " + name);
        for (int c = 0; c < channels; ++c) {
            jack_port_register(client_, ("playback_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal, 0);
        }
        jack_activate(client_);
    }
    ~StageBox() { unplug(); }
    StageBox(const StageBox&) = delete;
    StageBox& operator=(const StageBox&) = delete;

    // The server died under it: its client is libjack's now, which closes it at the next open.
    void abandon() { client_ = nullptr; }

    void unplug()
    {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
            client_ = nullptr;
        }
    }

private:
    jack_client_t* client_ = nullptr;
};

} // namespace brevant::test
