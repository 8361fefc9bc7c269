// The yardstick for the window's CPU figure: a bare SDL2 program that does
// nothing but present a changing 320 x 240 streaming texture into a window
// of the given scale, at the given rate, for the given time, then prints the
// CPU it used.  usage: bare_present SCALE FPS SECONDS
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// Sets up a window, renderer and streaming texture, then loops: drain events, check the time, draw
// a frame in memory, copy it into the texture, present it and sleep until the next deadline. The
// frame count drives the picture as well as the reported rate. Missing arguments fall back to
// scale 3, 60 frames a second and 10 seconds.
int main(int argc, char** argv) {
    const int scale = argc > 1 ? std::atoi(argv[1]) : 3;
    const double fps = argc > 2 ? std::atof(argv[2]) : 60.0;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    // Set before the texture is created, because SDL reads the scale quality at that point.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          320 * scale, 240 * scale, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    SDL_RenderSetLogicalSize(renderer, 320, 240);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, 320, 240);
    std::vector<uint32_t> pixels(320 * 240);
    const auto start = std::chrono::steady_clock::now();
    // Truncated to whole nanoseconds: 60 frames a second gives 16,666,666.
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / fps));
    auto next = start;
    long frames = 0;
    for (;;) {
        SDL_Event e;
        // Polling keeps the window responsive; the events are dropped, so only the elapsed time
        // ends the loop.
        while (SDL_PollEvent(&e) != 0) {
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - start > std::chrono::duration<double>(seconds))
            break;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                // A white bar 16 pixels wide moves right one pixel a frame and wraps: at frame 310
                // it covers x 310 to 319 and 0 to 5. Adding 320 keeps the remainder from going
                // negative, which would whiten everything left of the bar.
                pixels[y * 320 + x] =
                    (x + 320 - frames % 320) % 320 < 16 ? 0xFFFFFFFF : 0xFF000000 | (y << 16);
            }
        }
        void* out = nullptr;
        int pitch = 0;
        SDL_LockTexture(texture, nullptr, &out, &pitch);
        // Copied row by row because the texture's pitch may exceed 1280 bytes.
        for (int y = 0; y < 240; ++y) {
            std::copy_n(pixels.data() + y * 320, 320,
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out) + y * pitch));
        }
        SDL_UnlockTexture(texture);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        ++frames;
        // Deadlines advance from the start time, not from the wake-up, so a late frame shortens
        // the next sleep instead of shifting the schedule.
        next += period;
        std::this_thread::sleep_until(next);
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    // Counts user and system time of all the process's threads, SDL's setup included.
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("bare: elapsed %.3f s, cpu %.3f s, frames %.3f/s\n", elapsed, cpu,
                frames / elapsed);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
