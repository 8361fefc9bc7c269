#include "port/option_paths.h"

#include <filesystem>
#include <string>
#include <system_error>

void ResolvePathOptions(PlatformOptions& options) {
    for (std::string* path : {&options.scriptPath, &options.recordPath, &options.playbackPath,
                              &options.playbackDir, &options.configPath, &options.gameDir}) {
        if (path->empty() || (*path)[0] == '/')
            continue;
        std::error_code ec;
        // Lexically: a link in the name stays a link, to be followed when
        // the file is opened.
        const std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
        if (!ec)
            *path = absolute.string();
    }
}
