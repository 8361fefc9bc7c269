/*
 * Gives each render test a temporary folder with copies of the pictures, a 16-bit 640x480 mode and
 * a known game state, and the means to check what was drawn. GrabPage copies part of the page as
 * packed pixel words, the form the sprite bank holds, so the other helpers can compare them
 * directly. TextsDrawnAt and BackgroundOnly draw their reference on that same page and wipe it, so
 * a test must grab its own frame before calling them.
 */
#include "tests/render/render_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "game/artwork.h"
#include "game/playfield.h"
#include "game/state.h"
#include "graphics/draw.h"
#include "graphics/svga.h"
#include "graphics/text.h"
#include "images/import.h"
#include "machine/platform.h"

namespace fs = std::filesystem;

namespace render_test {

std::string SourceGraphics() {
    return std::string(PLIMBO_SOURCE_DIR) + "/graphics";
}

// Takes page coordinates, not offsets into the grab: in a grab of (180, 0)-(319, 40), At(184, 4)
// reads index 4 * 140 + 4 = 564. The point must lie inside the grab.
int32_t Grab::At(int x, int y) const {
    return pixels[static_cast<size_t>(y - y1) * static_cast<size_t>(x2 - x1 + 1) +
                  static_cast<size_t>(x - x1)];
}

int32_t Stored(ColourValue colour) {
    return PackColour(colour);
}

// Both corners are included, and the row-by-row order is the one Grab::At counts on.
Grab GrabPage(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    Grab grab{x1, y1, x2, y2, {}};
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            grab.pixels.push_back(Stored(GetPixel(int16_t(x), int16_t(y))));
    return grab;
}

// Pixels of the key colour are compared with the same place in under, or ignored when none is
// given. The grab, and under if present, must cover the whole 10x10 cell.
int SpriteMismatches(const Grab& grab, int k, int x, int y, const Grab* under) {
    const SpriteBuffer& sprite = spriteBank[static_cast<size_t>(k)];
    int mismatches = 0;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            const int32_t word = sprite[2 + static_cast<size_t>(j * 10 + i)];
            if (word != videoMode.transparentKey)
                mismatches += grab.At(x + i, y + j) != word;
            else if (under != nullptr)
                mismatches += grab.At(x + i, y + j) != under->At(x + i, y + j);
        }
    return mismatches;
}

// Compares only which pixels have the text colour, so a missing, shifted or extra text fails while
// other colours are ignored. The list must therefore name every text in the grabbed area, and
// nothing else there may use that colour.
bool TextsDrawnAt(const Grab& grab, const std::vector<PlacedText>& texts) {
    ClearPage(0);
    for (const PlacedText& t : texts) {
        const int16_t x = int16_t(t.x), y = int16_t(t.y);
        PrintText(x, y, t.text, colourTable[2], -1);
    }
    const Grab reference = GrabPage(grab.x1, grab.y1, grab.x2, grab.y2);
    const int32_t ink = Stored(colourTable[2]);
    for (size_t n = 0; n < grab.pixels.size(); ++n)
        if ((grab.pixels[n] == ink) != (reference.pixels[n] == ink))
            return false;
    return true;
}

Grab BackgroundOnly(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    ClearPage(0);
    // The path is relative, so this reads the test's own copy, including one the test has
    // replaced.
    std::string name = "./graphics/bground2.bmp";
    LoadImage(name, 0, 0);
    return GrabPage(x1, y1, x2, y2);
}

namespace {
// Lowest byte first, as BMP files store numbers: 0x1234 in two bytes is written 34 12.
void Le(std::ofstream& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Starts at the highest byte and shifts down to the lowest. The caller must make sure that the
// bytes exist.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}
}  // namespace

void WriteBmp24(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb) {
    // BMP rows are padded to a multiple of 4 bytes: 10 pixels take 30 bytes and fill 32.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    std::ofstream out(path, std::ios::binary);
    out.put('B');
    out.put('M');
    Le(out, 54 + rowBytes * static_cast<uint32_t>(height), 4);
    Le(out, 0, 4);
    // The pixels start after the 14-byte file header and the 40-byte information header.
    Le(out, 54, 4);
    Le(out, 40, 4);
    Le(out, static_cast<uint32_t>(width), 4);
    Le(out, static_cast<uint32_t>(height), 4);
    Le(out, 1, 2);
    Le(out, 24, 2);
    // Zero compression marks plain pixels; the other five fields may be zero for such a picture.
    for (int i = 0; i < 6; ++i)
        Le(out, 0, 4);
    // A positive height means that the bottom row comes first. Writing 0xRRGGBB lowest byte first
    // gives the blue, green, red order of the format.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            Le(out, rgb[static_cast<size_t>(y * width + x)], 3);
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowBytes; ++pad)
            out.put(0);
    }
}

bool ReadBmp24(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    // The size test comes first because the header reads after it need those 54 bytes. Only
    // uncompressed 24-bit pictures are accepted.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 28, 2) != 24 || Le(b, 30, 4) != 0)
        return false;
    width = static_cast<int>(Le(b, 18, 4));
    height = static_cast<int>(Le(b, 22, 4));
    // A picture stored top-down has a negative height and is refused here. By now width and height
    // are already overwritten, so after a failure the caller must not use them.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t start = Le(b, 10, 4);
    // Checked before any pixel is read, so a file cut short returns false.
    if (start + rowBytes * static_cast<size_t>(height) > b.size())
        return false;
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb[static_cast<size_t>(y * width + x)] =
                Le(b, start + static_cast<size_t>(height - 1 - y) * rowBytes + 3 * size_t(x), 3);
    return true;
}

void RenderTest::SetUp() {
    oldDir_ = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "plimbo-render-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directory(folder_ + "/graphics");
    for (const char* name :
         {"graphics.bmp", "palette.bmp", "bground2.bmp", "lcomp.bmp", "timeup.bmp"})
        fs::copy_file(SourceGraphics() + "/" + name, folder_ + "/graphics/" + name);
    // From here on, relative names such as graphics/bground2.bmp lead to the copies, so tests can
    // overwrite them without touching the source pictures.
    fs::current_path(folder_);
    ForgetBackground();

    PlatformTextMode();
    ResetVideoModeState();
    int16_t depth = 16;
    SetMode640x480(depth);
    // The helpers and tests compare 5-6-5 words, which mean nothing in another pixel format.
    ASSERT_EQ(GetPixelFormat(), kFormat16);
    LoadArtwork();

    ResetGameState();
    AssignConstants();
    game.levelNumber = 1;
    game.lives = 3;
    game.timeLeft = 250;
    game.scoreMultiplier = 1;
    // The arguments are the last column and row, so columns run from 0 to 320 and rows from 0 to
    // 19.
    game.tileMap.Recreate(320, 19);
}

void RenderTest::TearDown() {
    // Leaves the folder before deleting it, so the process does not stay in a directory that is
    // gone.
    fs::current_path(oldDir_);
    std::error_code ignored;
    // With an error code, a failed removal does not throw.
    fs::remove_all(folder_, ignored);
}

}  // namespace render_test
