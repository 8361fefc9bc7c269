/*
 * Completes and classifies image names by text alone, without touching the disk; the extension has
 * to be added first for the search to find it.
 */
#include "images/image_name.h"

#include <algorithm>
#include <cctype>

void AppendBmpExtension(std::string& fileName) {
    if (fileName.find('.') != std::string::npos)
        return;
    const size_t end = fileName.find_last_not_of(' ');
    // A name of blanks alone becomes just ".bmp".
    fileName.erase(end == std::string::npos ? 0 : end + 1);
    fileName += ".bmp";
}

ImageNameKind ClassifyImageName(const std::string& fileName) {
    std::string lower = fileName;
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ImageNameKind kind;
    kind.bmp = lower.find(".bmp") != std::string::npos;
    kind.icon = lower.find(".cur") != std::string::npos || lower.find(".ico") != std::string::npos;
    return kind;
}
