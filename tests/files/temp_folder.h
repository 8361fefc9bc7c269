// A fresh working folder for one test, with a "data" folder in it, entered
// on construction and removed with everything in it afterwards.
#pragma once

#include <string>

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes bytes to path (relative to the folder).
    void Write(const std::string& path, const std::string& bytes) const;
    // The bytes of path, or "<missing>".
    std::string Read(const std::string& path) const;

  private:
    std::string oldDir_;
    std::string dir_;
};
