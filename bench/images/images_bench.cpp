// The image reader and the snapshot writer beside SDL2 doing the same work in
// the same run: the game's own 24-bit pictures and its background converted
// to an 8-bit BMP with a palette, drawn onto a 640 x 480 16-bit page, and that page written as a
// BMP into the same temporary folder. The SDL side is what a program of its own would do:
// SDL_LoadBMP, then SDL_BlitSurface, which converts to the page's format as
// it copies. After the run a table of ours / SDL ratios is printed (below
// 1.0: faster), and for the saves a second one of wall time; --table=FILE
// also writes them as Markdown.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>
#include "bench/paired_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/svga.h"
#include "graphics/video.h"
#include "images/export.h"
#include "images/import.h"

namespace {

std::string folder;
std::string memoryFolder;  // on tmpfs, where flushing to disk costs nothing
std::string picturePath;   // the 8-bit picture this program writes
const std::string background = std::string(PLIMBO_SOURCE_DIR) + "/graphics/bground2.bmp";
const std::string sheet = std::string(PLIMBO_SOURCE_DIR) + "/graphics/graphics.bmp";

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The game's background converted to 8 bits: 320 x 200 with a 256-colour
// palette of 3 bits of red, 3 of green and 2 of blue, each pixel the entry
// nearest its colour, as an 8-bit copy of the artwork would be.
void WritePicture() {
    std::vector<uint8_t> source;
    if (FILE* in = std::fopen(background.c_str(), "rb")) {
        uint8_t chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            source.insert(source.end(), chunk, chunk + n);
        std::fclose(in);
    }
    if (source.size() < 54 || source[28] != 24)
        std::abort();
    const uint32_t w = Get32(source, 18), h = Get32(source, 22), from = Get32(source, 10);
    const uint32_t sourceRow = (w * 3 + 3) / 4 * 4, row = (w + 3) / 4 * 4, off = 54 + 1024;
    if (from + static_cast<size_t>(sourceRow) * h > source.size())
        std::abort();
    std::vector<uint8_t> b(off + static_cast<size_t>(row) * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, off);
    Put32(b, 14, 40);
    Put32(b, 18, w);
    Put32(b, 22, h);
    b[26] = 1;
    b[28] = 8;
    for (uint32_t i = 0; i < 256; ++i) {
        b[54 + 4 * i] = static_cast<uint8_t>((i & 3) * 85);              // blue
        b[55 + 4 * i] = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);  // green
        b[56 + 4 * i] = static_cast<uint8_t>((i >> 5) * 255 / 7);        // red
    }
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &source[from + static_cast<size_t>(y) * sourceRow + 3 * x];
            const uint32_t blue = (p[0] + 42) / 85, green = (p[1] * 7 + 127) / 255,
                           red = (p[2] * 7 + 127) / 255;
            b[off + static_cast<size_t>(y) * row + x] =
                static_cast<uint8_t>((red << 5) | (green << 2) | blue);
        }
    }
    FILE* f = std::fopen(picturePath.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

void SetUpOurPage() {
    int16_t depth = 16;
    SetMode640x480(depth);
    SetActivePage(1);
}

SDL_Surface* NewPage() {
    return SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
}

void OursLoad(benchmark::State& state, const std::string* path, int x, int y) {
    SetUpOurPage();
    for (auto _ : state) {
        std::string name = *path;
        LoadImage(name, static_cast<int16_t>(x), static_cast<int16_t>(y));
        benchmark::ClobberMemory();
    }
}

void SdlLoad(benchmark::State& state, const std::string* path, int x, int y) {
    SDL_Surface* page = NewPage();
    for (auto _ : state) {
        SDL_Surface* loaded = SDL_LoadBMP(path->c_str());
        SDL_Rect at{x, y, 0, 0};
        SDL_BlitSurface(loaded, nullptr, page, &at);
        SDL_FreeSurface(loaded);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(page);
}

void OursSave(benchmark::State& state, const std::string* into) {
    SetUpOurPage();
    std::string name = picturePath;
    LoadImage(name, 160, 140);
    for (auto _ : state) {
        std::string snapshot = *into + "/snapshot";
        SaveSnapshot(snapshot);
    }
}

void SdlSave(benchmark::State& state, const std::string* into) {
    SDL_Surface* page = NewPage();
    SDL_Surface* loaded = SDL_LoadBMP(picturePath.c_str());
    SDL_Rect at{160, 140, 320, 200};
    SDL_BlitSurface(loaded, nullptr, page, &at);
    const std::string path = *into + "/sdl.bmp";
    for (auto _ : state) {
        SDL_SaveBMP(page, path.c_str());
    }
    SDL_FreeSurface(loaded);
    SDL_FreeSurface(page);
}

const std::vector<std::string> kPairs = {
    "Load bground2.bmp as 8-bit BMP onto a 16-bit page", "Load bground2.bmp (320 x 200, 24-bit)",
    "Load graphics.bmp (50 x 70, 24-bit)", "Save 640 x 480 16-bit page as BMP",
    "Save 640 x 480 16-bit page as BMP, tmpfs folder"};

}  // namespace

int main(int argc, char** argv) {
    PairedRun run(argc, argv);
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/imgbenchXXXXXX";
    if (mkdtemp(templ.data()) == nullptr)
        return 1;
    folder = templ;
    picturePath = folder + "/picture.bmp";
    WritePicture();

    run.Add(kPairs[0] + "/ours", OursLoad, &picturePath, 160, 140);
    run.Add(kPairs[0] + "/SDL", SdlLoad, &picturePath, 160, 140);
    run.Add(kPairs[1] + "/ours", OursLoad, &background, 0, 0);
    run.Add(kPairs[1] + "/SDL", SdlLoad, &background, 0, 0);
    run.Add(kPairs[2] + "/ours", OursLoad, &sheet, 0, 0);
    run.Add(kPairs[2] + "/SDL", SdlLoad, &sheet, 0, 0);
    run.Add(kPairs[3] + "/ours", OursSave, &folder);
    run.Add(kPairs[3] + "/SDL", SdlSave, &folder);
    std::string shm = "/dev/shm/imgbenchXXXXXX";
    if (access("/dev/shm", W_OK) == 0 && mkdtemp(shm.data()) != nullptr) {
        memoryFolder = shm;
        run.Add(kPairs[4] + "/ours", OursSave, &memoryFolder);
        run.Add(kPairs[4] + "/SDL", SdlSave, &memoryFolder);
    }
    run.Run(kPairs, 1000, "us");
    // Ours flushes the file and its folder before the rename and waits for
    // it, which CPU time leaves out.
    run.Table({kPairs[3], kPairs[4]}, 1000, "us", "SDL", "SDL2, wall time", true);
    std::filesystem::remove_all(folder);
    if (!memoryFolder.empty())
        std::filesystem::remove_all(memoryFolder);

    return 0;
}
