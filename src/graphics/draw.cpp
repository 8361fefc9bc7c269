// Pixels, page clear, boxes and patterned lines, clipped to the clip rectangle.
#include "graphics/draw.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/framebuffer.h"

namespace {

bool InsideClip(int32_t x, int32_t y) {
    return x >= videoMode.clipLeft && x < videoMode.clipRight && y >= videoMode.clipTop &&
           y < videoMode.clipBottom;
}

// One already packed pixel at a point known to be inside the clip rectangle.
void StoreAt(const gfx::Page& page, int32_t x, int32_t y, uint32_t packed) {
    const int64_t offset = gfx::PixelOffset(page, x, y);
    if (gfx::PixelsInMemory(page, offset, 1) != 1)
        return;
    gfx::StorePixel(page.memory + offset, packed, page.bytesPerPixel);
    gfx::TouchByte(offset + page.bytesPerPixel - 1);
}

void PlotClipped(const gfx::Page& page, int32_t x, int32_t y, uint32_t packed) {
    if (InsideClip(x, y))
        StoreAt(page, x, y, packed);
}

// Pixels x1..x2 of line y, both already inside the clip rectangle.
void FillSpan(const gfx::Page& page, int32_t y, int32_t x1, int32_t x2, const gfx::PixelRun& run) {
    const int64_t offset = gfx::PixelOffset(page, x1, y);
    const int64_t count = gfx::PixelsInMemory(page, offset, x2 - x1 + 1);
    if (count <= 0)
        return;
    gfx::FillRun(page.memory + offset, run, count * page.bytesPerPixel);
    gfx::TouchByte(offset + count * page.bytesPerPixel - 1);
}

// Lines up to this long (the playfield's boxes) are copied without a call
// of the library, whose choice of method costs more than the copy there.
constexpr int64_t kShortLine = 640;

// Pixels x1..x2 of lines top..bottom, all inside the clip rectangle: the
// first line is filled, the others are copies of it.
void FillRows(const gfx::Page& page, int32_t top, int32_t bottom, int32_t x1, int32_t x2,
              const gfx::PixelRun& run) {
    const int64_t first = gfx::PixelOffset(page, x1, top);
    const int64_t pixels = gfx::PixelsInMemory(page, first, x2 - x1 + 1);
    if (pixels <= 0)
        return;  // later lines lie further on in memory still
    const int64_t rowBytes = pixels * page.bytesPerPixel;
    gfx::FillRun(page.memory + first, run, rowBytes);
    // Lines closer together than a row (a mode record that does not add up)
    // overlap, and are filled one by one instead.
    const bool copies = page.bytesPerLine >= rowBytes;
    int64_t lastByte = first + rowBytes - 1;
    for (int32_t y = top + 1; y <= bottom; ++y) {
        const int64_t offset = gfx::PixelOffset(page, x1, y);
        const int64_t count = gfx::PixelsInMemory(page, offset, pixels);
        if (count <= 0)
            break;
        if (copies && count * page.bytesPerPixel <= kShortLine) {
            gfx::CopyLine(page.memory + offset, page.memory + first, count * page.bytesPerPixel);
        } else if (copies) {
            std::memcpy(page.memory + offset, page.memory + first,
                        static_cast<size_t>(count * page.bytesPerPixel));
        } else {
            gfx::FillRun(page.memory + offset, run, count * page.bytesPerPixel);
        }
        lastByte = offset + count * page.bytesPerPixel - 1;
    }
    gfx::TouchByte(lastByte);
}

// Pixels top..bottom of column x, all inside the clip rectangle, one store a
// line (outlines and upright lines, which plotting point by point made a
// seventh of a frame). Stores go top down, so the last touched is the
// bottom one; a column not wholly in video memory goes point by point.
template <int kBytes>
void StoreColumn(uint8_t* p, uint32_t packed, int64_t lines, int64_t pitch) {
    for (int64_t i = 0; i < lines; ++i, p += pitch)
        std::memcpy(p, &packed, kBytes);  // least significant byte first, as stored
}

void FillColumn(const gfx::Page& page, int32_t x, int32_t top, int32_t bottom, uint32_t packed) {
    if (top > bottom)
        return;
    const int64_t first = gfx::PixelOffset(page, x, top);
    const int64_t last = gfx::PixelOffset(page, x, bottom);
    if (gfx::PixelsInMemory(page, first, 1) != 1 || gfx::PixelsInMemory(page, last, 1) != 1 ||
        page.bytesPerLine < 0 || std::endian::native != std::endian::little) {
        for (int32_t y = top; y <= bottom; ++y)
            StoreAt(page, x, y, packed);
        return;
    }
    uint8_t* p = page.memory + first;
    const int64_t lines = static_cast<int64_t>(bottom) - top + 1;
    switch (page.bytesPerPixel) {
        case 1:
            StoreColumn<1>(p, packed, lines, page.bytesPerLine);
            break;
        case 2:
            StoreColumn<2>(p, packed, lines, page.bytesPerLine);
            break;
        case 3:
            StoreColumn<3>(p, packed, lines, page.bytesPerLine);
            break;
        default:
            StoreColumn<4>(p, packed, lines, page.bytesPerLine);
            break;
    }
    gfx::TouchByte(last + page.bytesPerPixel - 1);
}

// The span x1..x2 (in either order) cut to the clip rectangle; false when
// nothing of it is left.
bool ClipSpan(int32_t& x1, int32_t& x2) {
    if (x1 > x2)
        std::swap(x1, x2);
    if (x2 >= videoMode.clipRight)
        x2 = videoMode.clipRight - 1;
    if (x1 < videoMode.clipLeft)
        x1 = videoMode.clipLeft;
    return x1 <= x2;
}

void RowSpan(const gfx::Page& page, int32_t y, int32_t x1, int32_t x2, const gfx::PixelRun& run) {
    if (y < videoMode.clipTop || y >= videoMode.clipBottom)
        return;
    if (!ClipSpan(x1, x2))
        return;
    FillSpan(page, y, x1, x2, run);
}

uint32_t Packed(ColourValue colour) {
    return static_cast<uint32_t>(PackColour(colour));
}

}  // namespace

void PutPixel(int16_t x, int16_t y, ColourValue colour) {
    PlotClipped(gfx::ActivePage(), x, y, Packed(colour));
}

ColourValue GetPixel(int16_t x, int16_t y) {
    if (!InsideClip(x, y))
        return -1;
    const gfx::Page page = gfx::ActivePage();
    const int64_t offset = gfx::PixelOffset(page, x, y);
    if (gfx::PixelsInMemory(page, offset, 1) != 1)
        return -1;
    const uint32_t stored = gfx::LoadPixel(page.memory + offset, page.bytesPerPixel);
    gfx::TouchByte(offset + page.bytesPerPixel - 1);
    // The 32-bit format hands back the whole stored value, top byte included.
    if (videoMode.bitsPerPixel == 32)
        return static_cast<ColourValue>(stored);
    return UnpackPixel(static_cast<int32_t>(stored));
}

void ClearPage(ColourValue colour) {
    const gfx::Page page = gfx::ActivePage();
    const gfx::PixelRun run = gfx::MakeRun(Packed(colour), page.bytesPerPixel);
    const int32_t x1 = videoMode.clipLeft, x2 = videoMode.clipRight - 1;
    const int32_t top = videoMode.clipTop, bottom = videoMode.clipBottom;
    if (x1 > x2 || top >= bottom)
        return;
    // Lines without padding between them make the page one block.
    const int64_t rowBytes = static_cast<int64_t>(x2 - x1 + 1) * page.bytesPerPixel;
    if (x1 == 0 && rowBytes == page.bytesPerLine) {
        const int64_t offset = gfx::PixelOffset(page, 0, top);
        const int64_t pixels = static_cast<int64_t>(bottom - top) * (x2 + 1);
        if (gfx::PixelsInMemory(page, offset, pixels) == pixels) {
            gfx::FillRun(page.memory + offset, run, pixels * page.bytesPerPixel);
            gfx::TouchByte(offset + pixels * page.bytesPerPixel - 1);
            return;
        }
    }
    FillRows(page, top, bottom - 1, x1, x2, run);
}

void DrawRowSpan(int16_t y, int16_t x1, int16_t x2, ColourValue colour) {
    const gfx::Page page = gfx::ActivePage();
    RowSpan(page, y, x1, x2, gfx::MakeRun(Packed(colour), page.bytesPerPixel));
}

void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour) {
    int32_t left = x1, right = x2, top = y1, bottom = y2;
    if (top > bottom)
        std::swap(top, bottom);
    // Rows outside the clip rectangle would draw nothing; skip them unvisited.
    if (top < videoMode.clipTop)
        top = videoMode.clipTop;
    if (bottom >= videoMode.clipBottom)
        bottom = videoMode.clipBottom - 1;
    if (top > bottom || !ClipSpan(left, right))
        return;
    const gfx::Page page = gfx::ActivePage();
    const gfx::PixelRun run = gfx::MakeRun(Packed(colour), page.bytesPerPixel);
    FillRows(page, top, bottom, left, right, run);
}

void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour) {
    int32_t left = x1, right = x2, top = y1, bottom = y2;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const gfx::Page page = gfx::ActivePage();
    const uint32_t packed = Packed(colour);
    const gfx::PixelRun run = gfx::MakeRun(packed, page.bytesPerPixel);
    RowSpan(page, top, left, right, run);
    // The sides between the top and bottom lines; only their visible part is visited.
    int32_t from = top + 1, to = bottom - 1;
    if (from < videoMode.clipTop)
        from = videoMode.clipTop;
    if (to >= videoMode.clipBottom)
        to = videoMode.clipBottom - 1;
    // Each side as a column: the same points as plotting them line by line,
    // left then right, and the window ends on the same last one.
    const auto inside = [](int32_t x) {
        return x >= videoMode.clipLeft && x < videoMode.clipRight;
    };
    if (inside(left))
        FillColumn(page, left, from, to, packed);
    if (right != left && inside(right))
        FillColumn(page, right, from, to, packed);
    if (bottom != top)
        RowSpan(page, bottom, left, right, run);
}

namespace {

// A solid level or upright line as a span or a column, the same points as
// stepping along it; false for any other line. The window ends on the last
// point drawn in the line's own direction.
bool SolidStraightLine(const gfx::Page& page, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       uint32_t packed) {
    if (y1 == y2) {
        if (y1 < videoMode.clipTop || y1 >= videoMode.clipBottom)
            return true;
        int32_t left = x1, right = x2;
        if (!ClipSpan(left, right))
            return true;
        const int64_t first = gfx::PixelOffset(page, left, y1);
        const int64_t count = right - left + 1;
        if (gfx::PixelsInMemory(page, first, count) != count)
            return false;
        FillSpan(page, y1, left, right, gfx::MakeRun(packed, page.bytesPerPixel));
        if (x1 > x2)
            gfx::TouchByte(first + page.bytesPerPixel - 1);
        return true;
    }
    if (x1 != x2)
        return false;
    if (x1 < videoMode.clipLeft || x1 >= videoMode.clipRight)
        return true;
    int32_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    top = std::max(top, static_cast<int32_t>(videoMode.clipTop));
    bottom = std::min(bottom, static_cast<int32_t>(videoMode.clipBottom) - 1);
    if (top > bottom)
        return true;
    FillColumn(page, x1, top, bottom, packed);
    if (y1 > y2)
        gfx::TouchByte(gfx::PixelOffset(page, x1, top) + page.bytesPerPixel - 1);
    return true;
}

}  // namespace

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour, int16_t style) {
    const gfx::Page page = gfx::ActivePage();
    const uint32_t packed = Packed(colour);
    if (style == -1 && SolidStraightLine(page, x1, y1, x2, y2, packed))
        return;
    // Worked in 32 bits: identical to 16-bit arithmetic for every line that
    // fits it, and a line longer than 16,383 pixels still ends at (x2, y2)
    // instead of wrapping round.
    const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int32_t stepX = x1 > x2 ? -1 : 1, stepY = y1 > y2 ? -1 : 1;
    const bool yMajor = dy >= dx;
    const int32_t major = yMajor ? dy : dx, minor = yMajor ? dx : dy;
    int32_t error = 2 * minor - major;
    int32_t x = x1, y = y1;
    uint16_t pattern = static_cast<uint16_t>(style);
    for (int32_t i = 0; i <= major; ++i) {
        const bool draw = (pattern & 0x8000) != 0;
        pattern = static_cast<uint16_t>((pattern << 1) | (pattern >> 15));
        if (draw)
            PlotClipped(page, x, y, packed);
        if (error < 0) {
            error += 2 * minor;
            if (yMajor) {
                y += stepY;
            } else {
                x += stepX;
            }
        } else {
            error += 2 * (minor - major);
            x += stepX;
            y += stepY;
        }
    }
}
