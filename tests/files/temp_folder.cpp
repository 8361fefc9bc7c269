/*
 * Switches the whole process's working directory, so relative paths in a test land in the scratch
 * folder until destruction.
 */
#include "tests/files/temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempFolder::TempFolder() {
    oldDir_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "plimbo-files-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/data");
    std::filesystem::current_path(dir_);
}

TempFolder::~TempFolder() {
    // Step out first, so the process isn't left in a deleted directory.
    std::filesystem::current_path(oldDir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void TempFolder::Write(const std::string& path, const std::string& bytes) const {
    std::ofstream out(dir_ + "/" + path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::Read(const std::string& path) const {
    std::ifstream in(dir_ + "/" + path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    // An empty file sets failbit on text, yet str() still gives "", distinct from "<missing>".
    text << in.rdbuf();
    return text.str();
}
