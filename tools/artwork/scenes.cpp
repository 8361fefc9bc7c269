/*
 * Paints the background scene and the end-screen banners purely from arithmetic, with no picture
 * files. DrawBackground works from back to front: sky and hills in one pass, then the moon, then
 * stars, each later step overwriting or brightening what is there. Its colours mostly pass through
 * Shade, which dithers them to levels that survive 5-6-5 packing. DrawBanner measures its text
 * first, then paints the panel, the outline and the letters from a mask of set pixels.
 */
#include "tools/artwork/scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// 4 x 4 ordered dither, so that the gradients do not band once the game
// reduces them to 5-6-5 bits.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Adds a position-dependent offset smaller than one step, rounds down to a level and returns the
// middle of that level. With step 8, value 44 stays 44 at (0, 0), where the offset is 0.25, but
// becomes 52 at (0, 3), where it is 7.75.
uint8_t Dither(double value, int step, int x, int y) {
    const double offset = (kBayer[y & 3][x & 3] + 0.5) / 16.0 * step;
    const int level = int(std::floor((value + offset) / step));
    return uint8_t(std::clamp(level * step + step / 2, 0, 255));
}

// The steps match the 3, 2 and 3 low bits that Pack565 drops, so neighbouring levels stay distinct
// in the game.
Rgb Shade(double r, double g, double b, int x, int y) {
    return Rgb{Dither(r, 8, x, y), Dither(g, 4, x, y), Dither(b, 8, x, y)};
}

double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// A fixed little generator: the scene must come out the same on every run.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return state >> 8;
    }
    int Below(int n) { return int(Next() % uint32_t(n)); }
};

}  // namespace

Picture DrawBackground() {
    constexpr int kWidth = 320, kHeight = 200;
    Picture scene(kWidth, kHeight, Rgb{});
    // Both curves give the row of a ridge. Rows grow downwards, so a pixel at or below that row
    // belongs to the hill.
    auto farHill = [](int x) {
        return 126.0 + 12.0 * std::sin(x * 0.029 + 0.4) + 6.0 * std::sin(x * 0.081 + 1.3);
    };
    auto nearHill = [](int x) {
        return 152.0 + 9.0 * std::sin(x * 0.045 + 2.1) + 4.0 * std::sin(x * 0.13 + 0.2);
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double t = std::min(1.0, y / 160.0);
            double r = Mix(8, 44, t * t), g = Mix(10, 36, t * t), b = Mix(34, 82, t);
            // The near hill is tested first because it hides the far one; d darkens each hill with
            // depth below its ridge.
            if (y >= nearHill(x)) {
                const double d = std::min(1.0, (y - nearHill(x)) / 40.0);
                r = Mix(20, 10, d), g = Mix(40, 24, d), b = Mix(48, 30, d);
            } else if (y >= farHill(x)) {
                const double d = std::min(1.0, (y - farHill(x)) / 30.0);
                r = Mix(34, 26, d), g = Mix(34, 30, d), b = Mix(72, 58, d);
            }
            scene.At(x, y) = Shade(r, g, b, x, y);
        }
    }
    // A pale moon with a soft glow, away from the score panel at the top right.
    const double mx = 52, my = 38, radius = 11;
    // The box only limits the work; it must contain the whole glow, which reaches 20 pixels from
    // the centre.
    for (int y = 10; y < 70; ++y) {
        for (int x = 20; x < 90; ++x) {
            const double d = std::hypot(x - mx, y - my);
            Rgb& p = scene.At(x, y);
            if (d <= radius) {
                const bool crater =
                    std::hypot(x - 48, y - 35) < 2.5 || std::hypot(x - 56, y - 42) < 2.0;
                // Brighter towards the upper left, as if lit from there.
                const double v = crater ? 92 : 112 - 0.8 * (x - mx + y - my);
                p = Shade(v, v, v + 14, x, y);
            } else if (d <= radius + 9) {
                const double glow = (radius + 9 - d) / 9.0 * 10.0;
                // Brightens the sky already painted, by 10 at the moon's rim down to nothing 9
                // pixels further out.
                p = Shade(p.r + glow, p.g + glow, p.b + glow * 1.2, x, y);
            }
        }
    }
    // Faint stars in the upper sky, clear of the moon.
    Lcg random{20261220u};
    for (int n = 0; n < 90; ++n) {
        const int x = random.Below(kWidth), y = random.Below(118);
        // Drawn before the skip below, so a rejected star uses up three numbers like any other and
        // the stars after it keep their places.
        const int v = 70 + random.Below(60);
        if (std::hypot(x - mx, y - my) < radius + 10 || y >= farHill(x) - 3)
            continue;
        scene.At(x, y) = Rgb{uint8_t(v), uint8_t(v), uint8_t(std::min(255, v + 20))};
    }
    return scene;
}

// On failure error is set and banner is left as it was, since both checks come before the first
// assignment to it.
bool DrawBanner(const std::map<char, Glyph>& font, const std::string& text, int width, int height,
                Picture& banner, std::string& error) {
    constexpr int kScale = 2, kGap = 2, kGlyphRows = 9, kBaselineRows = 7;
    int textWidth = 0;
    for (char c : text) {
        const auto it = font.find(c);
        if (it == font.end()) {
            error = std::string("no glyph for '") + c + "'";
            return false;
        }
        textWidth += it->second.width * kScale + kGap;
    }
    // No gap follows the last letter.
    textWidth -= kGap;
    const int textHeight = kGlyphRows * kScale;
    // The 6 leaves at least 3 pixels on each side for the rim, its shade and the letters' outline.
    if (textWidth + 6 > width || textHeight + 6 > height) {
        error = "\"" + text + "\" does not fit its banner";
        return false;
    }

    banner = Picture(width, height, kKey);
    const Rgb rim{240, 200, 90}, rimShade{150, 105, 35}, panel{22, 26, 66};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rounded corners of radius 4: leave the key outside them.
            const int cx = std::clamp(x, 4, width - 5), cy = std::clamp(y, 4, height - 5);
            // Distance to the nearest point of a rectangle inset by 4 pixels, and zero inside it.
            // Pixel (1, 1) has d = 4.24 and stays key; (1, 2) has 3.61 and becomes rim.
            const double d = std::hypot(x - cx, y - cy);
            if (d > 4.2)
                continue;
            const bool edge = d > 3.2 || x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool inner =
                !edge && (d > 2.2 || x == 1 || y == 1 || x == width - 2 || y == height - 2);
            banner.At(x, y) = edge ? rim : inner ? rimShade : panel;
        }
    }

    // The letters: a vertical gold-to-orange gradient inside a dark outline.
    std::vector<bool> set(size_t(width) * height, false);
    int penX = (width - textWidth) / 2;
    // Centres only the rows above the baseline: height 30 gives (30 - 14) / 2 - 1 = 7, and
    // descenders hang below.
    const int top = (height - kBaselineRows * kScale) / 2 - 1;
    for (char c : text) {
        const Glyph& glyph = font.at(c);
        for (int gy = 0; gy < int(glyph.rows.size()); ++gy)
            for (int gx = 0; gx < glyph.width; ++gx)
                if (glyph.rows[gy][gx] == '#')
                    for (int sy = 0; sy < kScale; ++sy)
                        for (int sx = 0; sx < kScale; ++sx) {
                            // Each '#' of the glyph fills a 2 x 2 block of the mask.
                            const int x = penX + gx * kScale + sx, y = top + gy * kScale + sy;
                            if (banner.Inside(x, y))
                                set[size_t(y) * width + x] = true;
                        }
        penX += glyph.width * kScale + kGap;
    }
    const Rgb outline{18, 10, 12};
    // Skipping the border pixels keeps all eight neighbours inside the mask.
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            if (set[size_t(y) * width + x])
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || set[size_t(y + dy) * width + x + dx];
            if (near)
                banner.At(x, y) = outline;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (set[size_t(y) * width + x]) {
                // The gradient ends at the baseline and descenders keep its last colour. With top
                // = 7, row 14 has t = 0.5 and the colour (250, 180, 80).
                const double t = std::clamp(double(y - top) / (kBaselineRows * kScale), 0.0, 1.0);
                banner.At(x, y) = Rgb{uint8_t(Mix(255, 245, t)), uint8_t(Mix(240, 120, t)),
                                      uint8_t(Mix(130, 30, t))};
            }
    return true;
}
