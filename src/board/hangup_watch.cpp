#include "board/hangup_watch.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

HangupWatch::HangupWatch(std::function<void(uint64_t key)> gone) : gone_(std::move(gone)) {}

HangupWatch::~HangupWatch() {
    Stop();
}

bool HangupWatch::Start() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;
    if (epoll_ < 0 || stop_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &e) != 0) {
        Stop();
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void HangupWatch::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&epoll_, &stop_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void HangupWatch::Watch(int fd, uint64_t key) {
    if (epoll_ < 0 || fd < 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the end of the stream: data a client sends meanwhile (a next
    // request) is the library's to read once the connection is resumed.
    epoll_event e{};
    e.events = EPOLLRDHUP | EPOLLONESHOT;
    e.data.u64 = key;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0)
        watched_.insert(fd);
}

void HangupWatch::Forget(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (watched_.erase(fd) != 0)
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void HangupWatch::Run() {
    for (;;) {
        epoll_event events[16];
        const int n = epoll_wait(epoll_, events, 16, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        for (int k = 0; k < n; ++k) {
            if (events[k].data.u64 == 0)
                return;  // stopped
            // The key, not the descriptor: one forgotten meanwhile may
            // already be another connection's, and an old key is no one's.
            gone_(events[k].data.u64);
        }
    }
}
