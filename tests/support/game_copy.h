// What the tests that run the whole game share: a scratch copy of the game's
// folder, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh folder holding copies of data/ and of graphics/*.bmp, removed with
// everything in it afterwards. Permissions are restored before removal, so a
// test may make parts of it read-only; the folder itself is open to the
// unprivileged user of the permission tests.
class GameCopy {
  public:
    GameCopy();
    ~GameCopy();
    GameCopy(const GameCopy&) = delete;
    GameCopy& operator=(const GameCopy&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// What a run of the program said and how it ended (128 + N: killed by N).
struct Outcome {
    int status = -1;
    std::string out;
    std::string errors;
};

// s in single quotes for a shell command line.
std::string ShellQuote(const std::string& s);

// Runs binary with arguments (a shell command line) in folder, with
// environment (NAME=VALUE ...) and TMPDIR set to the folder's tmp/.
Outcome RunGameIn(const GameCopy& folder, const std::string& arguments, const std::string& binary,
                  const std::string& environment = "");

}  // namespace test_support
