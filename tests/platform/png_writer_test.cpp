// PNG screenshots: what is written decodes to the same pixels; names never
// repeat; failures are reported and leave nothing behind.
#include "port/overlay/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Decodes with libpng's own reader into 0xFFRRGGBB.
bool ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return false;
    // Set after the header is read, since that call fills in the file's own format; the finishing
    // call converts the pixels to the one chosen here.
    image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: 0xAARRGGBB little-endian
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.assign(static_cast<size_t>(width) * height, 0);
    // A row stride of 0 means rows packed without gaps, as the vector holds them. No background
    // colour is needed because the format keeps alpha.
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// An opaque picture with x in red, y in green and x * y in blue, so swapped channels, rows or
// columns show up. The pixel at x = 2, y = 3 is 0xFF020306; each value keeps its low 8 bits, so x
// = 300 gives red 44.
std::vector<uint32_t> Gradient(int width, int height) {
    std::vector<uint32_t> p(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<size_t>(y) * width + x] =
                0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 |
                static_cast<uint32_t>(y & 0xFF) << 8 | static_cast<uint32_t>((x * y) & 0xFF);
    return p;
}

// Gives each test an empty folder of its own. The process id and the test's name are in the path,
// so tests run in parallel do not share one.
class PngWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("plimbo-png-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder under the same process id.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PngWriter, DecodesToTheSamePixels) {
    // The view, the whole page, and an odd size that pads no row.
    for (auto [w, h] : {std::pair{320, 240}, std::pair{640, 960}, std::pair{3, 1}}) {
        const std::vector<uint32_t> picture = Gradient(w, h);
        const std::string path = (dir_ / "shot.png").string();
        std::string error;
        ASSERT_TRUE(WritePng(path, picture.data(), w, h, error)) << error;
        std::vector<uint32_t> read;
        int rw = 0;
        int rh = 0;
        ASSERT_TRUE(ReadPng(path, read, rw, rh));
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        EXPECT_EQ(read, picture) << w << "x" << h;
    }
}

TEST_F(PngWriter, NewPicturesNeverReplaceOldOnes) {
    const std::vector<uint32_t> picture = Gradient(4, 4);
    const std::string folder = (dir_ / "a" / "screenshots").string();  // made on the way
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2026, 03:04:05.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    // Lets mktime work out whether summer time applies. It reads the fields as local time, so the
    // names expected below are in local time too.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    std::string error;
    // The same folder and second three times over, so the plain name is taken and the next two
    // need -2 and -3.
    const std::string first = WriteNewPng(folder, when, picture.data(), 4, 4, error);
    const std::string second = WriteNewPng(folder, when, picture.data(), 4, 4, error);
    const std::string third = WriteNewPng(folder, when, picture.data(), 4, 4, error);
    EXPECT_EQ(first, folder + "/plimbo-20260102-030405.png") << error;
    EXPECT_EQ(second, folder + "/plimbo-20260102-030405-2.png");
    EXPECT_EQ(third, folder + "/plimbo-20260102-030405-3.png");
    // Read back only after all three writes, so a later one that spoiled an earlier file would be
    // noticed.
    for (const std::string& path : {first, second, third}) {
        std::vector<uint32_t> read;
        int w = 0;
        int h = 0;
        EXPECT_TRUE(ReadPng(path, read, w, h)) << path;
    }
}

TEST_F(PngWriter, FailuresAreReportedAndLeaveNothing) {
    const std::vector<uint32_t> picture = Gradient(64, 64);
    std::string error;
    // WritePng does not make the missing folder, unlike WriteNewPng above, and the system's reason
    // has to reach the message.
    EXPECT_FALSE(WritePng((dir_ / "none" / "x.png").string(), picture.data(), 64, 64, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // A full disk: the write fails, and the device named is not removed.
    error.clear();
    // This Linux device can be opened, but writing to it fails for lack of space.
    EXPECT_FALSE(WritePng("/dev/full", picture.data(), 64, 64, error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists("/dev/full"));
    // A folder that cannot be made.
    fs::path blocker = dir_ / "file";
    { std::ofstream(blocker) << "x"; }
    error.clear();
    // A regular file stands where the parent folder should be, so "shots" cannot be made under it.
    // An empty name is how WriteNewPng tells of failure.
    EXPECT_EQ(WriteNewPng((blocker / "shots").string(), 0, picture.data(), 64, 64, error), "");
    EXPECT_FALSE(error.empty());
}

}  // namespace
