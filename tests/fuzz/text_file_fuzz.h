// What the fuzz targets for the game's text files share: a scratch game folder
// entered once, the input written as one file of it, and fatal reports turned
// into exceptions so that one bad input ends only itself.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "machine/testing.h"

namespace textfuzz {

struct Fatal : std::runtime_error {
    Fatal(const std::string& message, int status) : std::runtime_error(message), status(status) {}
    int status;
};

// Replaces the process end, so that a fatal report ends only the input that
// caused it and the next input runs in the same process.
inline void ThrowInsteadOfExit(int status, const std::string& message, const std::string&) {
    throw Fatal(message, status);
}

// While alive, the working folder is a scratch folder with data/ in it under
// /dev/shm (or TMPDIR), made on first use. The old folder is entered again
// afterwards because libFuzzer reads its corpus by relative names.
class ScratchFolder {
  public:
    explicit ScratchFolder(const char* tag) {
        if (Dir().empty())
            Dir() = Make(tag);
        old_ = open(".", O_RDONLY | O_DIRECTORY);
        if (old_ < 0 || chdir(Dir().c_str()) != 0)
            std::abort();
    }
    ~ScratchFolder() {
        if (fchdir(old_) != 0)
            std::abort();
        close(old_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

  private:
    static std::string Make(const char* tag) {
        const char* base = std::getenv("TMPDIR");
        std::string dir = base != nullptr && *base != 0 ? base : "/dev/shm";
        if (access(dir.c_str(), W_OK) != 0)
            dir = "/tmp";
        dir += std::string("/plimbo-fuzz-") + tag + "-" + std::to_string(getpid());
        std::filesystem::create_directories(dir + "/data");
        PlatformTestSetFinish(ThrowInsteadOfExit);
        // libFuzzer ends through exit(); take the scratch folder with it.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Dir(), ignored);
        });
        return dir;
    }
    static std::string& Dir() {
        static std::string dir;
        return dir;
    }
    int old_ = -1;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        std::abort();
}

// A finding: says what broke and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

inline void ExpectMessage(const Fatal& fatal, std::initializer_list<const char*> allowed) {
    for (const char* message : allowed) {
        if (fatal.what() == std::string(message) && fatal.status == 255)
            return;
    }
    Finding("unexpected fatal report \"" + std::string(fatal.what()) + "\" status " +
            std::to_string(fatal.status));
}

}  // namespace textfuzz
