/*
 * Finds a free name for a screenshot by trying to create the file, so that checking and claiming
 * the name are one step.
 */
#include "port/overlay/new_picture.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

int CreateNewPicture(const std::string& folder, std::time_t when, std::string& path,
                     std::string& error) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // With the plain name and "-2" taken, n = 3 gives "-3"; "-999" is the last tried.
    for (int n = 1; n < 1000; ++n) {
        path = folder + "/plimbo-" + stamp + (n == 1 ? std::string() : "-" + std::to_string(n)) +
               ".png";
        // Created only if absent: an earlier picture is never written over.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return fd;
        // Only a taken name is worth another number.
        if (errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return -1;
        }
    }
    error = folder + ": too many screenshots in one second";
    return -1;
}
