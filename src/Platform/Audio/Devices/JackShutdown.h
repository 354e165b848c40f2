#pragma once

#include <type_traits>

#include <jack/jack.h>

namespace brevant::devices {

// Hears the end of the client's server, whichever JACK library the process runs on: jackd's tells
// the info callback alone when one is set, PipeWire's (0.3.6x) only ever the plain one. The
// reaction may run twice on a library that tells both, so it must only raise a flag or signal.
// On JACK's notification thread.
// `Reaction` is a lambda without captures, called with `arg`.
template <class Reaction>
void onServerShutdown(jack_client_t* client, void* arg, Reaction)
{
    static_assert(std::is_empty_v<Reaction>, "the reaction is called without its object");
    jack_on_shutdown(
        client, [](void* self) { Reaction{}(self); }, arg);
    jack_on_info_shutdown(
        client, [](jack_status_t, const char*, void* self) { Reaction{}(self); }, arg);
}

} // namespace brevant::devices
