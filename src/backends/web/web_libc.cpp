// What the browser build's C library declares but does not have.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Random bytes from the browser's own source (getentropy), at most 256 at a
// time, which is all the callers ever ask for.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int) {
    if (length > 256) {
        errno = EINVAL;
        return -1;
    }
    return getentropy(buffer, length) == 0 ? static_cast<ssize_t>(length) : -1;
}
