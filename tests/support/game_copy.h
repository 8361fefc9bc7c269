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

}  // namespace test_support
