// Notices clients that hang up while their request waits. A submission
// waiting for its playback is suspended in the HTTP library, which then
// watches its socket no more; this watches those sockets for the peer's
// end of the stream, so a client that gave up takes its job with it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

class HangupWatch {
  public:
    // gone(key) is called from the watch's thread, once per Watch at most.
    explicit HangupWatch(std::function<void(uint64_t key)> gone);
    ~HangupWatch();
    HangupWatch(const HangupWatch&) = delete;
    HangupWatch& operator=(const HangupWatch&) = delete;

    // False when the watch cannot run here (then nothing is noticed).
    bool Start();
    void Stop();

    void Watch(int fd, uint64_t key);
    // Before fd is used again by its owner, or closed.
    void Forget(int fd);

  private:
    void Run();

    std::function<void(uint64_t)> gone_;
    int epoll_ = -1;
    int stop_ = -1;
    std::mutex mutex_;
    std::set<int> watched_;
    std::thread thread_;
};
