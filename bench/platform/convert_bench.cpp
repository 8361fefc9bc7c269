// The window's page conversion against SDL's own pixel conversion of the
// same 320 x 240 area, in interleaved pairs (bench/paired_run.h); --table=FILE
// writes the table, --iterations=N runs each once for instruction counts.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/paired_run.h"
#include "machine/convert.h"

namespace {

// Both sides read this one table: each Page refills it with the same values, none above 63, and
// the SDL side widens them itself.
std::array<std::array<uint8_t, 3>, 256> palette{};

// source points into this object's own memory, so a copied Page would still read the original's
// buffer.
struct Page {
    std::vector<uint8_t> memory;
    DisplaySource source;
    Page(uint8_t bits, int bytes) : memory(320 * 240 * 2 * bytes) {
        // 7 is odd, so each run of 256 bytes holds every byte value once; byte 37 gets 259 - 256 =
        // 3.
        for (size_t i = 0; i < memory.size(); ++i)
            memory[i] = static_cast<uint8_t>(i * 7);
        for (int i = 0; i < 256; ++i)
            palette[i] = {uint8_t(i & 63), uint8_t(i / 4), 7};
        source.memory = memory.data();
        source.memorySize = memory.size();
        source.mode.xResolution = 320;
        source.mode.yResolution = 240;
        source.mode.bitsPerPixel = bits;
        source.mode.bytesPerScanLine = static_cast<uint16_t>(320 * bytes);
        source.palette = &palette;
        source.textMode = false;
    }
};

void Ours(benchmark::State& state, uint8_t bits, int bytes) {
    Page page(bits, bytes);
    std::vector<uint32_t> out;
    int w = 0, h = 0;
    for (auto _ : state) {
        ConvertDisplay(page.source, false, out, w, h);
        benchmark::DoNotOptimize(out.data());
    }
}

void Sdl(benchmark::State& state, uint32_t format, int bytes) {
    // The depth given here only reaches page.source, which this side never reads; the buffer's
    // size follows from bytes.
    Page page(format == SDL_PIXELFORMAT_INDEX8 ? 8 : 16, bytes);
    std::vector<uint32_t> out(320 * 240);
    // The surface borrows page.memory instead of copying it, with unpadded rows: 960 bytes at 24
    // bits.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(page.memory.data(), 320, 240, bytes * 8,
                                                          320 * bytes, format);
    if (format == SDL_PIXELFORMAT_INDEX8) {
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i) {
            // Widens 6-bit levels to 8 bits, so entry 255, {63, 63, 7}, becomes {252, 252, 28}.
            colours[i] = {uint8_t(palette[i][0] << 2), uint8_t(palette[i][1] << 2),
                          uint8_t(palette[i][2] << 2), 255};
        }
        SDL_SetPaletteColors(src->format->palette, colours, 0, 256);
    }
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(out.data(), 320, 240, 32, 320 * 4,
                                                          SDL_PIXELFORMAT_ARGB8888);
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // Frees only the surfaces; the pixels belong to page and out, which must outlive them.
    SDL_FreeSurface(dst);
    SDL_FreeSurface(src);
}

const std::vector<std::string> kPairs = {"8-bit with palette", "16-bit", "24-bit", "32-bit"};

}  // namespace

int main(int argc, char** argv) {
    PairedRun run(argc, argv);
    run.Add(kPairs[0] + "/ours", Ours, 8, 1);
    run.Add(kPairs[0] + "/SDL", Sdl, SDL_PIXELFORMAT_INDEX8, 1);
    run.Add(kPairs[1] + "/ours", Ours, 16, 2);
    run.Add(kPairs[1] + "/SDL", Sdl, SDL_PIXELFORMAT_RGB565, 2);
    run.Add(kPairs[2] + "/ours", Ours, 24, 3);
    // BGR24 names the byte order and RGB888 a packed 32-bit value, so on a little-endian machine
    // both keep blue in the lowest byte.
    run.Add(kPairs[2] + "/SDL", Sdl, SDL_PIXELFORMAT_BGR24, 3);
    run.Add(kPairs[3] + "/ours", Ours, 32, 4);
    run.Add(kPairs[3] + "/SDL", Sdl, SDL_PIXELFORMAT_RGB888, 4);
    // Dividing by 1000 turns nanoseconds into microseconds: 25000 prints as 25.0.
    run.Run(kPairs, 1000, "us");
    return 0;
}
