/*
 * Finds or sets up the folder the game runs in and makes it the working folder. EnterGameDir takes
 * the folder its caller names, else the working folder if the game's folders are already there,
 * else a per-user one. PrepareGameDir fills a named or per-user folder from the installed files:
 * the artwork through a link, the settings and scores as copies of its own. Failures come back as
 * false with a message in error.
 */
#include "platform/game_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"

#ifndef PLIMBO_INSTALL_DATA_DIR
#define PLIMBO_INSTALL_DATA_DIR "/usr/local/share/plimbo"
#endif

namespace fs = std::filesystem;

namespace {

bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool HasGameFiles(const fs::path& dir) { return IsDir(dir / "graphics") && IsDir(dir / "data"); }

// Copies src to dst only when dst does not exist yet; the copy appears whole
// or not at all, so a first run cut short never leaves a half scores file.
bool CopyIfMissing(const fs::path& src, const fs::path& dst, std::string& error) {
    std::error_code ec;
    // symlink_status looks at the link itself, so even a dangling link counts as present and is
    // left alone.
    if (fs::exists(fs::symlink_status(dst, ec))) return true;
    std::string bytes;
    FILE* in = std::fopen(src.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot read " + src.string() + ": " + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (readFailed) {
        error = "cannot read " + src.string();
        return false;
    }
    AtomicFile out;
    if (!out.Open(dst.string()) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
        error = "cannot write " + dst.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string InstalledGameFiles() {
    // Beside the program first, so that an installed tree can be moved.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // A program at /opt/plimbo/bin/plimbo looks in /opt/plimbo/share/plimbo.
        const fs::path share = exe.parent_path().parent_path() / "share" / "plimbo";
        if (HasGameFiles(share)) return share.string();
    }
    return PLIMBO_INSTALL_DATA_DIR;
}

std::string UserGameDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over as if unset, and HOME decides.
    if (xdg != nullptr && xdg[0] == '/') return (fs::path(xdg) / "plimbo").string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return "";
    return (fs::path(home) / ".local" / "share" / "plimbo").string();
}

// Can run again on a folder already set up: what exists is kept, so earlier scores and settings
// survive. A failure part way leaves the finished steps in place, and the next run carries on from
// them.
bool PrepareGameDir(const std::string& dir, const std::string& installed, std::string& error) {
    const fs::path root(dir);
    const fs::path source(installed);
    std::error_code ec;
    fs::create_directories(root / "data", ec);
    if (ec) {
        error = "cannot create " + (root / "data").string() + ": " + ec.message();
        return false;
    }
    if (!fs::exists(fs::symlink_status(root / "graphics", ec))) {
        fs::create_directory_symlink(source / "graphics", root / "graphics", ec);
        if (ec) {
            error = "cannot link the artwork into " + root.string() + ": " + ec.message();
            return false;
        }
    }
    for (const char* name : {"settings.ini", "scores.dat"}) {
        if (!CopyIfMissing(source / "data" / name, root / "data" / name, error)) return false;
    }
    return true;
}

bool EnterGameDir(const std::string& explicitDir, std::string& error) {
    std::string dir = explicitDir;
    if (dir.empty()) {
        // Here the working folder is used as it is, with no linking, copying or change of folder.
        if (HasGameFiles(fs::current_path())) return true;
        dir = UserGameDir();
        if (dir.empty()) {
            error = "no game folder: HOME is not set and the working folder has no graphics/ and data/";
            return false;
        }
    }
    // Comes before chdir, so that a relative dir means the same place in both calls.
    if (!PrepareGameDir(dir, InstalledGameFiles(), error)) return false;
    if (chdir(dir.c_str()) != 0) {
        error = "cannot enter " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
