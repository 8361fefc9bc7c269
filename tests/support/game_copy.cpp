/*
 * Builds a scratch copy of the game's folder, runs a program inside it through the shell and reads
 * back what it printed. The constructor fills the folder and the destructor deletes it, so a
 * GameCopy must outlive the runs and reads that use it. RunGameIn quotes its paths with ShellQuote
 * and collects the two output files with ReadBytes.
 */
#include "tests/support/game_copy.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace test_support {

GameCopy::GameCopy() {
    std::string pattern = (fs::temp_directory_path() / "plimbo-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path_ = pattern;
    const fs::path source = PLIMBO_SOURCE_DIR;
    fs::create_directory(path_ / "graphics");
    for (const auto& entry : fs::directory_iterator(source / "graphics")) {
        if (entry.path().extension() == ".bmp")
            fs::copy_file(entry.path(), path_ / "graphics" / entry.path().filename());
    }
    fs::copy(source / "data", path_ / "data", fs::copy_options::recursive);
    // mkdtemp creates the folder with mode 0700, which would keep other users out.
    fs::permissions(path_, fs::perms::all);
}

GameCopy::~GameCopy() {
    std::error_code ignored;
    // Each entry regains its permissions before the increment that descends into it; a locked
    // subfolder could not be listed otherwise.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A quote inside s closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Outcome RunGameIn(const GameCopy& folder, const std::string& arguments, const std::string& binary,
                  const std::string& environment) {
    fs::create_directories(folder / "tmp");
    // The cd comes first, so tmp, out.txt and err.txt are relative to the copy.
    const std::string command = "cd " + ShellQuote(folder.Path().string()) + " && TMPDIR=tmp " +
                                environment + " " + ShellQuote(binary) + " " + arguments +
                                " > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = ReadBytes(folder / "out.txt");
    run.errors = ReadBytes(folder / "err.txt");
    return run;
}

}  // namespace test_support
