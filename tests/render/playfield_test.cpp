// The playfield picture: where each part of the frame lands for the game
// states whose layout is fixed by number, plus one whole frame kept as a
// golden picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/artwork.h"
#include "game/playfield.h"
#include "game/state.h"
#include "graphics/draw.h"
#include "graphics/sprite.h"
#include "graphics/video.h"
#include "machine/backend.h"
#include "machine/platform.h"
#include "machine/video_internal.h"
#include "tests/render/render_fixture.h"

namespace render_test {
namespace {

class PlayfieldTest : public RenderTest {};

// ---------------------------------------------------------------------------
// Score panel

struct PanelCase {
    int16_t lives, prizes, time;
    int32_t score;
    int x0, livesX, prizeIconX, prizesX, timeIconX, timeX;
};

const PanelCase kPanelCases[] = {
    // a = b = 2, t = 4, s = 2: w = 111.
    {3, 0, 250, 0, 204, 222, 242, 254, 274, 286},
    // A seven-digit score is wider than the top row: w = 92.
    {3, 0, 5, 1234567, 223, 241, 261, 273, 293, 305},
    // Six digits are not: w stays 91.
    {3, 0, 5, 123456, 224, 242, 262, 274, 294, 306},
    // The minus sign takes the sign position, so no extra width.
    {3, 0, 5, -123456, 224, 242, 262, 274, 294, 306},
    {3, 0, -1, 0, 224, 242, 262, 274, 294, 306},
    // Two-digit lives push everything right of them along.
    {12, 1, 250, 98765, 194, 212, 242, 254, 274, 286},
};

class ScorePanel : public PlayfieldTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(ScorePanel, FramesIconsAndNumbersWhereTheWidthPutsThem) {
    const PanelCase& c = GetParam();
    game.lives = c.lives;
    game.prizeCount = c.prizes;
    game.timeLeft = c.time;
    game.score = c.score;
    DrawPlayfield();
    const Grab g = GrabPage(180, 0, 319, 40);

    EXPECT_EQ(g.At(c.x0, 4), Stored(colourTable[0]));
    EXPECT_EQ(g.At(c.x0, 34), Stored(colourTable[0]));
    EXPECT_EQ(g.At(315, 20), Stored(colourTable[0]));
    EXPECT_NE(g.At(c.x0 - 1, 20), Stored(colourTable[0]));  // nothing left of the frame
    EXPECT_EQ(g.At(c.x0 + 1, 5), Stored(colourTable[1]));
    EXPECT_EQ(g.At(314, 33), Stored(colourTable[1]));
    EXPECT_EQ(g.At(c.x0 + 2, 6), 0);
    EXPECT_EQ(g.At(313, 32), 0);

    EXPECT_EQ(SpriteMismatches(g, 1, c.x0 + 6, 8), 0);
    EXPECT_EQ(SpriteMismatches(g, 16, c.prizeIconX, 8), 0);
    EXPECT_EQ(SpriteMismatches(g, 10, c.timeIconX, 8), 0);
    EXPECT_EQ(SpriteMismatches(g, 11, c.x0 + 6, 20), 0);

    // All four texts, each exactly where its layout puts it: a text a
    // pixel off changes the set of text-coloured pixels.
    const std::vector<PlacedText> texts = {{std::to_string(c.lives), c.livesX, 10},
                                           {std::to_string(c.prizes), c.prizesX, 10},
                                           {std::to_string(c.time), c.timeX, 10},
                                           {std::to_string(c.score), c.x0 + 18, 22}};
    EXPECT_TRUE(TextsDrawnAt(g, texts));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScorePanel, ::testing::ValuesIn(kPanelCases));

// ---------------------------------------------------------------------------
// Jump meter

struct Probe {
    int x, y;
    int colour;  // entry of colourTable
};

struct MeterCase {
    const char* name;
    int16_t jumpCharge, breakCharge, ghostTime, multiplier;
    std::vector<Probe> probes;
};

const MeterCase kMeterCases[] = {
    {"EmptyMeter", 0, 0, 0, 1, {{110, 190, 3}, {210, 199, 3}, {130, 195, 4}, {190, 190, 4}}},
    {"FullCharge", 25, 0, 0, 1, {{110, 190, 5}, {210, 199, 5}, {170, 195, 4}}},
    // 195 - 6/12 and 194 + 6/12 both round to the even 194: a single line.
    {"WedgeAtSixIsOneLine",
     0,
     6,
     0,
     1,
     {{110, 194, 6}, {122, 194, 6}, {123, 194, 3}, {116, 193, 3}, {116, 195, 3}}},
    {"WedgeAtOneIsTwoRows",
     0,
     1,
     0,
     1,
     {{112, 194, 6}, {112, 195, 6}, {113, 194, 3}, {112, 193, 3}}},
    // 192.5 and 196.5 round down to the even neighbours.
    {"WedgeAtThirty",
     0,
     30,
     0,
     1,
     {{165, 192, 6}, {165, 196, 6}, {165, 191, 3}, {165, 197, 3}, {169, 194, 6}}},
    // A full break charge paints the jump charge in its own colour over the wedge.
    {"FullBreak",
     10,
     50,
     0,
     1,
     {{110, 191, 7},
      {149, 195, 7},
      {151, 195, 6},
      {209, 198, 6},
      {160, 190, 3},
      {160, 199, 3},
      {130, 195, 4},
      {170, 195, 4}}},
    {"GhostTimeBar",
     0,
     0,
     20,
     1,
     {{110, 194, 2}, {130, 194, 2}, {210, 194, 2}, {110, 195, 1}, {210, 195, 1}, {160, 193, 3}}},
    {"ShortGhostTimeBar", 0, 0, 4, 1, {{130, 194, 2}, {130, 195, 1}, {131, 194, 3}, {131, 195, 3}}},
    {"MultiplierOutline",
     0,
     0,
     0,
     2,
     {{110, 190, 2}, {210, 199, 2}, {210, 195, 2}, {110, 195, 2}, {160, 195, 3}, {130, 190, 2}}},
};

class JumpMeter : public PlayfieldTest, public ::testing::WithParamInterface<MeterCase> {};

TEST_P(JumpMeter, DrawsItsLayersInOrder) {
    const MeterCase& c = GetParam();
    game.jumpCharge = c.jumpCharge;
    game.breakCharge = c.breakCharge;
    game.ghostTime = c.ghostTime;
    game.scoreMultiplier = c.multiplier;
    DrawPlayfield();
    const Grab g = GrabPage(100, 185, 215, 199);
    for (const Probe& p : c.probes)
        EXPECT_EQ(g.At(p.x, p.y), Stored(colourTable[size_t(p.colour)]))
            << "(" << p.x << ", " << p.y << ") should be colour " << p.colour;
}

INSTANTIATE_TEST_SUITE_P(States, JumpMeter, ::testing::ValuesIn(kMeterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Progress bar

struct MarkerCase {
    int16_t lastCol, scrollCol;
    int x;
};

const MarkerCase kMarkerCases[] = {
    {32, 0, 221},     // one screen: the scroll is at its end from the start
    {320, 0, 220},    // classic start
    {320, 288, 311},  // classic end: 90 and one more
    {320, 8, 222},    // 2.5 rounds to 2
    {320, 24, 228},   // 7.5 rounds to 8
    {320, 144, 265},
};

class ProgressMarker : public PlayfieldTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(ProgressMarker, SitsWhereTheScrollHasGot) {
    const MarkerCase& c = GetParam();
    game.tileMap.Recreate(c.lastCol, 19);
    game.scrollCol = c.scrollCol;
    DrawPlayfield();
    const Grab g = GrabPage(215, 185, 325, 199);
    EXPECT_EQ(SpriteMismatches(g, 15, c.x, 190), 0);
    EXPECT_NE(SpriteMismatches(g, 15, c.x - 1, 190), 0);
    EXPECT_NE(SpriteMismatches(g, 15, c.x + 1, 190), 0);
}

INSTANTIATE_TEST_SUITE_P(Scrolls, ProgressMarker, ::testing::ValuesIn(kMarkerCases));

TEST_F(PlayfieldTest, ProgressBarPiecesOnABlackBox) {
    game.scrollCol = 150;  // marker in the middle, clear of the ends
    DrawPlayfield();
    const Grab g = GrabPage(215, 185, 325, 199);
    EXPECT_EQ(SpriteMismatches(g, 12, 220, 190), 0);
    for (int x = 230; x <= 300; x += 10)
        if (x < 260 || x > 290) {
            EXPECT_EQ(SpriteMismatches(g, 13, x, 190), 0) << x;
        }
    EXPECT_EQ(SpriteMismatches(g, 14, 310, 190), 0);
    EXPECT_EQ(g.At(320, 190), 0);  // the box reaches one pixel past the play area
    EXPECT_EQ(g.At(320, 199), 0);
}

// ---------------------------------------------------------------------------
// Map, ball and level text

TEST_F(PlayfieldTest, LastColumnShowsOnlyWhileScrolledWithinACell) {
    game.scrollCol = 40;
    game.tileMap.Set(40 + 32, 5, kTileBlock);
    game.tileMap.Set(40 + 31, 6, kTileBlock);
    game.tileMap.Set(40 + 33, 7, kTileBlock);  // never reached
    for (int16_t offset : {0, 9}) {
        game.scrollOffX = offset;
        DrawPlayfield();
        const Grab g = GrabPage(290, 40, 345, 79);
        EXPECT_EQ(SpriteMismatches(g, 6, 320 - offset, 50), 0) << offset;
        EXPECT_EQ(SpriteMismatches(g, 6, 310 - offset, 60), 0) << offset;
        const Grab clear = GrabPage(320, 70, 345, 79);
        EXPECT_EQ(clear, BackgroundOnly(320, 70, 345, 79)) << offset;
    }
}

TEST_F(PlayfieldTest, TileCodesDrawTheirSprites) {
    struct Tile {
        int16_t code;
        int sprite;
    };
    const Tile tiles[] = {{1, 7},   {2, 8},   {3, 9},   {21, 31}, {22, 30}, {23, 29},
                          {24, 28}, {25, 27}, {30, 16}, {31, 17}, {32, 18}, {33, 19},
                          {34, 20}, {35, 21}, {36, 11}, {40, 11}, {41, 26}, {42, 10},
                          {51, 5},  {52, 6},  {71, 22}, {72, 23}, {73, 24}, {74, 25}};
    int col = 0;
    for (const Tile& t : tiles)
        game.tileMap.Set(col++, 5, t.code);
    DrawPlayfield();
    const Grab g = GrabPage(0, 50, 319, 59);
    const Grab under = BackgroundOnly(0, 50, 319, 59);
    col = 0;
    for (const Tile& t : tiles)
        EXPECT_EQ(SpriteMismatches(g, t.sprite, 10 * col++, 50, &under), 0) << t.code;
}

TEST_F(PlayfieldTest, CodesWithoutASpriteLeaveTheBackground) {
    const int16_t codes[] = {0, 4, 20, 26, 29, 43, 49, 50, 53, 70, 75, 255, 256, -1, 32767};
    int col = 0;
    for (int16_t code : codes)
        game.tileMap.Set(col++, 2, code);
    DrawPlayfield();
    const Grab g = GrabPage(0, 20, 10 * col - 1, 29);
    EXPECT_EQ(g, BackgroundOnly(0, 20, int16_t(10 * col - 1), 29));
}

TEST_F(PlayfieldTest, BallFramesUseTheirSprites) {
    const int sprites[] = {-1, 0, 1, 2, 1, 0, 3, 4, -1};
    game.ballCol = 7;
    game.ballRow = 4;
    game.ballOffX = 3;
    game.ballOffY = 6;
    const Grab under = BackgroundOnly(60, 40, 89, 59);
    for (int16_t frame = 0; frame <= 8; ++frame) {
        game.ballFrame = frame;
        DrawPlayfield();
        const Grab g = GrabPage(60, 40, 89, 59);
        if (sprites[frame] < 0)
            EXPECT_EQ(g, BackgroundOnly(60, 40, 89, 59)) << frame;
        else
            EXPECT_EQ(SpriteMismatches(g, sprites[frame], 73, 46, &under), 0) << frame;
    }
}

TEST_F(PlayfieldTest, LevelTextOnBlackBelowThePlayArea) {
    game.levelNumber = -7;
    DrawPlayfield();
    const std::string text = "Level: -7";
    const Grab g = GrabPage(13, 191, int16_t(15 + 8 * text.size() + 1), 208);
    int black = 0;
    for (int y = 192; y < 208; ++y)
        for (int x = 15; x < 15 + 8 * int(text.size()); ++x)
            if (g.At(x, y) == 0)
                ++black;
    EXPECT_GT(black, 0);
    for (int y = 192; y < 208; ++y)
        for (int x = 15; x < 15 + 8 * int(text.size()); ++x)
            EXPECT_TRUE(g.At(x, y) == 0 || g.At(x, y) == Stored(colourTable[2])) << x << "," << y;
    EXPECT_TRUE(TextsDrawnAt(g, {{text, 15, 192}}));
}

// ---------------------------------------------------------------------------
// The background is read again once the file changes, looked at about once
// a second rather than on every frame

// Lets a second of the platform's clock pass (each wait is 1 ms here).
void LetASecondPass() {
    const uint64_t start = PlatformNanos();
    while (PlatformNanos() - start < 1000000000)
        PlatformWait();
}

TEST_F(PlayfieldTest, BackgroundFollowsTheFile) {
    const std::string path = "graphics/bground2.bmp";
    DrawPlayfield();
    // Above the score panel, nothing but the background.
    const Grab drawn = GrabPage(0, 0, 319, 3);
    EXPECT_EQ(drawn, BackgroundOnly(0, 0, 319, 3));

    // Replaced under the same name (a new file), then rewritten in place.
    struct Change {
        uint32_t rgb;
        bool inPlace;
    };
    for (const Change change : {Change{0xC00000, false}, Change{0x00A000, true}}) {
        const std::vector<uint32_t> plain(320 * 200, change.rgb);
        if (change.inPlace) {
            // Same inode and size: only the time tells. File times move in
            // coarse steps, so date it as an edit made a moment later would be.
            const auto before = std::filesystem::last_write_time(path);
            WriteBmp24(path, 320, 200, plain);
            std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
        } else {
            WriteBmp24(path + ".new", 320, 200, plain);
            std::filesystem::rename(path + ".new", path);
        }
        const uint32_t r = change.rgb >> 16, gr = (change.rgb >> 8) & 0xFF, b = change.rgb & 0xFF;
        const uint32_t wanted = PackRgb(int16_t(r), int16_t(gr), int16_t(b));
        // Within the second the decoded picture stands; after it, the new one.
        DrawPlayfield();
        EXPECT_NE(GrabPage(5, 5, 5, 5).At(5, 5), wanted) << std::hex << change.rgb;
        LetASecondPass();
        DrawPlayfield();
        EXPECT_EQ(GrabPage(5, 5, 5, 5).At(5, 5), wanted) << std::hex << change.rgb;
    }
}

// Background pixels equal to the transparent key leave the page as it was,
// on the first frame and on every one after it, also when the key changes.
TEST_F(PlayfieldTest, BackgroundPixelsOfTheKeyStayTransparent) {
    std::vector<uint32_t> picture(320 * 200, 0x203040);
    picture[5 * 320 + 5] = 0xFF00FF;  // the sheet's key
    picture[6 * 320 + 6] = 0x806020;
    WriteBmp24("graphics/bground2.bmp.new", 320, 200, picture);
    std::filesystem::rename("graphics/bground2.bmp.new", "graphics/bground2.bmp");
    const ColourValue red = MakeColour(31, 0, 0);
    for (int frame = 0; frame < 2; ++frame) {
        ClearPage(red);
        DrawPlayfield();
        EXPECT_EQ(GetPixel(5, 5), red) << frame;
        EXPECT_EQ(GetPixel(6, 6), UnpackPixel(PackRgb(0x80, 0x60, 0x20))) << frame;
        EXPECT_EQ(GetPixel(7, 7), UnpackPixel(PackRgb(0x20, 0x30, 0x40))) << frame;
    }
    const int32_t key = videoMode.transparentKey;
    SetTransparentColour(UnpackPixel(PackRgb(0x80, 0x60, 0x20)));
    ClearPage(red);
    DrawPlayfield();
    EXPECT_EQ(GetPixel(6, 6), red);
    EXPECT_EQ(GetPixel(5, 5), UnpackPixel(PackRgb(0xFF, 0x00, 0xFF)));
    videoMode.transparentKey = key;
}

// ---------------------------------------------------------------------------
// One whole frame of a Classic level in progress

TEST_F(PlayfieldTest, ClassicFrameMatchesGolden) {
    TileMap& map = game.tileMap;
    for (int col = 0; col <= 320; ++col)
        map.Set(col, 18, kTileFloor);
    const int16_t row15[] = {52, 52, 0, 36, 37, 38, 39, 40, 0, 30, 31, 32, 33, 34, 35, 41, 42};
    for (int i = 0; i < 17; ++i)
        map.Set(100 + i, 15, row15[i]);
    const int16_t row10[] = {52, 71, 72, 73, 74, 0, 21, 22, 23, 24, 25, 0, 52, 52, 52};
    for (int i = 0; i < 15; ++i)
        map.Set(110 + i, 10, row10[i]);
    for (int row = 3; row < 18; row += 4)
        map.Set(131, row, kTileBlock);
    game.scrollCol = 100;
    game.scrollOffX = 3;
    game.ballCol = 5;
    game.ballRow = 12;
    game.ballOffY = 4;
    game.ballFrame = 7;
    game.levelNumber = 1;
    game.jumpCharge = 14;
    game.breakCharge = 20;
    game.ghostTime = 9;
    game.scoreMultiplier = 4;
    game.lives = 4;
    game.prizeCount = 1;
    game.timeLeft = 173;
    game.score = 31415;
    DrawPlayfield();

    constexpr int kWidth = 320, kHeight = 208;
    std::vector<uint32_t> frame;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const ColourValue c = GetPixel(int16_t(x), int16_t(y));
            const uint32_t r = (c >> 16) & 31, g = (c >> 8) & 63, b = c & 31;
            frame.push_back(((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) |
                            (b << 3 | b >> 2));
        }
    const std::string golden = std::string(PLIMBO_SOURCE_DIR) + "/tests/render/golden/classic.bmp";
    const char* update = std::getenv("PLIMBO_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        WriteBmp24(golden, kWidth, kHeight, frame);
        GTEST_SKIP() << "golden picture rewritten";
    }
    int width = 0, height = 0;
    std::vector<uint32_t> expected;
    ASSERT_TRUE(ReadBmp24(golden, width, height, expected)) << golden;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    size_t differing = 0;
    for (size_t n = 0; n < frame.size(); ++n)
        differing += frame[n] != expected[n];
    if (differing != 0) {
        const std::string actual = golden.substr(0, golden.size() - 4) + "-actual.bmp";
        WriteBmp24(actual, kWidth, kHeight, frame);
        ADD_FAILURE() << differing << " pixels differ; this frame is in " << actual
                      << " (PLIMBO_UPDATE_GOLDEN=1 rewrites the golden picture)";
    }
}

// ---------------------------------------------------------------------------
// Frames owed until the page is read

// The play loop's frames on alternate pages, the map scrolling a pixel at a
// time (so the column past the background's right edge draws a different
// width each frame), the ball moving and the meters changing; every few
// frames the whole of video memory is read. Headless the frames wait for
// those reads; with a back end that presents they are drawn at once. Both
// must leave the same bytes at every read.
std::vector<std::vector<uint8_t>> PlayFramesReadingSometimes(bool owed) {
    TileMap& map = game.tileMap;
    map.Recreate(200, 19);
    for (int col = 0; col <= 200; ++col) {
        map.Set(col, 18, kTileFloor);
        map.Set(col, 19, col % 3 == 0 ? kTileBlock : kTileFloor);
        if (col % 7 == 0)
            map.Set(col, 12, kTilePrize);
        if (col % 5 == 0)
            map.Set(col, 4, kTileCoin100);
    }
    game.ballRow = 12;
    game.ballFrame = 1;
    game.levelNumber = 3;
    PlatformBackend presenting;
    presenting.present = [] {};
    if (!owed)
        SetActiveBackend(&presenting);
    std::vector<std::vector<uint8_t>> reads;
    const auto readAll = [&reads] {
        const uint8_t* memory = PlatformVideoMemory();
        reads.emplace_back(memory, memory + PlatformVideoMemorySize());
    };
    int16_t page = 0;
    for (int frame = 0; frame < 60; ++frame) {
        game.scrollCol = static_cast<int16_t>(frame / 10);
        game.scrollOffX = static_cast<int16_t>(frame % 10);
        game.ballCol = static_cast<int16_t>(3 + frame / 8);
        game.ballOffY = static_cast<int16_t>(frame % 9);
        game.ballFrame = static_cast<int16_t>(1 + frame % 7);
        game.jumpCharge = static_cast<int16_t>(frame % 26);
        game.ghostTime = static_cast<int16_t>(frame % 4 == 0 ? 0 : 20 - frame / 3);
        game.timeLeft = static_cast<int16_t>(250 - frame);
        game.score = 100 * frame;
        if (frame == 30)
            map.Set(game.scrollCol + 32, 18, 0);  // a floor tile gone past the edge
        SetActivePage(page);
        const uint64_t changes = PageChanges();
        DrawPlayfieldWhenSeen();
        // The second frame goes to a page nothing is owed to yet: headless
        // it is not drawn until a read.
        if (frame == 1) {
            EXPECT_EQ(PageChanges() == changes, owed);
        }
        ShowPage(page);
        // Two frames on one page now and then; otherwise pages alternate.
        if (frame % 13 != 5)
            page = static_cast<int16_t>(1 - page);
        if (frame % 11 == 10)
            readAll();
    }
    PaintOwedFrames();
    readAll();
    SetActiveBackend(nullptr);
    return reads;
}

TEST_F(PlayfieldTest, FramesOwedUntilReadLeaveTheSameBytesAsFramesDrawnAtOnce) {
    const std::vector<std::vector<uint8_t>> drawn = PlayFramesReadingSometimes(false);
    ClearPage(0);
    SetActivePage(1);
    ClearPage(0);
    const std::vector<std::vector<uint8_t>> owed = PlayFramesReadingSometimes(true);
    ASSERT_EQ(owed.size(), drawn.size());
    for (size_t k = 0; k < owed.size(); ++k)
        EXPECT_TRUE(owed[k] == drawn[k]) << "read " << k;
}

// ---------------------------------------------------------------------------
// Tiles found again only when the cells in view change

struct MapChange {
    const char* name;
    void (*change)(TileMap& map);
};

const MapChange kMapChanges[] = {
    {"TilePutInView", [](TileMap& map) { map.Set(45, 7, kTileBlock); }},
    {"TileTakenInView", [](TileMap& map) { map.Set(44, 18, kTileEmpty); }},
    {"TileChangedInView", [](TileMap& map) { map.Set(60, 18, kTileCoin100); }},
    {"LastColumnInView", [](TileMap& map) { map.Set(72, 3, kTilePrize); }},
    {"TilePutOutOfView", [](TileMap& map) { map.Set(90, 7, kTileBlock); }},
    {"NewMapOfTheSameSize",
     [](TileMap& map) {
         map.Recreate(320, 19);
         map.Set(50, 10, kTileFloor);
     }},
};

class TilesInView : public PlayfieldTest, public ::testing::WithParamInterface<MapChange> {};

// After a change to the map, the frame at the same scroll shows the same
// bytes as one whose tiles were all found afresh (the scroll moved away and
// back).
TEST_P(TilesInView, FollowTheMapAtTheSameScroll) {
    TileMap& map = game.tileMap;
    for (int col = 0; col <= 320; ++col) {
        map.Set(col, 18, kTileFloor);
        if (col % 4 == 0)
            map.Set(col, 12, kTileCoin100);
    }
    game.scrollCol = 40;
    game.scrollOffX = 3;
    DrawPlayfield();
    GetParam().change(map);
    DrawPlayfield();
    const Grab kept = GrabPage(0, 0, 330, 200);
    game.scrollCol = 41;
    DrawPlayfield();
    game.scrollCol = 40;
    DrawPlayfield();
    EXPECT_TRUE(GrabPage(0, 0, 330, 200) == kept);
}

INSTANTIATE_TEST_SUITE_P(Changes, TilesInView, ::testing::ValuesIn(kMapChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Panels put back as the rows they left

struct KeptCase {
    const char* name;
    int16_t lives, time, jumpCharge, breakCharge, ghostTime, scrollCol;
    int32_t score;
    int16_t clipLeft, clipTop, clipRight, clipBottom;  // right and bottom exclusive
    bool noFont = false;                               // texts draw nothing
};

const KeptCase kKeptCases[] = {
    {"Usual", 3, 120, 12, 20, 8, 150, 23456, 0, 0, 640, 480},
    {"FullBreakCharge", 3, 120, 25, 50, 0, 150, 0, 0, 0, 640, 480},
    {"ChargePastTheMeter", 3, 120, 30, 0, 0, 150, 0, 0, 0, 640, 480},
    {"GhostBarPastTheMeter", 3, 120, 0, 0, 25, 150, 0, 0, 0, 640, 480},
    {"MarkerPastTheBar", 3, 120, 0, 0, 0, 320, 0, 0, 0, 640, 480},
    {"WideScoreNegativeTime", 12, -1, 0, 0, 0, 0, 1234567, 0, 0, 640, 480},
    {"ClipThroughThePanels", 3, 120, 12, 20, 8, 150, 23456, 230, 10, 300, 195},
    {"ClipAboveThePanels", 3, 120, 12, 20, 8, 150, 23456, 0, 0, 320, 150},
    {"NoFont", 3, 120, 12, 20, 8, 150, 23456, 0, 0, 640, 480, true},
};

class KeptPanels : public PlayfieldTest, public ::testing::WithParamInterface<KeptCase> {};

// The frame whose panels are put back from the frame before (the same
// values over other tiles and another ball) leaves the same bytes, and the
// bank window in the same place, as the frame drawn whole.
TEST_P(KeptPanels, LeaveTheBytesOfPanelsDrawnWhole) {
    const KeptCase& c = GetParam();
    TileMap& map = game.tileMap;
    for (int col = 0; col <= 320; ++col) {
        map.Set(col, 0, col % 2 == 0 ? kTileBlock : kTileCoin100);
        map.Set(col, 2, kTileFloor);
        map.Set(col, 18, col % 3 == 0 ? kTileBlock : kTileFloor);
    }
    game.lives = c.lives;
    game.timeLeft = c.time;
    game.score = c.score;
    game.jumpCharge = c.jumpCharge;
    game.breakCharge = c.breakCharge;
    game.ghostTime = c.ghostTime;
    game.scoreMultiplier = 2;
    game.scrollCol = c.scrollCol;
    game.ballFrame = 3;
    // Its panels end in the page's last 64 KB window but one.
    SetActivePage(1);
    videoMode.clipLeft = c.clipLeft;
    videoMode.clipTop = c.clipTop;
    videoMode.clipRight = c.clipRight;
    videoMode.clipBottom = c.clipBottom;
    if (c.noFont)
        videoMode.font = nullptr;
    const auto drawOver = [](int16_t scrollOffX, int16_t ballCol, int16_t ballRow) {
        game.scrollOffX = scrollOffX;
        game.ballCol = ballCol;
        game.ballRow = ballRow;
        DrawPlayfield();
    };
    // The ball under the meter (twice, for the panels to be kept), then
    // under the level number, the tiles under the score panel moved.
    drawOver(7, 12, 19);
    drawOver(7, 12, 19);
    drawOver(2, 5, 19);
    const Grab kept = GrabPage(0, 0, 330, 215);
    const uint16_t keptWindow = videoMode.windowPosition;

    // A colour changed for one frame and back makes every panel draw
    // itself whole.
    const ColourValue unused = colourTable[7];
    colourTable[7] = unused ^ 1;
    drawOver(7, 12, 19);
    colourTable[7] = unused;
    drawOver(2, 5, 19);
    EXPECT_TRUE(GrabPage(0, 0, 330, 215) == kept);
    EXPECT_EQ(videoMode.windowPosition, keptWindow);
}

INSTANTIATE_TEST_SUITE_P(States, KeptPanels, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace render_test
