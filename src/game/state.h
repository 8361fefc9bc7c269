// All of the game's state: one record, its constants and the tile map.
//
// Every value is 16-bit signed except score (32-bit). There is one instance,
// `game`; nothing else keeps a copy across calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Tile codes held by the map.
enum TileCode : int16_t {
    kTileEmpty = 0,
    kTileGoalFoot = 1,
    kTileGoalShaft = 2,
    kTileGoalTop = 3,
    kTileMark100 = 21,  // score marks 21..25 are left where a pickup was taken
    kTileMark200 = 22,
    kTileMark300 = 23,
    kTileMark400 = 24,
    kTileMark500 = 25,
    kTilePrize = 30,
    kTileExtraLife = 31,
    kTileJumpBoost = 32,
    kTileSpeedBoost = 33,
    kTileBreakBoost = 34,
    kTileGhost = 35,
    kTileCoin100 = 36,
    kTileCoin200 = 37,
    kTileCoin300 = 38,
    kTileCoin400 = 39,
    kTileCoin500 = 40,
    kTileDoubler = 41,
    kTileTimeBonus = 42,
    kTileFloor = 51,
    kTileBlock = 52,
    kTileCrumble0 = 70,
    kTileCrumble1 = 71,  // written when a block is broken
    kTileCrumble2 = 72,
    kTileCrumble3 = 73,
    kTileCrumble4 = 74,  // becomes empty on the next animation tick
};

constexpr int16_t kPickupFirst = 30;  // the pickup band is 30..49
constexpr int16_t kPickupEnd = 50;
constexpr int16_t kSolidAbove = 50;  // codes above this are solid

constexpr int16_t kBaseSpeed = 2;  // pixels per physics step to the right before boosts

// The values gameMode, ballState and jumpPhase take.
enum GameMode : int16_t {
    kModeNone = 0,
    kModeClassic = 1,
    kModeOneScreen = 2,
    kModeHighScores = 3
};
enum BallState : int16_t { kBallNone = 0, kBallRolling = 1, kBallAirborne = 2 };
enum JumpPhase : int16_t {
    kJumpIdle = 0,
    kJumpCharging = 1,  // the jump key is held
    kJumpReleased = 2,  // let go: the jump starts at the next gravity tick
};

// The fixed values the constants of the record take at start-up. The level
// builder and the movement code use these directly, so they work the same
// before start-up has run (as in tests).
constexpr int16_t kScreenWidth = 320;
constexpr int16_t kScreenHeight = 200;
constexpr int16_t kColourDepth = 16;
constexpr int16_t kTileWidth = 10;
constexpr int16_t kTileHeight = 10;

// The game's arithmetic is 16-bit and wraps: every intermediate result goes
// through this, the way the original machine computed it.
constexpr int16_t Wrap16(int32_t value) {
    return static_cast<int16_t>(value);
}

// The map cell that holds map pixel (x, y); negative coordinates count as 0.
struct CellPos {
    int16_t col;
    int16_t row;
};
constexpr CellPos CellAtPixel(int16_t x, int16_t y) {
    return {static_cast<int16_t>(x < 0 ? 0 : x / kTileWidth),
            static_cast<int16_t>(y < 0 ? 0 : y / kTileHeight)};
}

// The tile map, indexed (column, row). Reads outside it give 0 and writes
// outside it are dropped, so no position the game works out can touch memory
// beyond the map.
struct TileMap {
    int16_t lastCol = 1;
    int16_t lastRow = 1;
    std::vector<int16_t> cells = std::vector<int16_t>(4, 0);
    uint32_t version = 0;  // advances on every write, so a frame can tell it is unchanged

    void Recreate(int16_t newLastCol, int16_t newLastRow);
    bool Contains(int32_t col, int32_t row) const {
        return col >= 0 && row >= 0 && col <= lastCol && row <= lastRow;
    }
    int16_t At(int32_t col, int32_t row) const {
        if (!Contains(col, row))
            return 0;
        return cells[static_cast<size_t>(col) * (lastRow + 1) + row];
    }
    void Set(int32_t col, int32_t row, int16_t code) {
        if (!Contains(col, row))
            return;
        cells[static_cast<size_t>(col) * (lastRow + 1) + row] = code;
        ++version;
    }
};

struct GameState {
    // Constants, assigned at start-up. (The keys are the game's key
    // bindings, game/keys.h, outside the rules.)
    int16_t screenWidth = 0;
    int16_t screenHeight = 0;
    int16_t colourDepth = 0;
    int16_t tileWidth = 0;
    int16_t tileHeight = 0;

    // The current game.
    GameMode gameMode = kModeNone;
    int16_t levelNumber = 0;
    int16_t levelCompleted = 0;
    int16_t lives = 0;
    int16_t prizeCount = 0;
    int32_t score = 0;
    int16_t timeLeft = 0;
    int16_t ballCol = 0;
    int16_t ballRow = 0;
    int16_t ballOffX = 0;
    int16_t ballOffY = 0;
    BallState ballState = kBallNone;
    int16_t vertSpeed = 0;  // positive is up
    int16_t jumpCharge = 0;
    int16_t breakCharge = 0;
    int16_t jumpBoost = 0;
    int16_t speedBoost = 0;
    int16_t breakBoost = 0;
    int16_t scoreMultiplier = 0;
    int16_t ghostTime = 0;
    int16_t ballFrame = 0;
    int16_t scrollCol = 0;
    int16_t scrollOffX = 0;
    int16_t drawPage = 0;
    // Belongs to one game's play: set idle when play starts.
    JumpPhase jumpPhase = kJumpIdle;

    TileMap tileMap;
};

extern GameState game;

// Adds 16-bit points to the 32-bit score, widened with their sign; a score
// that would pass the 32-bit range wraps instead of being undefined.
void AddScore(int16_t points);

// Every variable 0 and a 2 x 2 empty map, as at program start (tests).
void ResetGameState();
// Gives the record's constants their fixed values (start-up).
void AssignConstants();
