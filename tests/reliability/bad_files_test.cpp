// Damaged, hostile and odd files of every kind the game reads, each with the
// outcome it must have: the start-up files through the real program (its
// report and exit status), the scores values and the pictures through the
// library (the tables read, the pixels drawn).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <ostream>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/scores.h"
#include "images/import.h"
#include "machine/platform.h"
#include "machine/testing.h"
#include "tests/images/image_test_util.h"
#include "tests/reliability/rel_support.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Start-up files, through the program

const std::string kPlayBriefly = "wait 300\n";
// The middle tap supplies the key that the "Unknown type." message waits for. With kPlayBriefly
// the script would end during that wait, which is the separate case at
// UnknownTypeThenQuitStillFails.
const std::string kKeyAfterMessage = "wait 300\ntap Space\nwait 200\n";

std::string ShippedScores() {
    return rel::ReadBytes(fs::path(PLIMBO_SOURCE_DIR) / "data/scores.dat");
}

// One damaged file and the ending it must bring. The test first writes or removes the file, then
// calls make if there is one, so a case with make leaves bytes null: a pipe, link or socket cannot
// be created over an existing name.
struct StartUpCase {
    const char* label;
    const char* file;                    // relative to the game folder
    // A callable rather than a string, so that Patched and ScoresWith read the shipped file when
    // the test runs and not while the table is being built.
    std::function<std::string()> bytes;  // nullptr: the file (or folder) is removed
    // 255 goes with the file and value errors, 1 with "Unknown type.", and 0 with files the game
    // must put up with.
    int status;
    const char* message;  // first line of the report, "" for none
    // Points to one of the shared scripts above. It and make come last with defaults, so that most
    // rows can stop after the message.
    const std::string* script = &kPlayBriefly;
    // Puts something other than a file there (bytes is then nullptr).
    void (*make)(const fs::path& path) = nullptr;
};

// Things a player can put where a game file should be. Each must be refused
// at once: opening a pipe without a writer, for one, would wait for ever.
void MakeFifo(const fs::path& path) {
    // A failed ASSERT leaves just this helper, not the test that called it; the failure is
    // recorded and the test goes on to run the game.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}
// Reading /dev/zero gives zero bytes without end, so a reader that waits for the end of the file
// would not finish. The link also checks that the target is judged, not the name.
void LinkToDevZero(const fs::path& path) {
    fs::create_symlink("/dev/zero", path);
}
void MakeFolder(const fs::path& path) {
    fs::create_directory(path);
}
void MakeSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison leaves room for the closing zero that
    // strcpy adds, so a long temporary path fails here instead of running past the array.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the name that bind made, so the game still finds a
    // socket at this path.
    close(fd);
}
// 4 GB of nothing, taking no room on the disk: reading it whole would take a
// minute and 4 GB of memory.
void MakeSparse(const fs::path& path) {
    {
        // The inner block closes the stream, so these bytes are in the file before it is grown.
        // They look like a proper first entry, which leaves the size as the reason to refuse the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "Ace     \r\n 100 \r\n";
    }
    // The 64-bit operand is needed because 4 << 30 is 4294967296, one more than 32 bits can hold.
    fs::resize_file(path, uint64_t{4} << 30);
}

// Test lists show the case by its label, not as raw bytes.
void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.label;
}

// The text is copied into the callable, so a temporary string built in the table row stays usable
// when the test runs.
std::function<std::string()> Text(std::string bytes) {
    return [bytes] { return bytes; };
}

// A damaged BMP for an artwork file: the shipped one with bytes replaced.
std::function<std::string()> Patched(const char* file, size_t at, std::string bytes) {
    // Copies the arguments, but file is copied as a pointer, so it must name something that lives
    // as long as the table, such as a literal.
    return [=] {
        std::string b = rel::ReadBytes(fs::path(PLIMBO_SOURCE_DIR) / "graphics" / file);
        // Replaces as many bytes as it puts in, so the file keeps its length and later fields stay
        // in place. For example, four 0xFF bytes at 22 turn the height into -1 and touch nothing
        // else.
        b.replace(at, bytes.size(), bytes);
        return b;
    };
}

// The change edits a fresh copy of the shipped scores in place and may also shorten or lengthen
// it.
std::function<std::string()> ScoresWith(std::function<void(std::string&)> change) {
    return [change] {
        std::string b = ShippedScores();
        change(b);
        return b;
    };
}

// In the one-entry scores text the name fills bytes 0 to 7 and its line end 8 and 9, so
// replace(10, 3, ...) swaps the score " 0 ". ScoresLastScoreMissing searches back from size - 3 to
// pass over the final line end, and the + 2 keeps the one before it, so the file stops right after
// the last name. The literal "\x1a" is split from "2" because a hex escape would take in the
// digit. 32767.5 overflows because it rounds to 32768.
const StartUpCase kStartUpCases[] = {
    // settings.ini
    {"SettingsMissing", "data/settings.ini", nullptr, 255, "File not found"},
    {"SettingsEmpty", "data/settings.ini", Text(""), 255, "Input past end of file"},
    {"SettingsFirstLineOnly", "data/settings.ini", Text("Plimbo\r\n"), 255,
     "Input past end of file"},
    {"SettingsLfLineEnds", "data/settings.ini", Text("Plimbo\n2\n"), 255, "Input past end of file"},
    {"SettingsEofByteBeforeItem", "data/settings.ini",
     Text("Plimbo\r\n\x1a"
          "2\r\n"),
     255, "Input past end of file"},
    {"SettingsAbove16Bit", "data/settings.ini", Text("x\r\n32768\r\n"), 255, "Overflow"},
    {"SettingsBelow16Bit", "data/settings.ini", Text("x\r\n-32769\r\n"), 255, "Overflow"},
    {"SettingsHalfRoundsOver", "data/settings.ini", Text("x\r\n32767.5\r\n"), 255, "Overflow"},
    {"SettingsExponentOver", "data/settings.ini", Text("x\r\n3.3E4\r\n"), 255, "Overflow"},
    {"SettingsHexOver", "data/settings.ini", Text("x\r\n&H10000\r\n"), 255, "Overflow"},
    {"SettingsHugeDigits", "data/settings.ini", Text("x\r\n" + std::string(400, '9') + "\r\n"), 255,
     "Overflow"},
    {"SettingsLowestValue", "data/settings.ini", Text("x\r\n-32768\r\n"), 0, ""},
    {"SettingsText", "data/settings.ini", Text("x\r\nhello\r\n"), 0, ""},
    {"SettingsNulItem", "data/settings.ini", Text("x\r\n\0\r\n"s), 0, ""},
    {"SettingsNoLineEnd", "data/settings.ini", Text("x\r\n 7"), 0, ""},
    // Far more than the file ever holds: refused unread, whatever it starts with.
    {"SettingsOversized", "data/settings.ini", Text("x\r\n2\r\n" + std::string(1 << 20, 'z')), 255,
     "Path/File access error"},
    // scores.dat
    {"ScoresMissing", "data/scores.dat", nullptr, 255, "File not found"},
    {"ScoresEmpty", "data/scores.dat", Text(""), 255, "Input past end of file"},
    {"ScoresTruncatedMidway", "data/scores.dat", ScoresWith([](std::string& b) { b.resize(100); }),
     255, "Input past end of file"},
    {"ScoresLastScoreMissing", "data/scores.dat",
     ScoresWith([](std::string& b) { b.resize(b.rfind("\r\n", b.size() - 3) + 2); }), 255,
     "Input past end of file"},
    {"ScoresEofByteInside", "data/scores.dat", ScoresWith([](std::string& b) { b[150] = '\x1a'; }),
     255, "Input past end of file"},
    {"ScoresLfLineEnds", "data/scores.dat", ScoresWith([](std::string& b) { std::erase(b, '\r'); }),
     255, "Input past end of file"},
    {"ScoresUnterminatedQuote", "data/scores.dat", ScoresWith([](std::string& b) { b[0] = '"'; }),
     255, "Input past end of file"},
    {"ScoresAbove32Bit", "data/scores.dat",
     Text(rel::ScoresText({{"Ace", 0}}).replace(10, 3, " 2147483648")), 255, "Overflow"},
    {"ScoresBelow32Bit", "data/scores.dat",
     Text(rel::ScoresText({{"Ace", 0}}).replace(10, 3, "-2147483649")), 255, "Overflow"},
    {"ScoresExponentOver", "data/scores.dat",
     Text(rel::ScoresText({{"Ace", 0}}).replace(10, 3, "1E10")), 255, "Overflow"},
    {"ScoresNulBytes", "data/scores.dat",
     ScoresWith([](std::string& b) { b.insert(3, "\0\0"s).insert(13, 1, '\0'); }), 0, ""},
    {"ScoresOversizedTail", "data/scores.dat",
     ScoresWith([](std::string& b) { b += std::string(1 << 20, 'q'); }), 255,
     "Path/File access error"},
    // artwork read at start-up
    {"PaletteMissing", "graphics/palette.bmp", nullptr, 255, "File not found"},
    {"GraphicsWrongMagic", "graphics/graphics.bmp", Patched("graphics.bmp", 0, "MB"), 1,
     "Unknown type.", &kKeyAfterMessage},
    {"GraphicsCompressed", "graphics/graphics.bmp", Patched("graphics.bmp", 30, "\x01"), 1,
     "Unknown type.", &kKeyAfterMessage},
    {"GraphicsEmpty", "graphics/graphics.bmp", Text(""), 1, "Unknown type.", &kKeyAfterMessage},
    {"GraphicsZeroWidth", "graphics/graphics.bmp", Patched("graphics.bmp", 18, "\0\0\0\0"s), 0, ""},
    {"GraphicsNegativeHeight", "graphics/graphics.bmp",
     Patched("graphics.bmp", 22, "\xff\xff\xff\xff"), 0, ""},
    {"GraphicsOffsetPastEnd", "graphics/graphics.bmp",
     Patched("graphics.bmp", 10, "\xf0\xff\xff\x7f"), 0, ""},
    {"GraphicsHugeSize", "graphics/graphics.bmp",
     Patched("graphics.bmp", 18, "\xc0\xc6\x2d\x00\x80\x84\x1e\x00"), 0, ""},
    // Not a file at all: a pipe, a device, a folder, a socket, a huge sparse file.
    {"SettingsFifo", "data/settings.ini", nullptr, 255, "Path/File access error", &kPlayBriefly,
     MakeFifo},
    {"SettingsDevZeroLink", "data/settings.ini", nullptr, 255, "Path/File access error",
     &kPlayBriefly, LinkToDevZero},
    {"SettingsSocket", "data/settings.ini", nullptr, 255, "Path/File access error", &kPlayBriefly,
     MakeSocket},
    {"ScoresFifo", "data/scores.dat", nullptr, 255, "Path/File access error", &kPlayBriefly,
     MakeFifo},
    {"ScoresDevZeroLink", "data/scores.dat", nullptr, 255, "Path/File access error", &kPlayBriefly,
     LinkToDevZero},
    {"ScoresFolder", "data/scores.dat", nullptr, 255, "Path/File access error", &kPlayBriefly,
     MakeFolder},
    {"ScoresSparse4GB", "data/scores.dat", nullptr, 255, "Path/File access error", &kPlayBriefly,
     MakeSparse},
    {"PaletteFifo", "graphics/palette.bmp", nullptr, 255, "Path/File access error", &kPlayBriefly,
     MakeFifo},
    {"GraphicsDevZeroLink", "graphics/graphics.bmp", nullptr, 255, "Path/File access error",
     &kPlayBriefly, LinkToDevZero},
    {"BackgroundFolder", "graphics/bground2.bmp", nullptr, 255, "Path/File access error",
     &kPlayBriefly, MakeFolder},
    {"DataFolderMissing", "data", nullptr, 255, "Path not found"},
    {"GraphicsFolderMissing", "graphics", nullptr, 255, "Path not found"},
};

// Holds no state; it exists to give the parameterised suite its name and parameter type.
class StartUpFile : public testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpFile, EndsAsExpected) {
    const StartUpCase& c = GetParam();
    rel::GameCopy copy;
    const fs::path file = copy / c.file;
    if (c.bytes) {
        rel::WriteBytes(file, c.bytes());
    } else {
        // remove_all takes a whole folder as well as a single file, which the cases for "data" and
        // "graphics" need. It also clears the name for make.
        fs::remove_all(file);
    }
    if (c.make != nullptr)
        c.make(file);
    rel::WriteBytes(copy / "script.txt", *c.script);
    // The background is read only once play starts.
    const std::string toPlay = "wait 100\ntap Enter\nwait 200\ntap Space\nwait 300\n";
    // Replaces the script just written, whichever one the case names. The taps lead into play, so
    // that the game gets as far as reading the background.
    if (std::string(c.file) == "graphics/bground2.bmp")
        rel::WriteBytes(copy / "script.txt", toPlay);
    // The limit of 30 turns a game stuck on a pipe or an endless device into a failed check
    // instead of a test run that hangs.
    const rel::RunResult run = rel::Run(rel::GameCommand("script.txt"), copy.Path(), 30);
    EXPECT_FALSE(run.timedOut);
    // Checked apart from the status, so that a crash is not taken for an orderly refusal.
    EXPECT_EQ(run.signal, 0) << run.errors;
    EXPECT_EQ(run.status, c.status) << run.errors;
    // The whole line must match, and an empty expected message means that the game must report
    // nothing.
    EXPECT_EQ(run.Message(), c.message) << run.errors;
}

// The labels become part of the test names, so within a table they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BadFiles, StartUpFile, testing::ValuesIn(kStartUpCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Scores files that read, and the values they give

struct Expected {
    // Both count from 1; the test subtracts 1 to index scoreTables.
    int mode, place;
    // Must hold at least 8 characters, blanks included, since the test takes exactly 8 from the
    // pointer.
    const char* name;  // 8 characters
    int32_t score;
};

// A scores file that must load without a report. The expected list names just the entries worth
// checking; the others are not compared.
struct ScoresCase {
    const char* label;
    std::string bytes;
    std::vector<Expected> expected;
};

// Test lists show the case by its label, not as raw bytes.
void PrintTo(const ScoresCase& c, std::ostream* os) {
    *os << c.label;
}

// Works on its own copy of the text. The new bytes may differ in length from the old, which moves
// everything after them, so a second change has to allow for the shift.
std::string With(std::string text, size_t at, size_t length, const std::string& bytes) {
    return text.replace(at, length, bytes);
}

// Name at 0 to 7, score " 1500 " at 10 to 15, second name at 18 to 25, second score " 20 " at 28
// to 31, with a two-byte line end after each. The offsets in the table below rest on this. It must
// be defined before that table, which is built from it.
const std::string kPlain = rel::ScoresText({{"Ace", 1500}, {"Bo", 20}});

const ScoresCase kScoresCases[] = {
    {"Plain", kPlain, {{1, 1, "Ace     ", 1500}, {1, 2, "Bo      ", 20}}},
    {"QuotedNameWithComma", With(kPlain, 0, 8, "\"Smith, J\""), {{1, 1, "Smith, J", 1500}}},
    {"QuotedNameOverLines", With(kPlain, 0, 8, "\"A\r\nB\""), {{1, 1, "A\r\nB    ", 1500}}},
    {"LongNameCut", With(kPlain, 0, 8, "VeryLongName"), {{1, 1, "VeryLong", 1500}}},
    {"NameWithNul", With(kPlain, 0, 8, "A\0c\0e"s), {{1, 1, "Ace     ", 1500}}},
    {"NegativeScore", With(kPlain, 10, 6, "-20 "), {{1, 1, "Ace     ", -20}}},
    {"LowestScore", With(kPlain, 10, 6, "-2147483648"), {{1, 1, "Ace     ", INT32_MIN}}},
    {"ZeroPaddedScore",
     With(kPlain, 10, 6, "0000000000000000000000000042"),
     {{1, 1, "Ace     ", 42}}},
    {"LettersForScore",
     With(kPlain, 10, 6, "abc"),
     {{1, 1, "Ace     ", 0}, {1, 2, "Bo      ", 20}}},
    {"HalfToEven",
     With(With(kPlain, 10, 6, "2.5"), 25, 4, "3.5"),
     {{1, 1, "Ace     ", 2}, {1, 2, "Bo      ", 4}}},
    {"HexAndOctal",
     With(With(kPlain, 10, 6, "&HFF"), 26, 4, "&O17"),
     {{1, 1, "Ace     ", 255}, {1, 2, "Bo      ", 15}}},
    {"EmptyNameLine", With(kPlain, 0, 8, ""), {{1, 1, "        ", 1500}}},
    {"CommaSeparated",
     "Ace,1500,Bo,20," + kPlain.substr(36),
     {{1, 1, "Ace     ", 1500}, {1, 2, "Bo      ", 20}}},
    {"HugeNameLine", With(kPlain, 0, 8, std::string(100000, 'N')), {{1, 1, "NNNNNNNN", 1500}}},
    {"EofByteAfterLastItem", kPlain + "\x1a" + "more\r\n", {{2, 10, "        ", 0}}},
};

class ScoresFile : public testing::TestWithParam<ScoresCase> {
  protected:
    // Makes a fatal report arrive as an exception that the test can catch, since the loader runs
    // inside the test process here.
    static void SetUpTestSuite() { rel::ThrowOnFatal(); }
};

TEST_P(ScoresFile, ReadsTheValues) {
    const ScoresCase& c = GetParam();
    rel::GameCopy copy;
    // LoadHighScores takes no path, so the test moves into the copied game folder and writes the
    // file by a relative name. The move must come before that write.
    const fs::path old = fs::current_path();
    fs::current_path(copy.Path());
    rel::WriteBytes("data/scores.dat", c.bytes);
    try {
        LoadHighScores();
    } catch (const rel::FatalReport& report) {
        // Records the failure without leaving the test, so the old folder is still restored below.
        ADD_FAILURE() << report.what();
    }
    // Reached after a report as well as after a good load. Later tests in this process share the
    // current folder, so it must be put back.
    fs::current_path(old);
    for (const Expected& e : c.expected) {
        const ScoreEntry& entry = scoreTables[e.mode - 1][e.place - 1];
        // Both strings are built with explicit lengths, so padding blanks and line-end characters
        // inside a name count in the comparison.
        EXPECT_EQ(std::string(entry.name.begin(), entry.name.end()), std::string(e.name, 8))
            << "mode " << e.mode << " place " << e.place;
        EXPECT_EQ(entry.score, e.score) << "mode " << e.mode << " place " << e.place;
    }
}

INSTANTIATE_TEST_SUITE_P(BadFiles, ScoresFile, testing::ValuesIn(kScoresCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Pictures, drawn through the library on a 320 x 200 page with 16 bits per pixel

constexpr uint32_t kUntouched = 0x1234;  // what the page holds before the load
// Stored with 5 bits of red, 6 of green and 5 of blue: full red is 31 << 11 = 0xF800, and full
// green is 63 << 5 = 0x07E0.
constexpr uint32_t kRed = 0xF800;        // palette index 0 of the test pictures
constexpr uint32_t kGreen = 0x07E0;      // palette index 1
// Marks a case whose corner pixel is not checked. It needs more than 16 bits, so it cannot be
// mistaken for a stored pixel.
constexpr uint32_t kAny = 0xFFFFFFFF;

// A 2 x 2 8-bit picture: green top-left and bottom-right, red elsewhere.
Bytes Picture8() {
    BmpLayout layout;
    layout.width = 2;
    layout.height = 2;
    layout.palette = {{255, 0, 0}, {0, 255, 0}};
    // Palette indexes, top row first: {1, 0} is green then red. The corner is index 1 on purpose,
    // because missing pixel data reads as index 0 and so shows up as red.
    layout.rows = {{1, 0}, {0, 1}};
    return MakeBmp(layout);
}

IconImage IconPicture(uint16_t bitCount) {
    IconImage image;
    image.width = 2;
    image.height = 2;
    image.bitCount = bitCount;
    image.palette = {{255, 0, 0}, {0, 255, 0}};
    // With 24 bits each pixel is three bytes in blue, green, red order, so {0, 255, 0, 0, 0, 255}
    // is green then red, the same pattern as the indexed rows.
    image.rows = bitCount == 24 ? std::vector<Bytes>{{0, 255, 0, 0, 0, 255}, {0, 0, 255, 0, 255, 0}}
                                : std::vector<Bytes>{{1, 0}, {0, 1}};
    return image;
}

Bytes Icon8() {
    return MakeIcon({IconPicture(8)});
}

// Changes its own copy and returns it, so calls can be nested to damage two fields. Input too
// short for the field is first filled up with zeros.
Bytes Le32At(Bytes b, size_t at, uint32_t value) {
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    SetLe32(b, at, value);
    return b;
}
// Does not grow the data as Le32At does, so the field must already lie inside it.
Bytes Le16At(Bytes b, size_t at, uint16_t value) {
    SetLe16(b, at, value);
    return b;
}
// Meant for sizes below the present one; a larger size would add zero bytes instead of cutting.
Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

struct ImageCase {
    const char* label;
    const char* extension;
    Bytes bytes;
    const char* message;      // fatal report, "" for none
    // Compared just for cases without a message.
    int drawn;                // pixels changed on the page
    uint32_t topLeft = kAny;  // stored value at (0, 0) when drawn
};

// Test lists show the case by its label, not as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.label;
}

// BMP fields changed here: pixel offset at 10, header size at 14, width at 18, height at 22, bit
// count at 28, compression at 30, colour count at 46. Cutting at 62 keeps 54 header bytes and two
// 4-byte colours. Cutting at 1078 + 4 keeps one padded row, the bottom one as BMP stores it, so
// the top-left corner turns red. BmpHugeInTinyFile covers the whole page, 320 * 200 pixels;
// BmpWidthMax24Bit has 2 rows cut off at 320. In an icon the type is at 2, the entry count at 4
// and the first image offset at 18.
const ImageCase kImageCases[] = {
    {"BmpGood", ".bmp", Picture8(), "", 4, kGreen},
    {"BmpUpperCaseName", ".BMP", Picture8(), "", 4, kGreen},
    {"BmpEmpty", ".bmp", {}, "Unknown type.", 0},
    {"BmpWrongMagic", ".bmp", Le16At(Picture8(), 0, 0x424D), "Unknown type.", 0},
    {"BmpRle8", ".bmp", Le32At(Picture8(), 30, 1), "Unknown type.", 0},
    {"BmpBitfields", ".bmp", Le32At(Picture8(), 30, 3), "Unknown type.", 0},
    {"BmpTruncatedFileHeader", ".bmp", Cut(Picture8(), 10), "", 0},
    {"BmpTruncatedInPalette", ".bmp", Cut(Picture8(), 62), "", 4, kRed},
    {"BmpTruncatedPixels", ".bmp", Cut(Picture8(), 1078 + 4), "", 4, kRed},
    {"BmpZeroWidth", ".bmp", Le32At(Picture8(), 18, 0), "", 0},
    {"BmpNegativeWidth", ".bmp", Le32At(Picture8(), 18, 0xFFFFFFFE), "", 0},
    {"BmpZeroHeight", ".bmp", Le32At(Picture8(), 22, 0), "", 0},
    {"BmpTopDown", ".bmp", Le32At(Picture8(), 22, 0xFFFFFFFE), "", 0},
    {"BmpBitCount16", ".bmp", Le16At(Picture8(), 28, 16), "", 0},
    {"BmpBitCount32", ".bmp", Le16At(Picture8(), 28, 32), "", 0},
    {"BmpBitCount0", ".bmp", Le16At(Picture8(), 28, 0), "", 0},
    {"BmpOffsetPastEnd", ".bmp", Le32At(Picture8(), 10, 0xFFFFFFF0), "", 4, kRed},
    {"BmpOffsetZero", ".bmp", Le32At(Picture8(), 10, 0), "", 4},
    {"BmpHugeInTinyFile", ".bmp", Le32At(Le32At(Picture8(), 18, 3000000), 22, 2000000), "",
     320 * 200, kRed},
    {"BmpWidthMax24Bit", ".bmp", Le16At(Le32At(Picture8(), 18, 0x7FFFFFFF), 28, 24), "", 2 * 320},
    {"BmpColourCountBeyondDepth", ".bmp", Le32At(Picture8(), 46, 100000), "", 4, kGreen},
    // The palette follows the header the file claims; past the end it reads as black.
    {"BmpHeaderSizeHuge", ".bmp", Le32At(Picture8(), 14, 0xFFFFFFFF), "", 4, 0},
    {"IcoGood", ".ico", Icon8(), "", 2 * 4, kAny},
    {"CurGood", ".cur", MakeIcon({IconPicture(8)}, 2), "", 2 * 4, kAny},
    {"IcoEmpty", ".ico", {}, "Unknown type.", 0},
    {"IcoTypeZero", ".ico", Le16At(Icon8(), 2, 0), "Unknown type.", 0},
    {"IcoTypeThree", ".ico", Le16At(Icon8(), 2, 3), "Unknown type.", 0},
    {"IcoNoEntries", ".ico", Le16At(Icon8(), 4, 0), "", 0},
    {"IcoManyEntriesTinyFile", ".ico", Cut(Le16At(Icon8(), 4, 0xFFFF), 6), "", 0},
    {"IcoImageOffsetPastEnd", ".ico", Le32At(Icon8(), 18, 0x00FFFFFF), "", 0},
    {"IcoImageOffsetMax", ".ico", Le32At(Icon8(), 18, 0xFFFFFFFF), "", 0},
    {"IcoOnly24Bit", ".ico", MakeIcon({IconPicture(24)}), "", 0},
    {"BmpBytesUnderIcoName", ".ico", Picture8(), "Unknown type.", 0},
    {"IcoBytesUnderBmpName", ".bmp", Icon8(), "Unknown type.", 0},
    {"UnknownExtension", ".png", Picture8(), "", 0},
};

class PictureFile : public testing::TestWithParam<ImageCase> {
  protected:
    // The catch in the test depends on this; it is set once before the first picture case.
    static void SetUpTestSuite() { rel::ThrowOnFatal(); }
};

TEST_P(PictureFile, DrawsOrReportsAsExpected) {
    const ImageCase& c = GetParam();
    ScratchDir dir;
    // The extension matters as much as the bytes: good BMP data is refused under .ico and ignored
    // under .png.
    std::string name = dir.Write(std::string("picture") + c.extension, c.bytes);
    UseMode(320, 200, 16);
    // Every pixel starts at a value that differs from red, green and black, so a pixel drawn in
    // any of these can be told from one left alone.
    FillStored(kUntouched);

    std::string message;
    // Posted before the load because LoadImage does not return while it waits, and nothing else in
    // this test could press a key.
    PlatformPostKey(57, true);  // the key that ends the wait after "Unknown type."
    try {
        LoadImage(name, 0, 0);
    } catch (const rel::FatalReport& report) {
        message = report.what();
        // The exception leaves the load part way through, so the key handler is cleared here and
        // cannot stay on into the next case.
        PlatformSetKeyHandler(nullptr);
    }
    // Cases that do not wait leave the posted key unread; dropping it keeps it from answering a
    // wait in a later case.
    PlatformFlushTyped();
    EXPECT_EQ(message, c.message);

    int drawn = 0;
    // Goes over the whole page, not just the picture's place, so pixels drawn outside it also make
    // the count wrong.
    for (int16_t y = 0; y < 200; ++y) {
        for (int16_t x = 0; x < 320; ++x)
            drawn += StoredPixel(x, y) != kUntouched ? 1 : 0;
    }
    if (c.message[0] == 0) {
        EXPECT_EQ(drawn, c.drawn);
    }
    if (c.topLeft != kAny) {
        EXPECT_EQ(StoredPixel(0, 0), c.topLeft);
    }
}

INSTANTIATE_TEST_SUITE_P(BadFiles, PictureFile, testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// Closing the window (here: the script ending) while "Unknown type." waits for
// its key must still end with the report and the failure status, not as a
// clean exit with nothing said.
TEST(BadFilesOpen, UnknownTypeThenQuitStillFails) {
    rel::GameCopy copy;
    std::string b = rel::ReadBytes(copy / "graphics/graphics.bmp");
    // Swaps the two letters of the BMP mark, the same damage as in GraphicsWrongMagic.
    b.replace(0, 2, "MB");
    rel::WriteBytes(copy / "graphics/graphics.bmp", b);
    // This script has no tap, so it runs out while the message is still waiting for its key.
    rel::WriteBytes(copy / "script.txt", kPlayBriefly);
    const rel::RunResult run = rel::Run(rel::GameCommand("script.txt"), copy.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.Message(), "Unknown type.");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Scripts and options that cannot run: status 2 with the reason, before the
// game starts.

struct ScriptCase {
    const char* label;
    // Puts the bad script at the given path. The "Missing" case does nothing there, so it relies
    // on the game copy having no script.txt of its own.
    std::function<void(const fs::path& script)> make;
    const char* says;  // part of the report
};

// Must stay in the same namespace as ScriptCase, because that is where GoogleTest's call looks it
// up.
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.label;
}

const ScriptCase kScriptCases[] = {
    {"Folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
    {"Fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     "not a regular file"},
    {"Missing", [](const fs::path&) {}, "File not found"},
    // Waits that together pass the clock's range would wrap round.
    {"WaitsPastTheClock",
     [](const fs::path& p) {
         std::string text = "tap Enter\n";
         for (int i = 0; i < 1100000; i += 1000)
             text += "wait 4294967295\n";
         rel::WriteBytes(p, text);
     },
     "line 1075: the script's waits add up to more than 146 years"},
    {"TypeMegabytes",
     [](const fs::path& p) {
         rel::WriteBytes(p, "wait 10\ntype " + std::string(3 << 20, 'a') + "\n");
     },
     "larger than 1 MB"},
    {"TypeLongLine",
     [](const fs::path& p) {
         rel::WriteBytes(p, "wait 10\ntype " + std::string(5000, 'a') + "\n");
     },
     "line 2: type takes at most 256 characters"},
};

class BadScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(BadScript, StopsWithStatus2) {
    const ScriptCase& c = GetParam();
    rel::GameCopy copy;
    c.make(copy / "script.txt");
    const rel::RunResult run = rel::Run(rel::GameCommand("script.txt"), copy.Path(), 30);
    EXPECT_FALSE(run.timedOut);
    // Status 2 sets a bad script apart from the 1 and 255 that bad game files give.
    EXPECT_EQ(run.status, 2) << run.errors;
    // Looks for the text anywhere in the error output, so the wording around it is free to differ.
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(BadFiles, BadScript, testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A game folder that cannot be set up leaves nothing behind: no folder on
// the way to it is made.
TEST(BadFilesOpen, GameFolderThatCannotBeSetUpMakesNoFolders) {
    rel::GameCopy copy;
    rel::WriteBytes(copy / "script.txt", kPlayBriefly);
    // Three levels that do not exist yet, so a folder made at any step on the way would show.
    const fs::path wanted = copy / "new" / "deep" / "game";
    std::vector<std::string> command = rel::GameCommand("script.txt");
    command.push_back("--dir");
    command.push_back(wanted.string());
    const rel::RunResult run = rel::Run(command, copy.Path(), 30);
    // Stops here if the run succeeded, since the folder check has a meaning just for a set-up that
    // failed.
    ASSERT_NE(run.status, 0) << run.errors;
    // Checking the topmost level is enough: "deep" and "game" cannot exist without it.
    EXPECT_FALSE(fs::exists(copy / "new")) << run.errors;
}

}  // namespace
