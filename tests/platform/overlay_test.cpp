// Text over the presented picture: where it goes, what it leaves alone, and
// that nothing is drawn outside the picture.
#include "port/overlay/overlay.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Every printable glyph a solid block, so ink is easy to find.
std::array<uint8_t, 256 * 8> BlockFont() {
    std::array<uint8_t, 256 * 8> font{};
    for (int c = 33; c < 127; ++c)
        for (int r = 0; r < 8; ++r)
            font[c * 8 + r] = 0xFF;
    return font;
}

const auto kFont = BlockFont();
constexpr uint32_t kPicture = 0xFF8040C0u;

struct Box {
    int left, top, right, bottom;  // inclusive, of the pixels that changed
    int changed;
};

Box Changed(const std::vector<uint32_t>& p, int width) {
    Box b{1 << 30, 1 << 30, -1, -1, 0};
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == kPicture)
            continue;
        const int x = static_cast<int>(i) % width;
        const int y = static_cast<int>(i) / width;
        b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y),
             b.changed + 1};
    }
    return b;
}

TEST(Overlay, EachPieceInItsPlace) {
    struct Case {
        OverlayState state;
        Box expected;  // changed is unused
    };
    OverlayState paused;
    paused.paused = true;
    OverlayState hint;
    hint.waitHint = true;
    OverlayState jump;
    jump.howToPlay = true;
    OverlayState message;
    message.message = "saved";
    message.messageUntil = 100;
    OverlayState daily;
    daily.daily = "Daily challenge 2027-01-01";
    OverlayState dailyAndHint = hint;
    dailyAndHint.daily = daily.daily;
    OverlayState marker;
    marker.marker = "Replay";
    OverlayState markerRight = marker;
    markerRight.markerRight = true;
    const Case cases[] = {
        // "Paused" twice the size, in the middle of 320 x 240.
        {paused, {112 - 2, 112 - 2, 208 + 1, 128 + 1, 0}},
        // The hint, bottom right.
        {hint, {320 - 136 - 4 - 2, 228 - 2, 320 - 4 + 1, 236 + 1, 0}},
        // How to jump, centred on the line above the hint.
        {jump, {28 - 2, 216 - 2, 28 + 264 + 1, 224 + 1, 0}},
        // The message, bottom left, under the play area.
        {message, {2, 226, 44 + 1, 236 + 1, 0}},
        // The daily game's day on the same line, which it gives the hint.
        {daily, {2, 226, 4 + 208 + 1, 236 + 1, 0}},
        {dailyAndHint, {320 - 136 - 4 - 2, 228 - 2, 320 - 4 + 1, 236 + 1, 0}},
        // A replay's marker: top left in play, top right elsewhere, clear of
        // the titles ("New High Score!") that start at the left.
        {marker, {2, 2, 4 + 48 + 1, 12 + 1, 0}},
        {markerRight, {320 - 48 - 4 - 2, 2, 320 - 4 + 1, 12 + 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> p(320 * 240, kPicture);
        EXPECT_TRUE(DrawOverlay(p.data(), 320, 240, c.state, 50, kFont.data()));
        const Box b = Changed(p, 320);
        EXPECT_EQ(b.left, c.expected.left);
        EXPECT_EQ(b.top, c.expected.top);
        EXPECT_EQ(b.right, c.expected.right);
        EXPECT_EQ(b.bottom, c.expected.bottom);
    }
}

// The title menu's keys stay on one line of the picture's 40 columns, with
// the roomiest separator that fits; longer key names break between entries.
TEST(Overlay, TheMenuKeysFitOneLine) {
    const std::vector<std::string> usual = {"Up jump", "Enter choose", "O options", "Esc quit"};
    const std::vector<std::string> longer = {"PageDown jump", "Enter choose", "O options",
                                             "Delete quit"};
    struct Case {
        std::vector<std::string> entries;
        size_t columns;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {usual, 39, {"Up jump|Enter choose|O options|Esc quit"}},
        {usual, 45, {"Up jump | Enter choose | O options | Esc quit"}},
        {longer, 39, {"PageDown jump | Enter choose", "O options | Delete quit"}},
        {{}, 39, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeysLines(c.entries, c.columns), c.lines);

    // Centred on the bottom line, the first start's hint on the line above;
    // a message takes the bottom line while it shows.
    OverlayState menu;
    menu.menuKeys = usual;
    std::vector<uint32_t> p(320 * 240, kPicture);
    EXPECT_TRUE(DrawOverlay(p.data(), 320, 240, menu, 50, kFont.data()));
    Box b = Changed(p, 320);
    EXPECT_EQ(b.left, 4 - 2);
    EXPECT_EQ(b.right, 4 + 39 * 8 + 1);
    EXPECT_EQ(b.top, 228 - 2);
    EXPECT_EQ(b.bottom, 236 + 1);
    menu.menuHint = "New here? O opens the options";
    p.assign(320 * 240, kPicture);
    DrawOverlay(p.data(), 320, 240, menu, 50, kFont.data());
    b = Changed(p, 320);
    EXPECT_EQ(b.top, 216 - 2);
    EXPECT_EQ(b.bottom, 236 + 1);
    menu.message = "saved";
    menu.messageUntil = 100;
    p.assign(320 * 240, kPicture);
    DrawOverlay(p.data(), 320, 240, menu, 50, kFont.data());
    b = Changed(p, 320);
    EXPECT_EQ(b.right, 44 + 1) << "only the message";
}

// A row of the port's own screen too long for the picture is shortened in
// its middle: its end stays inside the picture rather than cut at the edge.
TEST(Overlay, APanelRowFitsThePicture) {
    OverlayState state;
    state.panel = {std::string(60, 'x')};
    std::vector<uint32_t> p(320 * 240, kPicture);
    DrawOverlay(p.data(), 320, 240, state, 0, kFont.data());
    const auto inkAt = [&p](int x) { return p[8 * 320 + x] == 0xFFFFFFFFu; };
    EXPECT_TRUE(inkAt(4 + 2 * 8));
    EXPECT_TRUE(inkAt(4 + 39 * 8 - 1)) << "the row's last glyph";
    EXPECT_FALSE(inkAt(4 + 39 * 8)) << "and nothing after it";
}

TEST(Overlay, NothingWhenNothingIsDue) {
    OverlayState expired;
    expired.message = "saved";
    expired.messageUntil = 100;
    OverlayState paused;
    paused.paused = true;
    struct Case {
        OverlayState state;
        uint64_t now;
        const uint8_t* font;
    };
    for (const Case& c : {Case{OverlayState{}, 0, kFont.data()}, Case{expired, 100, kFont.data()},
                          Case{paused, 0, nullptr}}) {
        std::vector<uint32_t> p(320 * 240, kPicture);
        EXPECT_FALSE(DrawOverlay(p.data(), 320, 240, c.state, c.now, c.font));
        EXPECT_EQ(Changed(p, 320).changed, 0);
    }
}

TEST(Overlay, ClippedToThePicture) {
    // Past every edge, and a long message in a narrow picture: drawing stays
    // inside (the sanitizers see any stray write).
    std::vector<uint32_t> p(40 * 10, kPicture);
    for (int x : {-50, -3, 35, 39, 100}) {
        for (int y : {-20, -1, 5, 9, 30})
            DrawOverlayText(p.data(), 40, 10, x, y, "Paused", 2, kFont.data());
    }
    OverlayState all;
    all.paused = all.waitHint = true;
    all.message = std::string(500, 'x');
    all.messageUntil = 1;
    DrawOverlay(p.data(), 40, 10, all, 0, kFont.data());
    EXPECT_GT(Changed(p, 40).changed, 0);
}

// The longest path a folder can have: the message stays in the band under
// the play area (clear of the score panel), in whole lines that fit, with
// the start of the folder and the whole file name readable.
TEST(Overlay, ALongMessageFitsUnderThePlayArea) {
    const std::string folder = "/home/player" + std::string(4000, 'd') + "/screenshots/";
    const std::string name = "plimbo-20260102-030405.png";
    OverlayState s;
    s.message = "Screenshot " + name + "\nin " + folder;
    s.messageUntil = 1;
    s.waitHint = true;  // gives way to the message
    std::vector<uint32_t> p(320 * 240, kPicture);
    DrawOverlay(p.data(), 320, 240, s, 0, kFont.data());
    const Box b = Changed(p, 320);
    EXPECT_GE(b.top, 210);
    EXPECT_LE(b.right, 4 + 39 * 8 + 1);
    EXPECT_GE(b.left, 2);

    const std::vector<std::string> lines = FitLines(s.message, 39, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Screenshot " + name);
    EXPECT_EQ(lines[1].rfind("in /home/player", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 12), "screenshots/") << lines[1];
    EXPECT_NE(lines[1].find("..."), std::string::npos);
}

TEST(Overlay, MessagesBreakBetweenWordsAndFolders) {
    struct Case {
        const char* text;
        size_t columns, maxLines;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Sound off", 39, 2, {"Sound off"}},
        {"plimbo.ini line 5: volume 150 is not 0-100; using 70",
         39,
         2,
         {"plimbo.ini line 5: volume 150 is not", "0-100; using 70"}},
        {"/a/bb/ccc/dddd", 6, 3, {"/a/bb/", "ccc/", "dddd"}},
        {"abcdefghijklmnop", 5, 2, {"abc..", ".mnop"}},
        {"one\ntwo\nthree", 10, 2, {"one", "two ..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> lines = FitLines(c.text, c.columns, c.maxLines);
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), c.columns);
    }
}

}  // namespace
