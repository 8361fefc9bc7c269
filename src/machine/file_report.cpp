// The report a file failure ends the game with. Apart from the file layer
// itself, so that what only reads files (the port's settings, say) does not
// reach the exit paths, which save those settings.
#include <string>

#include "machine/files.h"
#include "machine/platform.h"

const char* FileErrorMessage(FileError error) {
    switch (error) {
        case FileError::kNone:
            return "";
        case FileError::kFileNotFound:
            return "File not found";
        case FileError::kPathNotFound:
            return "Path not found";
        case FileError::kDiskFull:
            return "Disk full";
        case FileError::kAccess:
        case FileError::kNotRegular:
        case FileError::kTooLarge:
            break;
    }
    return "Path/File access error";
}

void FileFatal(FileError error, const std::string& path) {
    std::string detail = path;
    if (error == FileError::kNotRegular)
        detail += ": not a regular file";
    if (error == FileError::kTooLarge)
        detail += ": larger than " + std::to_string(kSmallFileLimit / 1024) + " KB";
    PlatformFatal(FileErrorMessage(error), detail, 255);
}
