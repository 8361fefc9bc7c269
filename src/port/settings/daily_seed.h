// The daily challenge: everyone who plays on the same UTC day plays the same
// seed. The game (--daily, the page's ?daily) and the board server both call
// this, so the function is fixed here once and documented in docs/board.md:
// the 32-bit FNV-1a hash of the text "plimbo-daily-YYYY-MM-DD". Plain C++
// with nothing behind it, so the server links it without the game.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// FNV-1a over the bytes of `text` (offset basis 2166136261, prime 16777619).
constexpr uint32_t Fnv1a32(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

// `day` is "YYYY-MM-DD" (a UTC date); the caller checks its form.
inline uint32_t DailySeed(std::string_view day) {
    return Fnv1a32(std::string("plimbo-daily-") + std::string(day));
}
