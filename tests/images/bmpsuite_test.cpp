// The public BMP conformance suite: every file the reader draws must match an
// independent decoder (ImageMagick), and every file, good or bad, must end in
// its defined behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/video.h"
#include "images/import.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "tests/images/image_test_util.h"

namespace {

// The header fields that decide what the reader does, read the way a reader
// of well-formed files would: short files read as zeros.
struct SuiteHeader {
    bool magic = false;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitCount = 0;
    uint32_t compression = 0;

    // A non-zero compression field counts as unknown too, so a run-length coded file with a
    // correct signature goes to the exit branch of the death test.
    bool UnknownType() const { return !magic || compression != 0; }
    bool Drawn() const {
        return !UnknownType() && headerSize >= 40 && width > 0 && height > 0 &&
               (bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24);
    }
};

SuiteHeader ReadSuiteHeader(const Bytes& file) {
    // Copies at most 54 bytes and pads to exactly 54, because GetLe32 throws when it reads past
    // the end of its vector. An empty file thus gives no signature and ends up as an unknown type.
    Bytes head(file.begin(),
               file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(file.size(), 54)));
    head.resize(54, 0);
    SuiteHeader h;
    h.magic = head[0] == 'B' && head[1] == 'M';
    h.headerSize = GetLe32(head, 14);
    h.width = static_cast<int32_t>(GetLe32(head, 18));
    h.height = static_cast<int32_t>(GetLe32(head, 22));
    h.bitCount = GetLe16(head, 28);
    // With a 12-byte header offset 30 already lies in the palette, which starts at 26. The field
    // then holds colour bytes, and the file counts as an unknown type unless all four are zero.
    h.compression = GetLe32(head, 30);
    return h;
}

std::vector<std::string> SuiteFiles(const std::string& folder) {
    std::vector<std::string> files;
    const std::string dir = BmpSuiteDir() + "/" + folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".bmp")
            files.push_back(entry.path().string());
    }
    // directory_iterator promises no order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

bool HaveConvert() {
    return std::system("convert -version > /dev/null 2>&1") == 0;
}

// ImageMagick's decode as 8-bit red, green, blue; empty when it fails.
Bytes DecodeWithImageMagick(const std::string& path, size_t expectSize) {
    const std::string command = "convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    // One byte of room more than expected: output that is too long gives got == expectSize + 1 and
    // is refused, where an exact buffer would hide the excess.
    Bytes out(expectSize + 1);
    const size_t got = fread(out.data(), 1, out.size(), pipe);
    const int status = pclose(pipe);
    if (status != 0 || got != expectSize)
        return {};
    out.resize(got);
    return out;
}

// Files on which ImageMagick is no reference, and the file of the suite that
// holds the same picture in a form it decodes.
struct StandIn {
    const char* file;
    const char* reference;
    const char* why;
};
constexpr StandIn kStandIns[] = {
    {"pal8os2v2.bmp", "g/pal8.bmp", "ImageMagick takes a 64-byte header's palette from offset 54"},
    {"pal8os2v2-40sz.bmp", "g/pal8.bmp", "ImageMagick refuses it"},
    {"pal8os2v2-sz.bmp", "g/pal8.bmp", "ImageMagick refuses it"},
    {"pal8oversizepal.bmp", "g/pal8.bmp", "ImageMagick refuses a palette of 300 entries"},
};

std::string ReferenceFor(const std::string& path) {
    const std::string base = std::filesystem::path(path).filename().string();
    for (const StandIn& s : kStandIns) {
        if (base == s.file)
            return BmpSuiteDir() + "/" + s.reference;
    }
    return path;
}

uint32_t To565(uint8_t r, uint8_t g, uint8_t b) {
    // Keeps the top 5, 6 and 5 bits and drops the rest without rounding: (255, 128, 8) gives 31 <<
    // 11 | 32 << 5 | 1 = 0xFC01.
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
}

TEST(BmpSuite, DrawnFilesMatchAnIndependentDecoder) {
    if (BmpSuiteDir().empty())
        GTEST_SKIP() << "no tests/images/bmpsuite";
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    int compared = 0;
    for (const char* folder : {"g", "q"}) {
        for (const std::string& path : SuiteFiles(folder)) {
            const Bytes file = ReadFileBytes(path);
            const SuiteHeader h = ReadSuiteHeader(file);
            if (!h.Drawn())
                continue;
            SCOPED_TRACE(path);
            // The picture must fit the 640 x 480 page, since its pixels are read back below and
            // StoredPixel does no bounds check.
            ASSERT_LE(h.width, 640);
            ASSERT_LE(h.height, 480);
            const size_t w = static_cast<size_t>(h.width), rows = static_cast<size_t>(h.height);
            const Bytes rgb = DecodeWithImageMagick(ReferenceFor(path), w * rows * 3);
            if (rgb.empty()) {
                ADD_FAILURE() << "ImageMagick could not decode it";
                continue;
            }
            UseMode(640, 480, 16);
            std::string name = path;
            LoadImage(name, 0, 0);
            // 1-bit files are white on black whatever their palette says: a
            // pixel is white where the decoder shows the colour of entry 1.
            Bytes pal(8, 0);
            // The palette follows the 14-byte file header and the info header, so a 124-byte
            // header puts it at 138. Two entries of four bytes are enough for 1 bit; bytes past
            // the end stay zero.
            const size_t palAt = 14 + std::max<size_t>(40, h.headerSize);
            for (size_t i = 0; i < 8 && palAt + i < file.size(); ++i)
                pal[i] = file[palAt + i];
            int mismatches = 0;
            for (size_t y = 0; y < rows && mismatches < 5; ++y) {
                for (size_t x = 0; x < w && mismatches < 5; ++x) {
                    const uint8_t* p = &rgb[(y * w + x) * 3];
                    uint32_t expect = To565(p[0], p[1], p[2]);
                    if (h.bitCount == 1) {
                        // Palette entries are stored blue, green, red, while the decoder gives
                        // red, green, blue, hence the crossed indices.
                        const bool is0 = p[0] == pal[2] && p[1] == pal[1] && p[2] == pal[0];
                        const bool is1 = p[0] == pal[6] && p[1] == pal[5] && p[2] == pal[4];
                        // Fails when both entries have the same colour or the decoder shows a
                        // third one, since the bit could then not be told from the colour.
                        ASSERT_NE(is0, is1) << "cannot tell the bit at " << x << "," << y;
                        expect = is1 ? 0xFFFF : 0;
                    }
                    const uint32_t got =
                        StoredPixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
                    if (got != expect) {
                        ++mismatches;
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                                      << " expected " << expect;
                    }
                }
            }
            ++compared;
        }
    }
    // Without this the test would pass when no file was compared at all.
    EXPECT_GT(compared, 10);
}

TEST(BmpSuiteDeathTest, EveryFileEndsInItsDefinedBehaviour) {
    if (BmpSuiteDir().empty())
        GTEST_SKIP() << "no tests/images/bmpsuite";
    for (const char* folder : {"g", "q", "b"}) {
        for (const std::string& path : SuiteFiles(folder)) {
            SCOPED_TRACE(path);
            const SuiteHeader h = ReadSuiteHeader(ReadFileBytes(path));
            UseMode(640, 480, 16);
            std::string name = path;
            if (h.UnknownType()) {
                // The key is posted before the load because the reader waits for one before it
                // exits. All of it runs in a child process, so neither the exit nor the key
                // reaches the next file.
                EXPECT_EXIT(
                    {
                        PlatformPostKey(28, true);
                        LoadImage(name, 0, 0);
                    },
                    ::testing::ExitedWithCode(1), "Unknown type.");
                continue;
            }
            // Drawn or not, the reader returns; at awkward places too.
            for (auto [x, y] : {std::pair<int16_t, int16_t>{0, 0}, {-7, -5}, {630, 470}}) {
                // (-7, -5) cuts the picture on the left and top; (630, 470) leaves ten columns and
                // ten rows of the page for it.
                LoadImage(name, x, y);
            }
            // Files with a shorter header are left out: for them the test asks no more than that
            // the loads return. UseMode zeroed the memory, and the check covers all of it, not the
            // active page alone.
            if (!h.Drawn() && h.headerSize >= 40) {
                // Nothing at all lands on the page.
                const Bytes page(PlatformVideoMemory(),
                                 PlatformVideoMemory() + PlatformVideoMemorySize());
                EXPECT_TRUE(
                    std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; }));
            }
        }
    }
}

}  // namespace
