/*
 * Polls a JACK server through a short-lived client of its own, listing the matching audio output
 * ports afresh on each try until there are at least two.
 */
#include "EndToEnd/ProgramPorts.h"

#include <jack/jack.h>

#include "EndToEnd/Desktop.h"
#include "Platform/Audio/JackCapture.h"

namespace brevant::e2e {

std::vector<std::string> programPorts(const std::string& server)
{
    std::vector<std::string> names;
    waitUntil([&] {
        jack_client_t* client = test::openTestClient("port-lister", server);
        const char** ports = jack_get_ports(client, "^[Bb]revant", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        // Each try starts from nothing, so a retry cannot list a port twice.
        names.clear();
        for (const char** port = ports; port && *port; ++port)
            names.emplace_back(*port);
        jack_free(ports);
        jack_client_close(client);
        return names.size() >= 2;
    });
    return names;
}

} // namespace brevant::e2e
