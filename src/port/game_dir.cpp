#include "port/game_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "machine/atomic_file.h"
#include "machine/files.h"

#ifndef PLIMBO_INSTALL_DATA_DIR
#define PLIMBO_INSTALL_DATA_DIR "/usr/local/share/plimbo"
#endif

namespace fs = std::filesystem;

namespace {

bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool HasInstalledFiles(const fs::path& dir) {
    return IsDir(dir / "graphics") && Exists(dir / "data" / "settings.ini") &&
           Exists(dir / "data" / "scores.dat");
}

std::string Why(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

bool ReadWhole(const fs::path& path, std::string& bytes, std::string& error) {
    const FileError failure = ReadSmallFile(path.string(), bytes);
    if (failure != FileError::kNone) {
        error = "cannot read " + path.string() + ": " + FileErrorMessage(failure);
        return false;
    }
    return true;
}

// Creates dir and the folders above it that are missing, remembering which
// ones it made so that a set-up that fails later can take them away again.
bool MakeFolders(const fs::path& dir, std::vector<fs::path>& made, std::string& error) {
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !Exists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        if (!fs::create_directory(*it, ec) && ec) {
            error = "cannot create " + dir.string() + ": " + ec.message();
            return false;
        }
        made.push_back(*it);
    }
    return true;
}

// Takes away what a failed set-up made: files first, then the folders, the
// deepest first, and only while they are empty.
void Undo(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
    std::error_code ec;
    for (const fs::path& f : files)
        fs::remove(f, ec);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        fs::remove(*it, ec);
}

// Copies src to dst only when dst does not exist. The copy is written whole
// to a temporary file first and then linked in under its name, which fails
// rather than replaces when dst has appeared meanwhile (a second copy of the
// game starting at the same moment): a first run cut short never leaves a
// half file, and existing scores are never overwritten.
bool CopyIfMissing(const fs::path& src, const fs::path& dst, std::string& error) {
    if (Exists(dst))
        return true;
    std::string bytes;
    if (!ReadWhole(src, bytes, error))
        return false;
    // Named and locked as a save's temporary file is, so that the sweep of
    // leftovers knows it and another copy's sweep knows it is alive.
    std::string temp;
    const int fd = CreateTemporaryBeside(dst.string(), temp);
    if (fd < 0) {
        error = Why("cannot write", dst, errno);
        return false;
    }
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && link(temp.c_str(), dst.c_str()) != 0 && errno != EEXIST) {
        saved = errno;
        // A file system without hard links (a browser's says EMLINK): the
        // name is checked once more just before the rename.
        const bool noHardLinks = saved == EPERM || saved == EOPNOTSUPP || saved == EMLINK;
        if (!noHardLinks) {
            ok = false;
        } else if (!Exists(dst) && rename(temp.c_str(), dst.c_str()) != 0) {
            ok = false;
            saved = errno;
        }
    }
    unlink(temp.c_str());
    if (!ok) {
        error = Why("cannot write", dst, saved);
        return false;
    }
    return true;
}

// The artwork is used in place through a link. A link left leading nowhere
// (the installed copy moved) is made again; a real folder is never touched.
bool LinkArtwork(const fs::path& root, const fs::path& installed, std::string& error) {
    const fs::path link = root / "graphics";
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(link, ec);
    if (fs::exists(status)) {
        if (!fs::is_symlink(status) || IsDir(link))
            return true;
        fs::remove(link, ec);
    }
    fs::create_directory_symlink(installed / "graphics", link, ec);
    if (ec) {
        error = "cannot link the artwork into " + root.string() + ": " + ec.message();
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
        const fs::path share = exe.parent_path().parent_path() / "share" / "plimbo";
        if (HasInstalledFiles(share))
            return share.string();
    }
    if (HasInstalledFiles(PLIMBO_INSTALL_DATA_DIR))
        return PLIMBO_INSTALL_DATA_DIR;
    return "";
}

std::string UserGameDir() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory
    // rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return (fs::path(xdg) / "plimbo").string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return "";
    return (fs::path(home) / ".local" / "share" / "plimbo").string();
}

bool IsGameFolder(const std::string& dir) {
    const fs::path root(dir);
    if (IsDir(root / "graphics") && IsDir(root / "data"))
        return true;
    for (const char* name : {"data/settings.ini", "data/scores.dat", "graphics/palette.bmp"}) {
        if (Exists(root / name))
            return true;
    }
    return false;
}

bool PrepareGameDir(const std::string& dir, const std::string& installed, std::string& error) {
    const fs::path root(dir);
    const auto complete = [&] {
        return IsDir(root / "graphics") && Exists(root / "data" / "settings.ini") &&
               Exists(root / "data" / "scores.dat");
    };
    if (complete()) {
        for (const char* name : {"settings.ini", "scores.dat"})
            RemoveDeadTemporaries((root / "data" / name).string());
        return true;
    }
    // Nothing is made on the way to a failure: without installed files to
    // fill it, no folder is created at all.
    if (installed.empty()) {
        error = "no installed game files (looked in " + std::string(PLIMBO_INSTALL_DATA_DIR) +
                ") to set up " + root.string() + " from";
        return false;
    }
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    const fs::path source(installed);
    bool ok = MakeFolders(root / "data", folders, error);
    if (ok) {
        const bool hadArtwork = Exists(root / "graphics");
        ok = LinkArtwork(root, source, error);
        if (ok && !hadArtwork)
            files.push_back(root / "graphics");
    }
    for (const char* name : {"settings.ini", "scores.dat"}) {
        const fs::path target = root / "data" / name;
        if (!ok)
            break;
        const bool had = Exists(target);
        ok = CopyIfMissing(source / "data" / name, target, error);
        if (ok && !had)
            files.push_back(target);
    }
    if (!ok) {
        Undo(files, folders);
        return false;
    }
    for (const char* name : {"settings.ini", "scores.dat"})
        RemoveDeadTemporaries((root / "data" / name).string());
    return true;
}

bool EnterGameDir(const std::string& explicitDir, bool& madeUserFolder, std::string& error) {
    madeUserFolder = false;
    std::string dir = explicitDir;
    std::string installed = InstalledGameFiles();
    if (dir.empty()) {
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        if (!ec && IsGameFolder(here.string()))
            return true;
        // Not installed (a build tree started elsewhere): the working folder
        // is the game folder, and the game says what it cannot find.
        if (installed.empty())
            return true;
        dir = UserGameDir();
        if (dir.empty()) {
            error = "no game folder: HOME is not set and the working folder holds no game";
            return false;
        }
        madeUserFolder = !Exists(dir);
    }
    if (!PrepareGameDir(dir, installed, error))
        return false;
    if (chdir(dir.c_str()) != 0) {
        error = Why("cannot enter", dir, errno);
        return false;
    }
    return true;
}

bool KeepsNoScores(const std::string& dir) {
    const fs::path scores = fs::path(dir) / "data" / "scores.dat";
    if (!Exists(scores))
        return true;
    std::string bytes;
    std::string error;
    if (!ReadWhole(scores, bytes, error))
        return false;  // unreadable is not empty: the game will say why
    std::string shipped;
    const std::string hex = PLIMBO_SHIPPED_SCORES_HEX;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        shipped.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    if (bytes == shipped)
        return true;
    std::string installed;
    const std::string files = InstalledGameFiles();
    return !files.empty() && ReadWhole(fs::path(files) / "data" / "scores.dat", installed, error) &&
           bytes == installed;
}
