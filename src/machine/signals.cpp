// Signals that ask the program to end become the same quit request as a
// closed window, on every back end. They are blocked in every thread and
// taken by one thread of their own with sigwait, so the request is made from
// ordinary code (a handler could not safely take the key queue's lock).
#include "machine/signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "machine/wait.h"

namespace {

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&set, sig);
    return set;
}

[[noreturn]] void TakeSignals(sigset_t set) {
    bool requested = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        if (!requested) {
            requested = true;
            RequestQuit();
            continue;
        }
        // Asked twice: the orderly way is stuck or too slow for whoever asks.
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
    }
}

}  // namespace

void QuitOnSignals() {
    static bool started = false;
    if (started)
        return;
    started = true;
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(TakeSignals, set).detach();
}
