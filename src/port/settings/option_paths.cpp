#include "port/settings/option_paths.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {
// Each resolved path with the name it was given as.
std::vector<std::pair<std::string, std::string>> given;
}  // namespace

void ResolvePathOptions(PlatformOptions& options) {
    for (std::string* path :
         {&options.scriptPath, &options.recordPath, &options.playbackPath, &options.playbackDir,
          &options.configPath, &options.gameDir, &options.submitPath}) {
        if (path->empty() || (*path)[0] == '/')
            continue;
        std::error_code ec;
        // Lexically: a link in the name stays a link, to be followed when
        // the file is opened.
        const std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
        if (!ec) {
            given.emplace_back(absolute.string(), *path);
            *path = absolute.string();
        }
    }
}

const std::string& GivenName(const std::string& path) {
    for (const auto& [resolved, name] : given) {
        if (resolved == path)
            return name;
    }
    return path;
}
