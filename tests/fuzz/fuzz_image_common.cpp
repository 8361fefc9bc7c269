#include "tests/fuzz/fuzz_image_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "graphics/sprite.h"
#include "graphics/svga.h"
#include "graphics/video.h"
#include "images/import.h"
#include "machine/platform.h"
#include "machine/testing.h"

namespace {

// "Unknown type." ends the program; here it must end the one input instead.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The platform's last step of every exit, replaced so that it returns to the
// harness instead of ending the process.
void ThrowOnFatal(int, const std::string& message, const std::string&) {
    throw FatalError(message);
}

std::string ScratchPath(const char* extension) {
    const char* base = getenv("TMPDIR");
    std::string dir = base != nullptr && *base != 0 ? base : "/dev/shm";
    if (access(dir.c_str(), W_OK) != 0)
        dir = "/tmp";
    return dir + "/plimbo-fuzz-" + std::to_string(getpid()) + extension;
}

void UseDepth(int16_t depth) {
    static int16_t current = 0;
    if (depth == current)
        return;
    current = depth;
    int16_t d = depth;
    SetVideoMode(320, 200, d);
}

}  // namespace

void FuzzLoadImage(const uint8_t* data, size_t size, const char* extension) {
    static const std::string path = ScratchPath(extension);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            abort();
        done += static_cast<size_t>(n);
    }
    close(fd);

    static constexpr int16_t kDepths[] = {16, 8, 15, 24, 32};
    static constexpr int16_t kPlaces[][2] = {{0, 0}, {-9, -3}, {250, 150}, {-300, 190}};
    UseDepth(kDepths[size % 5]);
    SetTransparentColour(size % 7 == 0 ? 0 : -1);
    const auto* place = kPlaces[(size / 5) % 4];

    static const bool once = (PlatformTestSetFinish(ThrowOnFatal), true);
    (void)once;
    PlatformPostKey(57, true);  // ends the key wait after "Unknown type."
    std::string name = path;
    try {
        LoadImage(name, place[0], place[1]);
    } catch (const FatalError&) {
        // The wait leaves its own key watcher installed when it is cut short.
        PlatformSetKeyHandler(nullptr);
    }
    PlatformFlushTyped();
}
