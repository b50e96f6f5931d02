// velotra-host [--init] [--cp-tty PATH]: runs the streaming service in this
// process; --cp-tty points the CP link at PATH instead of "/dev/cpdatatty2".
// Without --init it registers the service on the main thread and joins
// the binder pool there; with --init it starts it through
// MediaManager::Init. Prints "ready" once registered; ends on SIGTERM.
#include <binder/IPCThreadState.h>
#include <binder/ProcessState.h>
#include <velotra/MediaManager.h>
#include <velotra/VelotraService.h>

#include "cpbinder/Binder.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    bool init = false;
    const char *cpTty = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--init") == 0) {
            init = true;
        } else if (std::strcmp(argv[i], "--cp-tty") == 0 && i + 1 < argc) {
            cpTty = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--init] [--cp-tty PATH]\n", argv[0]);
            return 2;
        }
    }
    // Every thread of the process inherits the mask; one waits for the end.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread([stop] {
        int sig = 0;
        sigwait(&stop, &sig);
        std::fflush(stdout);
        _exit(0);
    }).detach();

    if (cpTty) {
        // Open the link now: the reader answers the CP's pings and lookups.
        velotra::ProcessState::setTtyPath(cpTty);
        velotra::ProcessState::self(true);
    }
    if (init) {
        if (velotra::SingletonT<velotra::MediaManager>::getInstance()->Init(nullptr, nullptr) != 0)
            return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    startVelotraServer();
    android::ProcessState::self()->startThreadPool();
    std::printf("ready\n");
    std::fflush(stdout);
    android::IPCThreadState::self()->joinThreadPool(true);
    return 0;
}
