// One frame of a Classic level in mid-scroll, drawn by DrawPlayfield on a
// 640 x 480 16-bit page, beside the same frame composed with SDL2 software
// surfaces in the same run: the background blitted, tiles, ball and icons
// as colour-keyed RLE surfaces, boxes and lines with SDL_FillRect, and the
// text as colour-keyed glyph surfaces. Beside them, a plain memcpy of as many
// bytes as the frame moves (--frame-bytes=N: the bytes it reads and writes,
// measured outside), for how close the frame comes to the memory's speed, and
// 240 row copies at the page's pitch: the play area's lines copied one by one.
// After the run a table of ours / SDL ratios is printed; --table=FILE also
// writes it as Markdown. --frames=N (--sdl-frames=N) draws N frames of ours
// (of SDL's) and ends, without timing, for instruction and memory-access
// counts under valgrind (bench/render/frame_bytes.sh). "Playfield frame, all
// new" is the same frame when nothing of the frame before can be kept: other
// figures in every panel, the view a column further.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/artwork.h"
#include "game/level.h"
#include "game/playfield.h"
#include "game/random.h"
#include "game/state.h"
#include "graphics/draw.h"
#include "graphics/svga.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "images/import.h"
#include "machine/platform.h"

#include "bench/paired_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A scratch working folder with copies of the pictures, so nothing the
// loader does can touch the repository.
struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "plimbo-render-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
        fs::create_directory(path + "/graphics");
        for (const char* name : {"graphics.bmp", "palette.bmp", "bground2.bmp"})
            fs::copy_file(std::string(PLIMBO_SOURCE_DIR) + "/graphics/" + name,
                          path + "/graphics/" + name);
        fs::current_path(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::current_path("/", ignored);
        fs::remove_all(path, ignored);
    }
};

void SetUpGame() {
    int16_t depth = 16;
    SetMode640x480(depth);
    LoadArtwork();
    AssignConstants();
    SeedRandom(20261220);
    game.gameMode = kModeClassic;
    ResetForNewGame();
    game.scrollCol = 150;
    game.scrollOffX = 4;
    game.ballRow = 11;
    game.ballOffY = 3;
    game.ballFrame = 3;
    game.jumpCharge = 12;
    game.breakCharge = 20;
    game.ghostTime = 8;
    game.scoreMultiplier = 2;
    game.score = 23456;
    game.timeLeft = 120;
    SetActivePage(1);
}

// ---------------------------------------------------------------------------
// The same frame with SDL2

SDL_Surface* NewSurface(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 16, SDL_PIXELFORMAT_RGB565);
    if (s == nullptr)
        std::fprintf(stderr, "SDL surface: %s\n", SDL_GetError()), std::abort();
    return s;
}

// Copies a rectangle of the active page into a new surface.
SDL_Surface* FromPage(int x, int y, int w, int h) {
    SDL_Surface* s = NewSurface(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + j * s->pitch)[i] =
                uint16_t(PackColour(GetPixel(int16_t(x + i), int16_t(y + j))));
    return s;
}

void KeyAndRle(SDL_Surface* s, uint32_t key) {
    SDL_SetColorKey(s, SDL_TRUE, key);
    SDL_SetSurfaceRLE(s, 1);
}

struct SdlFrame {
    SDL_Surface* screen = nullptr;
    SDL_Surface* background = nullptr;
    std::array<SDL_Surface*, 32> sprites{};
    std::map<char, SDL_Surface*> glyphs;
    std::array<uint32_t, 8> colours{};
    std::array<int8_t, 256> tileSprites{};

    SdlFrame() {
        screen = NewSurface(kWidth, kHeight);
        ClearPage(0);
        std::string name = "./graphics/bground2.bmp";
        LoadImage(name, 0, 0);
        background = FromPage(0, 0, 320, 200);
        const uint32_t key = uint32_t(videoMode.transparentKey);
        for (size_t k = 0; k < 32; ++k) {
            sprites[k] = NewSurface(10, 10);
            for (int j = 0; j < 10; ++j)
                for (int i = 0; i < 10; ++i)
                    reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(sprites[k]->pixels) +
                                                j * sprites[k]->pitch)[i] =
                        spriteBank[k][2 + size_t(j * 10 + i)];
            KeyAndRle(sprites[k], key);
        }
        // Glyphs in the text colour over the key, cut from the page.
        for (char c : std::string("0123456789-Level: ")) {
            const int16_t x = 0, y = 0;
            FillBox(0, 0, 7, 15, UnpackPixel(int32_t(key)));
            PrintText(x, y, std::string(1, c), colourTable[2], -1);
            glyphs[c] = FromPage(0, 0, 8, 16);
            KeyAndRle(glyphs[c], key);
        }
        for (size_t i = 0; i < 8; ++i)
            colours[i] = uint32_t(PackColour(colourTable[i]));
        tileSprites.fill(-1);
        const std::pair<int, int> pairs[] = {
            {1, 7},   {2, 8},   {3, 9},   {21, 31}, {22, 30}, {23, 29}, {24, 28},
            {25, 27}, {30, 16}, {31, 17}, {32, 18}, {33, 19}, {34, 20}, {35, 21},
            {36, 11}, {37, 11}, {38, 11}, {39, 11}, {40, 11}, {41, 26}, {42, 10},
            {51, 5},  {52, 6},  {71, 22}, {72, 23}, {73, 24}, {74, 25}};
        for (auto [code, sprite] : pairs)
            tileSprites[size_t(code)] = int8_t(sprite);
    }

    void Blit(int k, int x, int y) {
        SDL_Rect at{x, y, 10, 10};
        SDL_BlitSurface(sprites[size_t(k)], nullptr, screen, &at);
    }
    // SDL_FillRect streams past the cache with non-temporal stores; with
    // plainStores the same fills are done with ordinary 16-byte stores, for
    // the "SDL with plain stores" figure.
    bool plainStores = false;
    void Fill(int x1, int y1, int x2, int y2, uint32_t colour) {
        SDL_Rect r{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
        if (!plainStores) {
            SDL_FillRect(screen, &r, colour);
            return;
        }
        SDL_Rect clip{};
        if (!SDL_IntersectRect(&r, &screen->clip_rect, &clip))
            return;
        using Lanes = uint16_t __attribute__((vector_size(16)));
        const auto c = static_cast<uint16_t>(colour);
        const Lanes lanes = Lanes{} + c;
        for (int y = clip.y; y < clip.y + clip.h; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(screen->pixels) +
                                                    y * screen->pitch);
            int x = clip.x;
            for (; x + 8 <= clip.x + clip.w; x += 8)
                std::memcpy(row + x, &lanes, 16);
            for (; x < clip.x + clip.w; ++x)
                row[x] = c;
        }
    }
    void Outline(int x1, int y1, int x2, int y2, uint32_t colour) {
        Fill(x1, y1, x2, y1, colour);
        Fill(x1, y2, x2, y2, colour);
        Fill(x1, y1, x1, y2, colour);
        Fill(x2, y1, x2, y2, colour);
    }
    void Text(int x, int y, const std::string& text, bool opaque) {
        if (opaque)
            Fill(x, y, x + 8 * int(text.size()) - 1, y + 15, 0);
        for (char c : text) {
            SDL_Rect at{x, y, 8, 16};
            SDL_BlitSurface(glyphs[c], nullptr, screen, &at);
            x += 8;
        }
    }
    static int Len(int32_t n) { return int(std::to_string(n).size()) + (n < 0 ? 0 : 1); }

    void Draw() {
        const GameState& g = game;
        SDL_Rect origin{0, 0, 320, 200};
        SDL_BlitSurface(background, nullptr, screen, &origin);
        for (int i = 0; i <= 32; ++i)
            for (int j = 0; j <= g.tileMap.lastRow; ++j) {
                const int16_t code = g.tileMap.At(g.scrollCol + i, j);
                const int k = code >= 0 && code < 256 ? tileSprites[size_t(code)] : -1;
                if (k >= 0)
                    Blit(k, 10 * i - g.scrollOffX, 10 * j);
            }
        static const int ball[8] = {-1, 0, 1, 2, 1, 0, 3, 4};
        if (g.ballFrame >= 1 && g.ballFrame <= 7)
            Blit(ball[g.ballFrame], 10 * g.ballCol + g.ballOffX, 10 * g.ballRow + g.ballOffY);
        Text(15, 192, "Level: " + std::to_string(g.levelNumber), true);
        Fill(110, 190, 210, 199, colours[3]);
        if (g.jumpCharge > 0)
            Fill(110, 190, 110 + 4 * g.jumpCharge, 199, colours[5]);
        if (g.breakCharge > 0)
            Fill(110, 193, 110 + 2 * g.breakCharge, 196, colours[6]);
        for (int x = 130; x <= 190; x += 20)
            Fill(x, 190, x, 199, colours[4]);
        Fill(220, 190, 320, 199, 0);
        Blit(12, 220, 190);
        for (int x = 230; x <= 300; x += 10)
            Blit(13, x, 190);
        Blit(14, 310, 190);
        Blit(15, 220 + 100 * g.scrollCol / g.tileMap.lastCol, 190);
        if (g.ghostTime > 0) {
            Fill(110, 194, 110 + 5 * g.ghostTime, 194, colours[2]);
            Fill(110, 195, 110 + 5 * g.ghostTime, 195, colours[1]);
        }
        if (g.scoreMultiplier >= 2)
            Outline(110, 190, 210, 199, colours[2]);
        const int a = Len(g.lives), b = Len(g.prizeCount), t = Len(g.timeLeft), s = Len(g.score);
        int w = 10 * (a + b + t) + 31;
        if (10 * s + 12 > w)
            w = 10 * s + 12;
        const int x0 = 320 - w - 5;
        Outline(x0, 4, 315, 34, colours[0]);
        Outline(x0 + 1, 5, 314, 33, colours[1]);
        Fill(x0 + 2, 6, 313, 32, 0);
        Blit(1, x0 + 6, 8);
        Text(x0 + 18, 10, std::to_string(g.lives), false);
        Blit(16, x0 + 18 + 10 * a, 8);
        Text(x0 + 30 + 10 * a, 10, std::to_string(g.prizeCount), false);
        Blit(10, x0 + 30 + 10 * (a + b), 8);
        Text(x0 + 42 + 10 * (a + b), 10, std::to_string(g.timeLeft), false);
        Blit(11, x0 + 6, 20);
        Text(x0 + 18, 22, std::to_string(g.score), false);
    }
};

SdlFrame* sdl = nullptr;

void SetUpOnce() {
    // Removed again when the program ends.
    static Folder folder;
    if (sdl != nullptr)
        return;
    SetUpGame();
    sdl = new SdlFrame;
}

void OursFrame(benchmark::State& state) {
    SetUpOnce();
    DrawPlayfield();  // decodes the background once
    for (auto _ : state) {
        DrawPlayfield();
        benchmark::ClobberMemory();
    }
}

// The same frame, but every panel shows other figures and the view has
// moved a column since the frame before: nothing can be put back from it.
// Most frames of play are the other kind (the figures change a few times a
// second, the column once in ten frames of a scroll); this is the most a
// frame costs.
void OursFrameAllNew(benchmark::State& state) {
    SetUpOnce();
    DrawPlayfield();
    const GameState kept = game;
    int16_t step = 0;
    for (auto _ : state) {
        step = static_cast<int16_t>(1 - step);
        game.scrollCol = static_cast<int16_t>(kept.scrollCol + step);
        game.score = kept.score + step;
        game.timeLeft = static_cast<int16_t>(kept.timeLeft - step);
        game.jumpCharge = static_cast<int16_t>(kept.jumpCharge + step);
        game.levelNumber = static_cast<int16_t>(kept.levelNumber + step);
        DrawPlayfield();
        benchmark::ClobberMemory();
    }
    game.scrollCol = kept.scrollCol;
    game.score = kept.score;
    game.timeLeft = kept.timeLeft;
    game.jumpCharge = kept.jumpCharge;
    game.levelNumber = kept.levelNumber;
}

void SdlFrame(benchmark::State& state, bool plainStores) {
    SetUpOnce();
    sdl->plainStores = plainStores;
    for (auto _ : state) {
        sdl->Draw();
        benchmark::ClobberMemory();
    }
}

// A copy of half the frame's bytes from one page-sized buffer into another:
// it reads and writes as many bytes in all as the frame does.
void CopyFrameBytes(benchmark::State& state, int64_t bytes) {
    const size_t n = static_cast<size_t>(bytes / 2);
    std::vector<uint8_t> from(n, 1), to(n, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// A page-sized buffer that starts a 4 KB page of memory, as the frame's own
// buffers do (video memory and the decoded background start on 64 bytes).
// Where two buffers lie against each other matters as much as their
// alignment: rows copied to a destination a few bytes past the source within
// a 4 KB page (as two std::vectors of a page each came out) took twice the
// time here, the loads taken to wait on the stores before them.
struct PageBuffer {
    uint8_t* bytes;
    explicit PageBuffer(size_t size, uint8_t fill)
        : bytes(static_cast<uint8_t*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096))) {
        if (bytes == nullptr)
            std::abort();
        std::memset(bytes, fill, size);
    }
    ~PageBuffer() { std::free(bytes); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
};

// What a frame of the play area comes to at the least: its 240 lines of
// 320 pixels copied one by one from one page to another at the page's pitch
// (1280 bytes), a call of the library's block copy per line. Both pages are
// aligned as the frame's page is (every line on 64 bytes) and lie at the
// same place within a 4 KB page, as two pages of video memory do.
void CopyFrameRows(benchmark::State& state) {
    constexpr size_t kPitch = kWidth * 2, kRowBytes = 320 * 2, kRows = 240;
    const PageBuffer from(kPitch * kHeight, 1), to(kPitch * kHeight, 0);
    for (auto _ : state) {
        for (size_t y = 0; y < kRows; ++y)
            std::memcpy(to.bytes + y * kPitch, from.bytes + y * kPitch, kRowBytes);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int64_t frames = 0, sdlFrames = 0, frameBytes = 0;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::atoll(argv[i] + 9);
        else if (std::strncmp(argv[i], "--sdl-frames=", 13) == 0)
            sdlFrames = std::atoll(argv[i] + 13);
        else if (std::strncmp(argv[i], "--frame-bytes=", 14) == 0)
            frameBytes = std::atoll(argv[i] + 14);
        else
            rest.push_back(argv[i]);
    }
    if (frames > 0 || sdlFrames > 0) {
        SetUpOnce();
        DrawPlayfield();
        for (int64_t i = 0; i < frames; ++i)
            DrawPlayfield();
        for (int64_t i = 0; i < sdlFrames; ++i)
            sdl->Draw();
        return 0;
    }
    PairedRun run(static_cast<int>(rest.size()), rest.data());
    run.Add("Playfield frame/ours", OursFrame);
    run.Add("Playfield frame/SDL", SdlFrame, false);
    run.Add("Playfield frame/plain", SdlFrame, true);
    run.Add("Playfield frame/rows", CopyFrameRows);
    run.Add("Playfield frame, all new/ours", OursFrameAllNew);
    run.Add("Playfield frame, all new/rows", CopyFrameRows);
    if (frameBytes > 0)
        run.Add("Playfield frame/memcpy", CopyFrameBytes, frameBytes);
    run.Execute();
    run.Table({"Playfield frame"}, 1000, "us", "SDL", "SDL2");
    run.Table({"Playfield frame"}, 1000, "us", "plain", "SDL2, fills with plain stores");
    run.Table({"Playfield frame", "Playfield frame, all new"}, 1000, "us", "rows",
              "240 row copies at page pitch");
    if (frameBytes > 0)
        run.Table({"Playfield frame"}, 1000, "us", "memcpy", "memcpy of as many bytes");
    return 0;
}
