/*
 * Answers a request for a page file with an open descriptor and the headers that go with it.
 * ServeStatic first refuses paths by their text, and OpenInside then checks what the file system
 * makes of them, links included. MimeType and AcceptsEncoding settle the type and whether a
 * compressed copy may go out instead.
 */
#include "board/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

HttpResponse NotFound() {
    HttpResponse r;
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "Not found\n";
    return r;
}

std::string Lower(std::string text) {
    // tolower is undefined for most negative values, hence the cast for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// An open regular file inside root, or -1.
int OpenInside(const std::string& root, const std::string& relative, struct stat& st) {
    const std::string full = root + "/" + relative;
    char resolved[PATH_MAX];
    if (realpath(full.c_str(), resolved) == nullptr)
        return -1;
    const std::string real = resolved;
    // With root /srv/web, the path /srv/web2/a shares the first 8 characters but has 2 instead of
    // a slash at position 8, and is turned away.
    if (real.size() <= root.size() || real.compare(0, root.size(), root) != 0 ||
        real[root.size()] != '/')
        return -1;
    // O_NOFOLLOW refuses a link put in place of the file since realpath, and O_NONBLOCK keeps a
    // FIFO from blocking the open. The kind of file is then read from the descriptor, not from the
    // path.
    const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string MimeType(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".bmp", "image/bmp"},
        {".txt", "text/plain; charset=utf-8"},
        {".data", "application/octet-stream"},
    };
    const std::string lower = Lower(path);
    for (const auto& [ending, type] : types) {
        const std::string e = ending;
        // The length is tested first, because the subtraction would wrap around for a shorter
        // path.
        if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
            return type;
    }
    return "application/octet-stream";
}

// Compares part by part: in "gzip;q=0, br" gzip is found with q 0 and refused, while br has no
// parameter and is accepted. coding must be given in lower case.
bool AcceptsEncoding(const std::string& acceptEncoding, const std::string& coding) {
    size_t start = 0;
    while (start <= acceptEncoding.size()) {
        size_t end = acceptEncoding.find(',', start);
        if (end == std::string::npos)
            end = acceptEncoding.size();
        const std::string part = acceptEncoding.substr(start, end - start);
        start = end + 1;
        const size_t semicolon = part.find(';');
        if (Lower(Trim(part.substr(0, semicolon))) != coding)
            continue;
        if (semicolon == std::string::npos)
            return true;
        const std::string parameter = Lower(Trim(part.substr(semicolon + 1)));
        if (parameter.rfind("q=", 0) != 0)
            return true;
        return std::strtod(parameter.c_str() + 2, nullptr) > 0.0;
    }
    return false;
}

std::string ResolveWebRoot(const std::string& folder) {
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr)
        return "";
    std::error_code ec;
    return fs::is_directory(resolved, ec) ? std::string(resolved) : std::string();
}

HttpResponse ServeStatic(const std::string& root, const HttpRequest& request) {
    if (root.empty())
        return NotFound();
    std::string relative = request.path;
    if (relative.empty() || relative[0] != '/')
        return NotFound();
    // A path of "/" becomes "/index.html", and then "index.html" once the leading slash goes.
    if (relative.back() == '/')
        relative += "index.html";
    relative.erase(0, 1);
    // No way up, no hidden files, nothing the file system would read otherwise.
    if (relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos)
        return NotFound();
    // The test on the first character stops ".." as well as hidden names.
    for (const fs::path& part : fs::path(relative)) {
        const std::string p = part.string();
        if (p.empty() || p[0] == '.')
            return NotFound();
    }
    struct stat st {};
    const std::string type = MimeType(relative);
    // br is tried before gzip, so it wins when the browser takes both and both files exist.
    for (const auto& [coding, ending] : {std::pair<const char*, const char*>{"br", ".br"},
                                         std::pair<const char*, const char*>{"gzip", ".gz"}}) {
        if (!AcceptsEncoding(request.acceptEncoding, coding))
            continue;
        struct stat plain {};
        // X.br or X.gz is served only when X itself can be opened; otherwise the loop ends and the
        // open below decides the answer.
        const int original = OpenInside(root, relative, plain);
        if (original < 0)
            break;
        close(original);
        const int fd = OpenInside(root, relative + ending, st);
        if (fd < 0)
            continue;
        HttpResponse r;
        r.contentType = type;
        // The descriptor leaves this function open, inside the response.
        r.fd = fd;
        r.fdSize = static_cast<uint64_t>(st.st_size);
        r.headers = {{"Content-Encoding", coding}, {"Vary", "Accept-Encoding"}};
        return r;
    }
    const int fd = OpenInside(root, relative, st);
    if (fd < 0)
        return NotFound();
    HttpResponse r;
    r.contentType = type;
    r.fd = fd;
    r.fdSize = static_cast<uint64_t>(st.st_size);
    // Vary is sent with the plain file too, so a cache does not hand one encoding's copy to a
    // browser that asked for another.
    r.headers = {{"Vary", "Accept-Encoding"}};
    return r;
}
