// The snapshot writer: header fields, pixel conversion, row order, the
// replacement of an older file, failures, and writer -> reader round trips.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "graphics/video.h"
#include "images/export.h"
#include "images/import.h"
#include "machine/platform.h"
#include "tests/images/image_test_util.h"

namespace {

// Each test gets its own scratch folder, removed afterwards, so the fixed name "snapshot" cannot
// meet a file from another test.
class ExportTest : public ::testing::Test {
  protected:
    // Passes the name without an extension and checks that SaveSnapshot has added .bmp to the
    // caller's string. The result is the full path, ready for ReadFileBytes.
    std::string Save() {
        std::string name = dir.path() + "/snapshot";
        SaveSnapshot(name);
        EXPECT_EQ(name, dir.path() + "/snapshot.bmp");
        return name;
    }
    ScratchDir dir;
};

TEST_F(ExportTest, HeaderFieldsAndSizes) {
    struct Case {
        int16_t width, height, depth;
        uint32_t fileSize, offBits, bitCount;
    };
    // Pixel data starts at 54, or at 14 + 40 + 256 x 4 = 1078 with a palette. 640 x 480 in 16 bits
    // becomes 24-bit rows of 1920 bytes: 54 + 480 x 1920 = 921654.
    const Case cases[] = {
        {640, 480, 16, 921654, 54, 24},         {320, 200, 8, 65078, 1078, 8},
        {320, 240, 15, 54 + 240 * 960, 54, 24}, {400, 300, 24, 54 + 300 * 1200, 54, 24},
        {320, 200, 32, 54 + 200 * 960, 54, 24}, {720, 480, 8, 1078 + 480 * 720, 1078, 8},
    };
    for (const Case& c : cases) {
        UseMode(c.width, c.height, c.depth);
        const Bytes file = ReadFileBytes(Save());
        ASSERT_EQ(file.size(), c.fileSize) << c.depth;
        const uint32_t sizeImage = c.fileSize - c.offBits;
        const std::pair<size_t, uint32_t> fields[] = {
            {0, 0x4D42}, {6, 0}, {8, 0}, {26, 1}, {28, c.bitCount}};
        for (const auto& [at, value] : fields)
            EXPECT_EQ(GetLe16(file, at), value) << at;
        const std::pair<size_t, uint32_t> fields32[] = {{2, c.fileSize},
                                                        {10, c.offBits},
                                                        {14, 40},
                                                        {18, uint32_t(c.width)},
                                                        {22, uint32_t(c.height)},
                                                        {30, 0},
                                                        {34, sizeImage},
                                                        {38, 0},
                                                        {42, 0},
                                                        {46, 0},
                                                        {50, 0}};
        for (const auto& [at, value] : fields32)
            EXPECT_EQ(GetLe32(file, at), value) << at;
    }
}

TEST_F(ExportTest, PixelsAreWidenedByShiftingAndRowsGoBottomUp) {
    struct Case {
        int16_t depth;
        uint32_t stored;
        uint8_t b, g, r;
    };
    // Components are shifted up with zero low bits, so a full 5-bit value gives 31 << 3 = 248 and
    // a full 6-bit green 63 << 2 = 252, not 255. The top byte of a 32-bit pixel is dropped.
    const Case cases[] = {
        {16, 0xFFFF, 248, 252, 248},
        {16, 0xF800, 0, 0, 248},
        {16, 0x07E0, 0, 252, 0},
        {15, 0x7FFF, 248, 248, 248},
        {15, 0x001F, 248, 0, 0},
        {24, 0x123456, 0x56, 0x34, 0x12},
        {32, 0xAB123456, 0x56, 0x34, 0x12},
    };
    for (const Case& c : cases) {
        UseMode(322, 200, c.depth);
        SetStoredPixel(0, 199, c.stored);  // bottom-left: the first pixel of the file
        SetStoredPixel(321, 0, c.stored);  // top-right: the last pixel before the padding
        const Bytes file = ReadFileBytes(Save());
        const size_t rowSize = 968;  // 322 x 3 = 966, padded
        ASSERT_EQ(file.size(), 54 + 200 * rowSize);
        // Row 199 of the file is the top of the screen, so this is 54 + 199 x 968 + 963 = 193649;
        // the two padding bytes after that pixel are the last of the file.
        const size_t last = 54 + 199 * rowSize + 321 * 3;
        for (size_t at : {size_t{54}, last}) {
            EXPECT_EQ(file[at], c.b) << c.depth;
            EXPECT_EQ(file[at + 1], c.g) << c.depth;
            EXPECT_EQ(file[at + 2], c.r) << c.depth;
        }
        EXPECT_EQ(file[last + 3], 0);  // padding
        EXPECT_EQ(file[last + 4], 0);
        EXPECT_EQ(file[57], 0);  // the pixel beside the first is black
    }
}

TEST_F(ExportTest, EightBitPaletteIsWidenedFromTheDac) {
    UseMode(322, 200, 8);
    const uint8_t entries[][4] = {{1, 63, 32, 0}, {2, 10, 0, 63}, {255, 1, 2, 3}};
    for (const auto& e : entries)
        PlatformSetPaletteEntry(e[0], e[1], e[2], e[3]);
    SetStoredPixel(0, 199, 0xAB);
    const Bytes file = ReadFileBytes(Save());
    ASSERT_EQ(file.size(), 1078u + 200 * 324);
    // Entry n lies at 54 + 4n, stored blue, green, red, zero. By the formula below 63 gives (5103
    // + 10) div 20 = 255 and 32 gives 2602 div 20 = 130.
    const Bytes one(file.begin() + 54 + 4, file.begin() + 54 + 8);
    EXPECT_EQ(one, (Bytes{0, 130, 255, 0}));
    const Bytes two(file.begin() + 54 + 8, file.begin() + 54 + 12);
    EXPECT_EQ(two, (Bytes{255, 0, 41, 0}));
    const Bytes last(file.begin() + 54 + 1020, file.begin() + 54 + 1024);
    EXPECT_EQ(last, (Bytes{12, 8, 4, 0}));  // (v x 81 + 10) div 20
    EXPECT_EQ(file[1078], 0xAB);
    EXPECT_EQ(file[1078 + 322], 0);  // padding
}

TEST_F(ExportTest, ReplacesALargerOlderFileAndLeavesNoTemporary) {
    UseMode(320, 200, 16);
    // The new file has 192054 bytes; writing over the old one without cutting it would leave the
    // size at 2000000.
    const std::string path = dir.Write("snapshot.bmp", Bytes(2000000, 0x55));
    Save();
    EXPECT_EQ(ReadFileBytes(path).size(), 54u + 200 * 960);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ExportTest, CapturesTheActivePageNotTheShownOne) {
    UseMode(320, 200, 16);
    ShowPage(0);
    SetActivePage(1);
    // SetStoredPixel follows the active page, so page 1 gets the white pixel while page 0 stays
    // black from UseMode.
    SetStoredPixel(0, 199, 0xFFFF);
    const Bytes active = ReadFileBytes(Save());
    EXPECT_EQ(active[54], 248);
    const std::string shown = dir.path() + "/shown.bmp";
    ASSERT_TRUE(WritePageBmp(shown, 0));
    EXPECT_EQ(ReadFileBytes(shown)[54], 0);
    EXPECT_EQ(videoMode.activePage, 1);  // restored after writing page 0
}

TEST_F(ExportTest, EmptyNameWritesNothing) {
    UseMode(320, 200, 16);
    std::string empty;
    SaveSnapshot(empty);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ExportTest, RoundTripInEveryPixelFormat) {
    for (int16_t depth : {8, 15, 16, 24, 32}) {
        UseMode(320, 200, depth);
        // A pattern that uses every bit of every component the format has.
        for (int16_t y = 0; y < 200; ++y) {
            for (int16_t x = 0; x < 320; ++x) {
                // Unsigned arithmetic wraps, which is defined, so the pattern is the same in every
                // run. The masks below cut it to the bits each format keeps; a set top byte in 32
                // bits would be lost in the file and fail the comparison.
                const uint32_t v = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
                uint32_t stored = v;
                switch (depth) {
                    case 8:
                        stored = v & 0xFF;
                        break;
                    case 15:
                        stored = v & 0x7FFF;
                        break;
                    case 16:
                        stored = v & 0xFFFF;
                        break;
                    default:
                        stored = v & 0xFFFFFF;
                        break;  // the 32-bit top byte is not kept
                }
                SetStoredPixel(x, y, stored);
            }
        }
        // All three values stay within 0 to 63 and vary differently with the index: entry 200 gets
        // 8, 55 and 50. A swap of components or a shifted palette therefore shows.
        for (int i = 0; i < 256; ++i) {
            PlatformSetPaletteEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63),
                                    static_cast<uint8_t>(63 - (i & 63)),
                                    static_cast<uint8_t>(i >> 2));
        }
        const Bytes before(PlatformVideoMemory(),
                           PlatformVideoMemory() + PlatformVideoMemorySize());
        std::string path = Save();
        // Page and DAC are wiped before the load, so what is found afterwards comes from the file.
        std::fill(PlatformVideoMemory(), PlatformVideoMemory() + PlatformVideoMemorySize(), 0);
        for (int i = 0; i < 256; ++i)
            PlatformSetPaletteEntry(static_cast<uint8_t>(i), 0, 0, 0);
        LoadImage(path, 0, 0);
        const Bytes after(PlatformVideoMemory(), PlatformVideoMemory() + PlatformVideoMemorySize());
        EXPECT_TRUE(before == after) << "depth " << depth;
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0, g = 0, b = 0;
            PlatformGetPaletteEntry(static_cast<uint8_t>(i), r, g, b);
            // The DAC values survive because the reader scales back what the writer widened: 10
            // becomes 41 in the file, and 41 >> 2 is 10. In the other formats the palette is not
            // checked.
            if (depth == 8) {
                ASSERT_EQ(r, i & 63) << i;
                ASSERT_EQ(g, 63 - (i & 63)) << i;
                ASSERT_EQ(b, i >> 2) << i;
            }
        }
    }
}

using ExportDeathTest = ExportTest;

// Writes beyond this size fail with EFBIG, as on a full disk.
void LimitFileSize(rlim_t bytes) {
    // Without this the signal would kill the process by default; ignored, it lets the write return
    // an error the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // Lowers the hard limit too, which an ordinary process cannot raise again, so call this only
    // in the child of a death test.
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(ExportDeathTest, FailuresKeepTheOldFile) {
    UseMode(320, 200, 16);
    const Bytes old(100, 0x55);
    const std::string path = dir.Write("snapshot.bmp", old);
    // A write that runs into the file size limit fails like a full disk.
    EXPECT_EXIT(
        {
            LimitFileSize(20000);
            Save();
        },
        ::testing::ExitedWithCode(255), "Disk full\n.*snapshot.bmp");
    // The parent checks the files: the child's exit and its size limit are gone, but its changes
    // on disk are not. The limit of 20000 lies well below the 192054 bytes a full snapshot needs.
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);

    std::string noFolder = dir.path() + "/missing/snapshot";
    EXPECT_EXIT(SaveSnapshot(noFolder), ::testing::ExitedWithCode(255),
                "Path not found\n.*missing/snapshot.bmp");
    // A folder already bears the target name, so the writer cannot put a file there.
    std::filesystem::create_directory(dir.path() + "/taken.bmp");
    std::string folder = dir.path() + "/taken";
    EXPECT_EXIT(SaveSnapshot(folder), ::testing::ExitedWithCode(255), "Path/File access error");
}

}  // namespace
