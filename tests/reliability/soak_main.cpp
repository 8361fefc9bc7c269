// A soak of random games: the game's own start-up, then game after game with a
// random seed, a random mode and random keys (jump held and let go, Enter,
// Esc, Space, letters and Backspace at a name prompt) in virtual time. After
// every poll of the game the state must lie within its ranges, and after every
// completed game the scores file must hold the tables whole.
//
//   rel_soak GAMES [FIRST_SEED]
//
// Runs in a scratch copy of the game's files; prints one line of figures and
// ends with status 0, or reports the first fault it finds and aborts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game/menu.h"
#include "game/play.h"
#include "game/random.h"
#include "game/scores.h"
#include "game/state.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "port/script.h"
#include "tests/reliability/rel_support.h"

namespace {

struct Soak {
    std::mt19937 random;
    uint64_t now = 0;  // virtual milliseconds
    bool upHeld = false;
    uint64_t upRelease = 0;
    struct Release {
        uint64_t at;
        uint8_t scanCode;
    };
    std::vector<Release> releases;
    bool checking = false;
    uint32_t mapVersion = UINT32_MAX;
    uint64_t checks = 0;
    // The highest values seen, to show the games reached the ends of the ranges.
    int16_t topJumpCharge = 0, topBreakCharge = 0, topGhostTime = 0, lowVertSpeed = 0;
    uint64_t crumbling = 0;  // map scans that found a breaking block
    std::string where;       // seed and mode of the game being played
};
Soak soak;

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "soak fault in %s: %s\n", soak.where.c_str(), what.c_str());
    std::fflush(stderr);
    std::abort();
}

void InRange(const char* name, int32_t value, int32_t low, int32_t high) {
    if (value < low || value > high) {
        Fault(std::string(name) + " = " + std::to_string(value) + ", outside " +
              std::to_string(low) + ".." + std::to_string(high));
    }
}

bool KnownTile(int16_t code) {
    return (code >= 0 && code <= 3) || (code >= 21 && code <= 25) || (code >= 30 && code <= 42) ||
           code == 51 || code == 52 || (code >= 70 && code <= 74);
}

void CheckState() {
    const GameState& g = game;
    InRange("ballOffX", g.ballOffX, 0, 9);
    InRange("ballOffY", g.ballOffY, 0, 9);
    InRange("scrollOffX", g.scrollOffX, 0, 9);
    InRange("jumpCharge", g.jumpCharge, 0, 25);
    InRange("breakCharge", g.breakCharge, 0, 50);
    InRange("vertSpeed", g.vertSpeed, -10, INT16_MAX);
    InRange("ghostTime", g.ghostTime, 0, 20);
    InRange("scrollCol", g.scrollCol, 0, g.tileMap.lastCol - 32);
    soak.topJumpCharge = std::max(soak.topJumpCharge, g.jumpCharge);
    soak.topBreakCharge = std::max(soak.topBreakCharge, g.breakCharge);
    soak.topGhostTime = std::max(soak.topGhostTime, g.ghostTime);
    soak.lowVertSpeed = std::min(soak.lowVertSpeed, g.vertSpeed);
    if (g.tileMap.version != soak.mapVersion) {
        soak.mapVersion = g.tileMap.version;
        bool breaking = false;
        for (int16_t col = 0; col <= g.tileMap.lastCol; ++col) {
            for (int16_t row = 0; row <= g.tileMap.lastRow; ++row) {
                breaking = breaking || g.tileMap.At(col, row) == kTileCrumble1;
                if (!KnownTile(g.tileMap.At(col, row))) {
                    Fault("tile " + std::to_string(g.tileMap.At(col, row)) + " at (" +
                          std::to_string(col) + ", " + std::to_string(row) + ")");
                }
            }
        }
        soak.crumbling += breaking ? 1 : 0;
    }
    ++soak.checks;
}

void Tap(const char* key, uint64_t holdMs = 50) {
    uint8_t scanCode = 0;
    char typed = 0;
    if (!LookUpScriptKey(key, scanCode, typed))
        Fault(std::string("no key ") + key);
    PlatformPostKey(scanCode, true, typed);
    soak.releases.push_back({soak.now + holdMs, scanCode});
}

// The player: random keys at random moments. Rates are per millisecond.
void Play() {
    auto chance = [](double perSecond) {
        return std::uniform_real_distribution<double>(0, 1000)(soak.random) < perSecond;
    };
    if (soak.upHeld && soak.now >= soak.upRelease) {
        PlatformPostKey(72, false);
        soak.upHeld = false;
    } else if (!soak.upHeld && chance(1.5)) {
        PlatformPostKey(72, true);
        soak.upHeld = true;
        // Mostly short jumps, sometimes long enough to break a block.
        soak.upRelease = soak.now + std::uniform_int_distribution<uint64_t>(
                                        1, chance(300) ? 1500 : 400)(soak.random);
    }
    if (chance(0.7))
        Tap("Space");
    if (chance(0.02))
        Tap("Esc");
    if (chance(0.02))
        Tap("Enter");
    if (chance(1.0)) {
        const char letter[2] = {static_cast<char>('A' + soak.random() % 26), 0};
        Tap(letter);
    }
    if (chance(0.1))
        Tap("Backspace");
    for (size_t i = 0; i < soak.releases.size();) {
        if (soak.releases[i].at <= soak.now) {
            PlatformPostKey(soak.releases[i].scanCode, false);
            soak.releases.erase(soak.releases.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// Every poll of the game comes here: check, press keys, then let 1 ms pass.
void SoakWait() {
    if (soak.checking)
        CheckState();
    Play();
    ++soak.now;
}

void CheckScoresFile() {
    const std::string written = rel::ReadBytes("data/scores.dat");
    if (written != FormatHighScores())
        Fault("the scores file does not hold the tables");
    const auto tables = scoreTables;
    LoadHighScores();
    for (size_t t = 0; t < 2; ++t) {
        for (size_t k = 0; k < 10; ++k) {
            if (scoreTables[t][k].name != tables[t][k].name ||
                scoreTables[t][k].score != tables[t][k].score)
                Fault("the scores file reads back different tables");
            if (k > 0 && scoreTables[t][k].score > scoreTables[t][k - 1].score)
                Fault("a table is out of order");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rel_soak GAMES [FIRST_SEED]\n");
        return 2;
    }
    const long games = std::atol(argv[1]);
    const uint32_t firstSeed = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 1;

    rel::GameCopy copy;
    std::filesystem::current_path(copy.Path());
    PlatformTestSetWait(SoakWait);
    soak.where = "start-up";
    InitGame(kInitStartUp);

    long completed = 0;
    long timeUps = 0;
    long left = 0;
    const uint64_t passesBefore = playCounters.passes;
    const auto started = std::chrono::steady_clock::now();
    for (long n = 0; n < games; ++n) {
        const uint32_t seed = firstSeed + static_cast<uint32_t>(n);
        soak.random.seed(seed);
        SeedRandom(seed);
        game.gameMode = soak.random() % 3 == 0 ? kModeClassic : kModeOneScreen;
        soak.where = "game seed " + std::to_string(seed) + " mode " + std::to_string(game.gameMode);
        InitGame(kInitNewGame);
        soak.mapVersion = UINT32_MAX;
        soak.checking = true;
        PlayLoop();
        soak.checking = false;
        CheckState();
        if (game.levelCompleted == 1) {
            ++completed;
            CheckScoresFile();
        } else if (game.timeLeft < 0) {
            ++timeUps;
        } else {
            ++left;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "soak: %ld games (seeds %u..%u): %ld reached the goal, %ld ran out of time, %ld left with "
        "Esc; %llu passes, %llu state checks, %.0f s of play in %.1f s\n",
        games, firstSeed, firstSeed + static_cast<uint32_t>(games) - 1, completed, timeUps, left,
        static_cast<unsigned long long>(playCounters.passes - passesBefore),
        static_cast<unsigned long long>(soak.checks), static_cast<double>(soak.now) / 1000,
        seconds);
    std::printf(
        "soak: highest jumpCharge %d, breakCharge %d, ghostTime %d; lowest vertSpeed %d; %llu map "
        "changes with a freshly broken block\n",
        soak.topJumpCharge, soak.topBreakCharge, soak.topGhostTime, soak.lowVertSpeed,
        static_cast<unsigned long long>(soak.crumbling));
    std::filesystem::current_path("/");
    return 0;
}
