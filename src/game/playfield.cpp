#include "game/playfield.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/artwork.h"
#include "game/state.h"
#include "graphics/draw.h"
#include "graphics/rows.h"
#include "graphics/sprite.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "images/import.h"
#include "machine/files.h"

namespace {

constexpr int8_t kNoSprite = -1;

constexpr std::array<int8_t, 256> MakeTileSprites() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table)
        entry = kNoSprite;
    table[kTileGoalFoot] = 7;
    table[kTileGoalShaft] = 8;
    table[kTileGoalTop] = 9;
    // Score marks run backwards through the last sheet row.
    for (int code = kTileMark100; code <= kTileMark500; ++code)
        table[code] = int8_t(52 - code);
    table[kTilePrize] = 16;
    table[kTileExtraLife] = 17;
    table[kTileJumpBoost] = 18;
    table[kTileSpeedBoost] = 19;
    table[kTileBreakBoost] = 20;
    table[kTileGhost] = 21;
    for (int code = kTileCoin100; code <= kTileCoin500; ++code)
        table[code] = 11;
    table[kTileDoubler] = 26;
    table[kTileTimeBonus] = 10;
    table[kTileFloor] = 5;
    table[kTileBlock] = 6;
    for (int code = kTileCrumble1; code <= kTileCrumble4; ++code)
        table[code] = int8_t(code - 49);
    return table;
}

constexpr std::array<int8_t, 256> kTileSprites = MakeTileSprites();

// ballFrame 1..7; anything else draws no ball.
constexpr std::array<int8_t, 8> kBallSprites = {kNoSprite, 0, 1, 2, 1, 0, 3, 4};

int SpriteOfTile(int16_t code) {
    return code >= 0 && code < 256 ? kTileSprites[static_cast<size_t>(code)] : kNoSprite;
}

// numerator / denominator to the nearest integer, halves to the even one
// (denominator > 0).
int32_t RoundHalfEven(int32_t numerator, int32_t denominator) {
    int32_t quotient = numerator / denominator;
    int32_t remainder = numerator % denominator;
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    const int32_t twice = 2 * remainder;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

// Sprites without a single pixel of the key colour (floor and blocks, most
// of every frame) lose nothing to the key test, so they are put opaque and
// take the block copy. Worked out afresh for every frame, as the
// key or the bank may have changed since the last one.
std::array<bool, 32> opaqueSprites{};

void FindOpaqueSprites() {
    const int32_t key = videoMode.transparentKey;
    for (size_t k = 0; k < spriteBank.size(); ++k) {
        const SpriteBuffer& sprite = spriteBank[k];
        bool opaque = key >= 0 && GetPixelFormat() == kFormat16 && sprite[0] == 9 && sprite[1] == 9;
        for (size_t n = 2; opaque && n < 102; ++n)
            opaque = sprite[n] != key;
        opaqueSprites[k] = opaque;
    }
}

void Sprite(int32_t x, int32_t y, int index) {
    const SpriteBuffer& sprite = spriteBank[static_cast<size_t>(index)];
    if (opaqueSprites[static_cast<size_t>(index)]) {
        PutSpriteOpaqueFromArray(Wrap16(x), Wrap16(y), sprite);
    } else {
        PutSpriteFromArray(Wrap16(x), Wrap16(y), sprite);
    }
}

void Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourValue colour) {
    FillBox(Wrap16(x1), Wrap16(y1), Wrap16(x2), Wrap16(y2), colour);
}

void Text(int32_t x, int32_t y, const std::string& text, ColourValue background) {
    PrintGameText(Wrap16(x), Wrap16(y), text, background);
}

// Characters of n written with a sign position: a blank or "-", then digits.
int32_t SignedLength(int32_t n) {
    const size_t digits = std::to_string(n).size();
    return static_cast<int32_t>(n < 0 ? digits : digits + 1);
}

// The background picture, decoded once and replayed row by row. The rows are
// in the page's stored form and go through PutRow, which applies the
// transparent key just as loading the file does, so the frame is the same as
// reading the file every time. The file is checked on every frame and read
// again when it is no longer the one decoded.
class BackgroundCache {
  public:
    void Draw() {
        FileStamp info;
        if (!StampOf(kPath, info)) {
            // Let the loader take its own path for a missing file.
            valid_ = false;
            Load();
            return;
        }
        const Identity now = IdentityOf(info);
        if (valid_ && now == identity_) {
            if (replayable_)
                Replay();
            else
                Load();
            return;
        }
        identity_ = now;
        valid_ = true;
        rows_.clear();
        pixels_.clear();
        scannedKey_ = -2;  // not yet compared with any key
        // In the 8-bit format every load also reprograms the palette, so
        // there the file is always read.
        if (now.pixelFormat == kFormat8) {
            replayable_ = false;
            Load();
            return;
        }
        std::string name = kPath;
        replayable_ = LoadImageRows(
            name, 0, 0,
            [this](int16_t y, int16_t x1, int16_t x2, const uint8_t* data, size_t size) {
                rows_.push_back(Row{y, x1, x2, pixels_.size(), size});
                pixels_.insert(pixels_.end(), data, data + size);
            });
        // Otherwise the loader has drawn the picture its own way already.
        if (replayable_)
            Replay();
    }

  private:
    static constexpr const char* kPath = "./graphics/bground2.bmp";

    struct Identity {
        FileStamp file;
        // The rows depend on the mode: its format and which lines exist.
        int16_t pixelFormat = 0;
        uint8_t bitsPerPixel = 0;
        uint16_t screenHeight = 0;
        bool operator==(const Identity&) const = default;
    };
    struct Row {
        int16_t y, x1, x2;
        size_t offset, size;
    };

    static Identity IdentityOf(const FileStamp& info) {
        Identity id;
        id.file = info;
        id.pixelFormat = GetPixelFormat();
        id.bitsPerPixel = videoMode.bitsPerPixel;
        id.screenHeight = GetScreenHeight();
        return id;
    }

    static void Load() {
        std::string name = kPath;
        LoadImage(name, 0, 0);
    }

    // With a key in force PutRow tests every pixel against it. A picture
    // that holds no pixel equal to the key loses nothing to that test, so
    // its rows can go through the block copy instead; the page ends up the
    // same either way.
    void Replay() {
        const int32_t key = videoMode.transparentKey;
        if (key != scannedKey_) {
            scannedKey_ = key;
            holdsKey_ = key >= 0 && HoldsPixel(key);
        }
        for (const Row& row : rows_) {
            const uint8_t* data = pixels_.data() + row.offset;
            if (holdsKey_) {
                PutRow(row.y, row.x1, row.x2, data, row.size);
            } else {
                PutRowOpaque(row.y, row.x1, row.x2, data, row.size);
            }
        }
    }

    bool HoldsPixel(int32_t value) const {
        const size_t bytes = static_cast<size_t>(videoMode.bytesPerPixel);
        for (const Row& row : rows_)
            for (size_t at = 0; at + bytes <= row.size; at += bytes) {
                int32_t pixel = 0;
                for (size_t b = 0; b < bytes && b < 3; ++b)
                    pixel |= int32_t(pixels_[row.offset + at + b]) << (8 * b);
                if (pixel == value)
                    return true;
            }
        return false;
    }

    bool valid_ = false;
    bool replayable_ = false;
    int32_t scannedKey_ = -2;
    bool holdsKey_ = true;
    Identity identity_;
    std::vector<Row> rows_;
    std::vector<uint8_t> pixels_;
};

BackgroundCache background;

void DrawMap() {
    const GameState& g = game;
    const int32_t visible = g.tileWidth > 0 ? RoundHalfEven(g.screenWidth, g.tileWidth) : 0;
    const TileMap& map = g.tileMap;
    for (int32_t i = 0; i <= visible; ++i) {
        const int32_t col = g.scrollCol + i;
        const int32_t x = 10 * i - g.scrollOffX;
        for (int32_t j = 0; j <= map.lastRow; ++j) {
            const int sprite = SpriteOfTile(map.At(col, j));
            if (sprite != kNoSprite)
                Sprite(x, 10 * j, sprite);
        }
    }
}

void DrawBall() {
    const GameState& g = game;
    if (g.ballFrame < 1 || g.ballFrame > 7)
        return;
    Sprite(int32_t(g.tileWidth) * g.ballCol + g.ballOffX,
           int32_t(g.tileHeight) * g.ballRow + g.ballOffY, kBallSprites[size_t(g.ballFrame)]);
}

void DrawJumpMeter() {
    const GameState& g = game;
    Box(110, 190, 210, 199, colourTable[3]);
    if (g.jumpCharge > 0)
        Box(110, 190, 110 + 4 * g.jumpCharge, 199, colourTable[5]);
    if (g.breakCharge > 0) {
        // The wedge widens with the charge: 1 pixel high at first, 8 when full.
        const int32_t y1 = RoundHalfEven(195 * 12 - g.breakCharge, 12);
        const int32_t y2 = RoundHalfEven(194 * 12 + g.breakCharge, 12);
        Box(110, y1, 110 + 2 * g.breakCharge, y2, colourTable[6]);
    }
    if (g.breakCharge == 50)
        Box(110, 190, 110 + 4 * g.jumpCharge, 199, colourTable[7]);
    for (int16_t x = 130; x <= 190; x = int16_t(x + 20))
        DrawLine(x, 190, x, 199, colourTable[4], -1);
}

void DrawProgressBar() {
    const GameState& g = game;
    Box(220, 190, 320, 199, 0);
    Sprite(220, 190, 12);
    for (int32_t x = 230; x <= 300; x += 10)
        Sprite(x, 190, 13);
    Sprite(310, 190, 14);
    const int32_t last = g.tileMap.lastCol;
    const int32_t visible = g.tileWidth > 0 ? RoundHalfEven(g.screenWidth, g.tileWidth) : 0;
    int32_t p = last > 0 ? RoundHalfEven(100 * int32_t(g.scrollCol), last) : 0;
    // One pixel further once the scroll has reached the end of the map.
    if (g.scrollCol == last - visible)
        ++p;
    Sprite(220 + p, 190, 15);
}

void DrawGhostBar() {
    const GameState& g = game;
    if (g.ghostTime <= 0)
        return;
    const int16_t x2 = Wrap16(110 + 5 * g.ghostTime);
    DrawLine(110, 194, x2, 194, colourTable[2], -1);
    DrawLine(110, 195, x2, 195, colourTable[1], -1);
}

void DrawScorePanel() {
    const GameState& g = game;
    const int32_t a = SignedLength(g.lives), b = SignedLength(g.prizeCount),
                  t = SignedLength(g.timeLeft), s = SignedLength(g.score);
    int32_t w = 10 * (a + b + t) + 31;
    if (10 * s + 12 > w)
        w = 10 * s + 12;
    const int32_t x0 = g.screenWidth - w - 5;
    DrawBox(Wrap16(x0), 4, 315, 34, colourTable[0]);
    DrawBox(Wrap16(x0 + 1), 5, 314, 33, colourTable[1]);
    Box(x0 + 2, 6, 313, 32, 0);
    Sprite(x0 + 6, 8, 1);
    Text(x0 + 18, 10, std::to_string(g.lives), -1);
    Sprite(x0 + 18 + 10 * a, 8, 16);
    Text(x0 + 30 + 10 * a, 10, std::to_string(g.prizeCount), -1);
    Sprite(x0 + 30 + 10 * (a + b), 8, 10);
    Text(x0 + 42 + 10 * (a + b), 10, std::to_string(g.timeLeft), -1);
    Sprite(x0 + 6, 20, 11);
    Text(x0 + 18, 22, std::to_string(g.score), -1);
}

}  // namespace

void DrawPlayfield() {
    const GameState& g = game;
    background.Draw();
    FindOpaqueSprites();
    DrawMap();
    DrawBall();
    Text(15, g.screenHeight - g.tileHeight + 2, "Level: " + std::to_string(g.levelNumber), 0);
    DrawJumpMeter();
    DrawProgressBar();
    DrawGhostBar();
    if (g.scoreMultiplier >= 2)
        DrawBox(110, 190, 210, 199, colourTable[2]);
    DrawScorePanel();
}
