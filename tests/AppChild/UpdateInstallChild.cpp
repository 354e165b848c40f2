// Installs an update archive over a folder and kills itself with SIGKILL at the named step, so
// that the test can check the folder is whole after each one.
//
//   update_install_child <archive> <installed folder> unpacked | exchanged | done | none

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Platform/Update/UpdateInstaller.h"
#include "Platform/Update/UpdateVerification.h"

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: update_install_child <archive> <folder> <step>\n");
        return 2;
    }
    using Step = brevant::UpdateInstaller::Step;
    const std::string stop = argv[3];
    try {
        brevant::UpdateInstaller::installBundle(argv[1], argv[2], [&](Step step) {
            const char* name = step == Step::unpacked ? "unpacked" : step == Step::exchanged ? "exchanged" : "done";
            if (stop == name)
                ::kill(::getpid(), SIGKILL);
        });
    } catch (const brevant::UpdateError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
