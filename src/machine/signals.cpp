// Signals that ask the program to end become the same quit request as a
// closed window, on every back end. They are blocked in every thread and
// taken by one thread of their own with sigwait, so the request is made from
// ordinary code (a handler could not safely take the key queue's lock).
#include "machine/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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

// The first quit signal taken (0: none yet), and whether nothing answers a
// quit request any more. Sequentially consistent, both: the taker writes the
// first and reads the second, EndOnSignals the other way round, so at least
// one of them sees both and the process never waits for an answer that will
// not come.
std::atomic<int> firstSignal{0};
std::atomic<bool> endAtOnce{false};

// The signal's own default action, as if it had never been blocked: the
// parent sees the process ended by it.
[[noreturn]] void EndBy(int sig) {
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached: each of them ends a process by default
}

[[noreturn]] void TakeSignals(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        int none = 0;
        if (firstSignal.compare_exchange_strong(none, sig) && !endAtOnce) {
            RequestQuit();
            continue;
        }
        // Asked twice: the orderly way is stuck or too slow for whoever asks.
        EndBy(sig);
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

void EndOnSignals() {
    endAtOnce = true;
    if (const int sig = firstSignal.load(); sig != 0)
        EndBy(sig);
}
