// The drawing operations that run every frame, on a 640 x 480 16-bit page,
// each beside the same work done with SDL2 software surfaces in the same run.
// After the run a table of ours / SDL ratios is printed (below 1.0: faster);
// --table=FILE also writes it as Markdown.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/paired_run.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/draw.h"
#include "graphics/rows.h"
#include "graphics/sprite.h"
#include "graphics/svga.h"
#include "graphics/text.h"
#include "graphics/video.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr const char* kText = "Score: 0012345";
constexpr uint16_t kKeyWord = 0xF81F;  // magenta in RGB565

void SetUpOurPage() {
    int16_t depth = 16;
    SetMode640x480(depth);
    SetActivePage(1);
}

SDL_Surface* NewSurface(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 16, SDL_PIXELFORMAT_RGB565);
    if (s == nullptr)
        std::fprintf(stderr, "SDL surface: %s\n", SDL_GetError());
    return s;
}

// A 10 x 10 tile: a ring of key colour round a patterned middle, as the
// game's tiles and ball are.
std::array<uint16_t, 100> TilePixels() {
    std::array<uint16_t, 100> p{};
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool edge = x == 0 || y == 0 || x == 9 || y == 9 || (x + y) % 5 == 0;
            p[y * 10 + x] = edge ? kKeyWord : static_cast<uint16_t>(0x1234 + x * 97 + y * 31);
        }
    }
    return p;
}

// Tile positions cycle over the page on a 10-pixel grid, as a playfield does.
struct Grid {
    int i = 0;
    void Next(int& x, int& y) {
        x = (i % 64) * 10;
        y = ((i / 64) % 48) * 10;
        ++i;
    }
};

// ---------------------------------------------------------------- ClearPage

void OursClearPage(benchmark::State& state) {
    SetUpOurPage();
    int c = 0;
    for (auto _ : state) {
        // Two colours whose two bytes differ (0xF81F, 0x0843): neither may
        // take a plain byte fill.
        ClearPage((++c & 1) ? 0x1F001F : 0x010203);
        benchmark::ClobberMemory();
    }
}

void SdlClearPage(benchmark::State& state) {
    SDL_Surface* page = NewSurface(kWidth, kHeight);
    int c = 0;
    for (auto _ : state) {
        SDL_FillRect(page, nullptr, (++c & 1) ? 0xF81F : 0x0843);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(page);
}

// SDL's fill as it would go with plain (cached) stores: SDL_FillRect streams
// past the cache with non-temporal stores, which a benchmark whose page stays
// in the cache penalises. Named "plain" in the second table.
void PlainFill(SDL_Surface* page, const SDL_Rect& r, uint16_t colour) {
    // 16 bytes a store, as SDL's SSE fill does, but without its streaming hint.
    using Lanes = uint16_t __attribute__((vector_size(16)));
    const Lanes lanes = Lanes{} + colour;
    for (int y = r.y; y < r.y + r.h; ++y) {
        auto* row =
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(page->pixels) + y * page->pitch);
        int x = r.x;
        for (; x + 8 <= r.x + r.w; x += 8)
            std::memcpy(row + x, &lanes, 16);
        for (; x < r.x + r.w; ++x)
            row[x] = colour;
    }
}

void PlainClearPage(benchmark::State& state) {
    SDL_Surface* page = NewSurface(kWidth, kHeight);
    int c = 0;
    for (auto _ : state) {
        PlainFill(page, SDL_Rect{0, 0, kWidth, kHeight}, (++c & 1) ? 0xF81F : 0x0843);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(page);
}

void PlainFillBox(benchmark::State& state) {
    SDL_Surface* page = NewSurface(kWidth, kHeight);
    for (auto _ : state) {
        PlainFill(page, SDL_Rect{0, 440, 640, 40}, 0x52A5);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(page);
}

// ---------------------------------------------------------------- FillBox: the status bar

void OursFillBox(benchmark::State& state) {
    SetUpOurPage();
    for (auto _ : state) {
        FillBox(0, 440, 639, 479, 0x0A1505);
        benchmark::ClobberMemory();
    }
}

void SdlFillBox(benchmark::State& state) {
    SDL_Surface* page = NewSurface(kWidth, kHeight);
    SDL_Rect r{0, 440, 640, 40};
    for (auto _ : state) {
        SDL_FillRect(page, &r, 0x52A5);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(page);
}

// ---------------------------------------------------------------- PutSprite 10 x 10

std::vector<uint8_t> OurTile() {
    const auto pixels = TilePixels();
    std::vector<uint8_t> buffer(4 + 200);
    buffer[0] = 9;
    buffer[2] = 9;
    std::memcpy(buffer.data() + 4, pixels.data(), 200);
    return buffer;
}

SDL_Surface* SdlTile(bool keyed) {
    SDL_Surface* tile = NewSurface(10, 10);
    const auto pixels = TilePixels();
    for (int y = 0; y < 10; ++y) {
        std::memcpy(static_cast<uint8_t*>(tile->pixels) + y * tile->pitch, pixels.data() + y * 10,
                    20);
    }
    if (keyed) {
        SDL_SetColorKey(tile, SDL_TRUE, kKeyWord);
        SDL_SetSurfaceRLE(tile, 1);
    }
    return tile;
}

void OursPutSprite(benchmark::State& state, bool keyed) {
    SetUpOurPage();
    SetTransparentColour(keyed ? UnpackPixel(kKeyWord) : -1);
    const std::vector<uint8_t> tile = OurTile();
    Grid grid;
    for (auto _ : state) {
        int x, y;
        grid.Next(x, y);
        PutSprite(static_cast<int16_t>(x), static_cast<int16_t>(y), tile.data(), tile.size());
        benchmark::ClobberMemory();
    }
    SetTransparentColour(-1);
}

void SdlPutSprite(benchmark::State& state, bool keyed) {
    SDL_Surface* page = NewSurface(kWidth, kHeight);
    SDL_Surface* tile = SdlTile(keyed);
    SDL_BlitSurface(tile, nullptr, page, nullptr);  // lets SDL encode the RLE form once
    Grid grid;
    for (auto _ : state) {
        SDL_Rect at{0, 0, 10, 10};
        grid.Next(at.x, at.y);
        SDL_BlitSurface(tile, nullptr, page, &at);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(tile);
    SDL_FreeSurface(page);
}

// ---------------------------------------------------------------- DrawText: a HUD line

void OursDrawText(benchmark::State& state) {
    SetUpOurPage();
    for (auto _ : state) {
        DrawText(8, 450, kText, 0x1F3F1F, -1);
        benchmark::ClobberMemory();
    }
}

// SDL has no text of its own: the same glyphs as keyed 8 x 16 surfaces, one
// blit per character.
void SdlDrawText(benchmark::State& state) {
    SDL_Surface* page = NewSurface(kWidth, kHeight);
    SelectFont(1);
    const uint8_t* font = videoMode.font;
    std::array<SDL_Surface*, 256> glyphs{};
    for (const char* c = kText; *c != 0; ++c) {
        const uint8_t code = static_cast<uint8_t>(*c);
        if (glyphs[code] != nullptr)
            continue;
        SDL_Surface* g = NewSurface(8, 16);
        for (int r = 0; r < 16; ++r) {
            auto* row =
                reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(g->pixels) + r * g->pitch);
            for (int k = 0; k < 8; ++k) {
                row[k] = (font[code * 16 + r] >> (7 - k)) & 1 ? 0xFFFF : 0x0000;
            }
        }
        SDL_SetColorKey(g, SDL_TRUE, 0x0000);
        SDL_SetSurfaceRLE(g, 1);
        SDL_BlitSurface(g, nullptr, page, nullptr);
        glyphs[code] = g;
    }
    for (auto _ : state) {
        SDL_Rect at{8, 450, 8, 16};
        for (const char* c = kText; *c != 0; ++c, at.x += 8) {
            SDL_BlitSurface(glyphs[static_cast<uint8_t>(*c)], nullptr, page, &at);
        }
        benchmark::ClobberMemory();
    }
    for (SDL_Surface* g : glyphs) {
        if (g != nullptr)
            SDL_FreeSurface(g);
    }
    SDL_FreeSurface(page);
}

// ---------------------------------------------------------------- PutRow: a background line

void OursPutRow(benchmark::State& state) {
    SetUpOurPage();
    std::vector<uint8_t> row(kWidth * 2);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 7);
    int y = 0;
    for (auto _ : state) {
        PutRow(static_cast<int16_t>(y), 0, kWidth - 1, row.data(), row.size());
        y = (y + 1) % kHeight;
        benchmark::ClobberMemory();
    }
}

void SdlPutRow(benchmark::State& state) {
    SDL_Surface* page = NewSurface(kWidth, kHeight);
    SDL_Surface* row = NewSurface(kWidth, 1);
    for (int i = 0; i < kWidth * 2; ++i)
        static_cast<uint8_t*>(row->pixels)[i] = static_cast<uint8_t>(i * 7);
    int y = 0;
    for (auto _ : state) {
        SDL_Rect at{0, y, kWidth, 1};
        SDL_BlitSurface(row, nullptr, page, &at);
        y = (y + 1) % kHeight;
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(row);
    SDL_FreeSurface(page);
}

const std::vector<std::string> kPairs = {"ClearPage",
                                         "FillBox 640 x 40",
                                         "PutSprite 10 x 10",
                                         "PutSprite 10 x 10 keyed",
                                         "DrawText 14 characters",
                                         "PutRow 640 pixels"};

}  // namespace

int main(int argc, char** argv) {
    PairedRun run(argc, argv);
    run.Add("ClearPage/ours", OursClearPage);
    run.Add("ClearPage/SDL", SdlClearPage);
    run.Add("FillBox 640 x 40/ours", OursFillBox);
    run.Add("FillBox 640 x 40/SDL", SdlFillBox);
    run.Add("PutSprite 10 x 10/ours", OursPutSprite, false);
    run.Add("PutSprite 10 x 10/SDL", SdlPutSprite, false);
    run.Add("PutSprite 10 x 10 keyed/ours", OursPutSprite, true);
    run.Add("PutSprite 10 x 10 keyed/SDL", SdlPutSprite, true);
    run.Add("DrawText 14 characters/ours", OursDrawText);
    run.Add("DrawText 14 characters/SDL", SdlDrawText);
    run.Add("PutRow 640 pixels/ours", OursPutRow);
    run.Add("PutRow 640 pixels/SDL", SdlPutRow);
    run.Add("ClearPage/plain", PlainClearPage);
    run.Add("FillBox 640 x 40/plain", PlainFillBox);
    run.Run(kPairs, 1, "ns");
    run.Table({"ClearPage", "FillBox 640 x 40"}, 1, "ns", "plain", "SDL's fill with plain stores");
    return 0;
}
