/*
 * Writes a picture of 0xAARRGGBB pixels as an 8-bit RGB PNG through libpng, dropping the alpha
 * byte. Both public writers end in WriteTo, which closes the stream whether or not the writing
 * worked and leaves the reason in error. The caller then puts the path before that reason and
 * removes the incomplete file. WritePng opens the path it is given, while WriteNewPng first makes
 * the folder and takes its file from CreateNewPicture.
 */
#include "port/overlay/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/overlay/new_picture.h"

namespace {

// libpng reports a failure by calling this and never returning: the message
// is kept and control goes back to the setjmp in WriteRows.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    // The error pointer is the message array in WriteTo, so 128 must stay that array's size; a
    // longer text is cut at 127 characters.
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(text, 128, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the longjmp out of libpng skips no
// destructor.
bool WriteRows(png_structp png, png_infop info, FILE* file, const uint32_t* pixels, int width,
               int height, png_bytep row) {
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            // Each cast keeps the low eight bits: 0xFF204060 becomes the bytes 20, 40, 60 in hex.
            row[3 * x] = static_cast<png_byte>(in[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(in[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(in[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// Writes to an open FILE; closes it. False with error set.
bool WriteTo(FILE* file, const uint32_t* pixels, int width, int height, std::string& error) {
    // This text stands when libpng returns null without having called OnError.
    char message[128] = "out of memory";
    // The row buffer is owned here rather than in WriteRows, so it is still freed after a longjmp.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr && width > 0 && height > 0 &&
              WriteRows(png, info, file, pixels, width, height, row.data());
    png_destroy_write_struct(&png, &info);
    if (!ok)
        error = width > 0 && height > 0 ? message : "no picture";
    // Buffered bytes may reach the disk only now, so a full disk can first show here or in fclose.
    // Testing ok second keeps the earlier error and still runs both calls.
    if (std::fflush(file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool MakeFolders(const std::string& folder, std::string& error) {
    // The search starts at 1 to pass over a leading slash: "/a/b" makes "/a", then, with no slash
    // left, the whole "/a/b". A part that exists already is no error.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
              std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!WriteTo(file, pixels, width, height, error)) {
        error = path + ": " + error;
        // Only a half-written picture goes; a device named as the file stays.
        struct stat info {};
        // lstat looks at the name itself, so a symbolic link stays too.
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            std::remove(path.c_str());
        return false;
    }
    return true;
}

std::string WriteNewPng(const std::string& folder, std::time_t when, const uint32_t* pixels,
                        int width, int height, std::string& error) {
    if (folder.empty()) {
        error = "no folder for screenshots (neither XDG_DATA_HOME nor HOME is set)";
        return "";
    }
    if (!MakeFolders(folder, error))
        return "";
    std::string path;
    const int fd = CreateNewPicture(folder, when, path, error);
    if (fd < 0)
        return "";
    FILE* file = fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor must be closed by hand; afterwards WriteTo's fclose
    // does it.
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        return "";
    }
    if (!WriteTo(file, pixels, width, height, error)) {
        error = path + ": " + error;
        unlink(path.c_str());
        return "";
    }
    return path;
}

// A relative XDG_DATA_HOME is passed over for HOME; the empty result makes WriteNewPng report that
// there is no folder.
std::string ScreenshotFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/plimbo/screenshots";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::string(home) + "/.local/share/plimbo/screenshots";
    return "";
}
