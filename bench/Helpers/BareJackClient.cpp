// One JACK client whose process callback returns at once, as a process of its own: the floor the
// idle benchmark measures the program against. Says "ready" once active and closes when its
// standard input does.
//   bare_jack_client SERVER

#include <jack/jack.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SERVER\n", argv[0]);
        return 2;
    }
    jack_client_t* client =
        jack_client_open("bare", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr, argv[1]);
    if (client == nullptr) {
        std::fprintf(stderr, "no client on server %s\n", argv[1]);
        return 1;
    }
    jack_set_process_callback(
        client, [](jack_nframes_t, void*) { return 0; }, nullptr);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {}
    jack_client_close(client);
    return 0;
}
