#include "game/playfield.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "game/artwork.h"
#include "game/state.h"
#include "graphics/band.h"
#include "graphics/draw.h"
#include "graphics/rows.h"
#include "graphics/sprite.h"
#include "graphics/text.h"
#include "graphics/video.h"
#include "images/import.h"
#include "machine/files.h"
#include "machine/platform.h"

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
// take the block copy. Worked out again whenever the key, the format or the
// bank is not the one last looked at (a compare of the bank costs far less
// than looking for the key in every pixel of every frame).
std::array<bool, 32> opaqueSprites{};
// Every sprite of the bank 10 x 10, as the tiles of a map row are: then no
// tile reaches past the lines of its own row.
bool tileSizedBank = false;
// Advanced whenever the bank is found changed (or the key or the format).
uint64_t bankGeneration = 0;

void FindOpaqueSprites() {
    static std::array<SpriteBuffer, 32> scannedBank{};
    static int32_t scannedKey = -2;
    static int16_t scannedFormat = -1;
    const int32_t key = videoMode.transparentKey;
    if (key == scannedKey && GetPixelFormat() == scannedFormat && spriteBank == scannedBank)
        return;
    scannedKey = key;
    scannedFormat = GetPixelFormat();
    scannedBank = spriteBank;
    ++bankGeneration;
    tileSizedBank = true;
    for (size_t k = 0; k < spriteBank.size(); ++k) {
        const SpriteBuffer& sprite = spriteBank[k];
        tileSizedBank = tileSizedBank && sprite[0] == 9 && sprite[1] == 9;
        bool opaque = key >= 0 && GetPixelFormat() == kFormat16 && sprite[0] == 9 && sprite[1] == 9;
        for (size_t n = 2; opaque && n < 102; ++n)
            opaque = sprite[n] != key;
        opaqueSprites[k] = opaque;
    }
}

// What of an owed frame is being drawn (see DrawPlayfieldWhenSeen).
enum class Owed { None, Whole, OverBackground };
Owed drawingOwed = Owed::None;

// Whether what lies between these corners can reach into the clip rectangle
// of a frame drawn only around its background (anything reaches a frame
// drawn whole): what cannot would be clipped away whole.
bool Reaches(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (drawingOwed != Owed::OverBackground)
        return true;
    const VideoModeState& v = videoMode;
    return std::max(x1, x2) >= v.clipLeft && std::min(x1, x2) < v.clipRight &&
           std::max(y1, y2) >= v.clipTop && std::min(y1, y2) < v.clipBottom;
}

// Where a panel being kept (see KeptPanel) has drawn: the corners of
// everything it drew, inclusive and before clipping, and whether every part
// was drawn in a colour that is put (none left out as "no colour").
struct Extent {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    bool putsColours = true;
    void Add(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        left = std::min({left, x1, x2});
        right = std::max({right, x1, x2});
        top = std::min({top, y1, y2});
        bottom = std::max({bottom, y1, y2});
    }
};
Extent* drawnExtent = nullptr;

// Whether a colour is put as itself rather than left out, as the text and
// fill code decide it.
bool PutsColour(ColourValue colour) {
    const bool packs = videoMode.bitsPerPixel == 15 || videoMode.bitsPerPixel == 16;
    return colour >= 0 && (!packs || PackColour(colour) >= 0);
}

void Note(int64_t x1, int64_t y1, int64_t x2, int64_t y2, ColourValue colour) {
    if (drawnExtent == nullptr)
        return;
    drawnExtent->Add(x1, y1, x2, y2);
    drawnExtent->putsColours = drawnExtent->putsColours && PutsColour(colour);
}

void Sprite(int32_t x, int32_t y, int index) {
    const SpriteBuffer& sprite = spriteBank[static_cast<size_t>(index)];
    const int16_t left = Wrap16(x), top = Wrap16(y);
    Note(left, top, left + int64_t(sprite[0]), top + int64_t(sprite[1]), 0);
    if (!Reaches(left, top, left + int64_t(sprite[0]), top + int64_t(sprite[1])))
        return;
    if (opaqueSprites[static_cast<size_t>(index)]) {
        PutSpriteOpaqueFromArray(Wrap16(x), Wrap16(y), sprite);
    } else {
        PutSpriteFromArray(Wrap16(x), Wrap16(y), sprite);
    }
}

void Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourValue colour) {
    Note(Wrap16(x1), Wrap16(y1), Wrap16(x2), Wrap16(y2), colour);
    if (Reaches(Wrap16(x1), Wrap16(y1), Wrap16(x2), Wrap16(y2)))
        FillBox(Wrap16(x1), Wrap16(y1), Wrap16(x2), Wrap16(y2), colour);
}

void Outline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour) {
    Note(x1, y1, x2, y2, colour);
    if (Reaches(x1, y1, x2, y2))
        DrawBox(x1, y1, x2, y2, colour);
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColourValue colour) {
    Note(x1, y1, x2, y2, colour);
    if (Reaches(x1, y1, x2, y2))
        DrawLine(x1, y1, x2, y2, colour, -1);
}

// A text's cells from left to last (the last cell's left column): whole
// cells where the paper is put, else only the rows that hold ink.
void NoteText(int64_t left, int64_t top, int64_t last, const std::string& text,
              ColourValue background) {
    const int32_t height = videoMode.glyphHeight;
    const uint8_t* font = videoMode.font;
    if (font == nullptr || height <= 0) {
        // Draws nothing: cells that cover a panel would leave what was under them.
        drawnExtent->putsColours = false;
        return;
    }
    const ColourValue ink = colourTable[2];
    if (PutsColour(background)) {
        Note(std::min(left, last), top, std::max(left, last) + 7, top + height - 1,
             PutsColour(ink) ? background : -1);
        return;
    }
    int32_t first = height, end = -1;
    for (const char c : text) {
        if (c == '\0')
            break;  // the text ends there
        const uint8_t* glyph = font + static_cast<size_t>(static_cast<uint8_t>(c)) * size_t(height);
        for (int32_t r = 0; r < height; ++r) {
            if (glyph[r] != 0) {
                first = std::min(first, r);
                end = std::max(end, r);
            }
        }
    }
    if (end >= 0)
        Note(std::min(left, last), top + first, std::max(left, last) + 7, top + end, ink);
}

// Each character is a cell 8 pixels wide, one glyph width after the last.
void Text(int32_t x, int32_t y, const std::string& text, ColourValue background) {
    const int16_t left = Wrap16(x), top = Wrap16(y);
    const int64_t last = left + int64_t(videoMode.glyphWidth) * int64_t(text.size() - 1);
    if (drawnExtent != nullptr && !text.empty())
        NoteText(left, top, last, text, background);
    if (text.empty() ||
        !Reaches(std::min<int64_t>(left, last), top, std::max<int64_t>(left, last) + 7,
                 top + int64_t(videoMode.glyphHeight) - 1))
        return;
    PrintGameText(left, top, text, background);
}

// Characters of n written with a sign position: a blank or "-", then digits.
int32_t SignedLength(int32_t n) {
    const size_t digits = std::to_string(n).size();
    return static_cast<int32_t>(n < 0 ? digits : digits + 1);
}

// The background picture, decoded once and replayed row by row. The rows are
// in the page's stored form and go through PutRow, which applies the
// transparent key just as loading the file does, so the frame is the same as
// reading the file every time. The file is looked at about once a second of
// the platform's clock, not on every frame (a stat per frame was a tenth of
// the frame's time), and read again when it is no longer the one decoded; a
// change of mode is noticed at once. An owed frame's background was looked
// at when the frame was owed, not when it is drawn.

class BackgroundCache {
  public:
    // A rectangle of the page, right and bottom exclusive.
    struct Area {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Area&) const = default;
    };

    // Whether Draw would replay the rows, looking at the file when it would,
    // as one opaque block: then it writes every pixel of `covered` inside the
    // clip rectangle, whatever was there before. A file no longer the one
    // decoded is left for Draw to read again.
    bool Covers(Area& covered) {
        if (!valid_ || !SameMode(identity_))
            return false;
        const uint64_t clock = PlatformNanos();
        if (clock - checkedAt_ >= kCheckEvery) {
            FileStamp info;
            if (!StampOf(kPath, info) || !(IdentityOf(info) == identity_)) {
                valid_ = false;
                return false;
            }
            checkedAt_ = clock;
        }
        if (!replayable_ || !block_ || rows_.empty())
            return false;
        const int32_t key = videoMode.transparentKey;
        if (key == scannedKey_ ? holdsKey_ : key >= 0 && HoldsPixel(key))
            return false;
        const Row& top = rows_.front();
        covered = Area{std::min(top.x1, top.x2), top.y, std::max(top.x1, top.x2) + 1,
                       top.y + static_cast<int32_t>(rows_.size())};
        return true;
    }

    // The picture as one block of rows, top down, that the caller puts
    // (under the map's tiles, line by line).
    struct Block {
        int16_t y, x1, x2, count;
        const uint8_t* pixels;
        size_t size;
    };

    // Draws the picture, or hands it back as a block when it can be put as
    // one (nullptr when it has been drawn already).
    const Block* Draw() {
        if (drawingOwed != Owed::None)
            return drawingOwed == Owed::Whole ? Show() : nullptr;
        const uint64_t clock = PlatformNanos();
        if (valid_ && clock - checkedAt_ < kCheckEvery && SameMode(identity_))
            return Show();
        checkedAt_ = clock;
        FileStamp info;
        if (!StampOf(kPath, info)) {
            // Let the loader take its own path for a missing file.
            valid_ = false;
            Load();
            return nullptr;
        }
        const Identity now = IdentityOf(info);
        if (valid_ && now == identity_)
            return Show();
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
            return nullptr;
        }
        std::string name = kPath;
        replayable_ = LoadImageRows(
            name, 0, 0,
            [this](int16_t y, int16_t x1, int16_t x2, const uint8_t* data, size_t size) {
                rows_.push_back(Row{y, x1, x2, pixels_.size(), size});
                pixels_.Append(data, size);
            });
        // Otherwise the loader has drawn the picture its own way already.
        if (!replayable_)
            return nullptr;
        MakeBlock();
        return Replay();
    }

    void Forget() { valid_ = false; }

  private:
    static constexpr const char* kPath = "./graphics/bground2.bmp";
    static constexpr uint64_t kCheckEvery = 1000000000;  // ns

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
    // Bytes starting on a 64-byte line as video memory's do, so that the
    // block's lines and the page's go by the same aligned copies. A row is
    // put on the end with one copy: a vector with an allocator of its own
    // would copy it a byte at a time.
    class Pixels {
      public:
        size_t size() const { return size_; }
        const uint8_t* data() const { return bytes_.get(); }
        uint8_t operator[](size_t at) const { return bytes_[at]; }
        void clear() { size_ = 0; }
        void reserve(size_t n) {
            if (n <= capacity_)
                return;
            Bytes grown(static_cast<uint8_t*>(::operator new(n, kAlignment)));
            if (size_ != 0)
                std::memcpy(grown.get(), bytes_.get(), size_);
            bytes_ = std::move(grown);
            capacity_ = n;
        }
        void Append(const uint8_t* from, size_t n) {
            if (n == 0)
                return;
            if (size_ + n > capacity_)
                reserve(std::max(size_ + n, 2 * capacity_));
            std::memcpy(bytes_.get() + size_, from, n);
            size_ += n;
        }

      private:
        static constexpr std::align_val_t kAlignment{64};
        struct Free {
            void operator()(uint8_t* p) const { ::operator delete(p, kAlignment); }
        };
        using Bytes = std::unique_ptr<uint8_t[], Free>;
        Bytes bytes_;
        size_t size_ = 0, capacity_ = 0;
    };

    static bool SameMode(const Identity& id) {
        return id.pixelFormat == GetPixelFormat() && id.bitsPerPixel == videoMode.bitsPerPixel &&
               id.screenHeight == GetScreenHeight();
    }

    static Identity IdentityOf(const FileStamp& info) {
        Identity id;
        id.file = info;
        id.pixelFormat = GetPixelFormat();
        id.bitsPerPixel = videoMode.bitsPerPixel;
        id.screenHeight = GetScreenHeight();
        return id;
    }

    const Block* Show() {
        if (replayable_)
            return Replay();
        Load();
        return nullptr;
    }

    static void Load() {
        std::string name = kPath;
        LoadImage(name, 0, 0);
    }

    // Rows of one width on lines next to each other (every picture the
    // loader reads whole) are kept top down as one block, which the opaque
    // replay puts with one call instead of one per row.
    void MakeBlock() {
        block_ = false;
        if (rows_.empty())
            return;
        std::vector<Row> sorted = rows_;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Row& a, const Row& b) { return a.y < b.y; });
        const Row& first = sorted.front();
        const size_t rowBytes = static_cast<size_t>(std::abs(first.x2 - first.x1) + 1) *
                                static_cast<size_t>(videoMode.bytesPerPixel);
        for (size_t k = 0; k < sorted.size(); ++k) {
            const Row& row = sorted[k];
            if (row.y != first.y + static_cast<int32_t>(k) || row.x1 != first.x1 ||
                row.x2 != first.x2 || row.size != rowBytes)
                return;
        }
        Pixels pixels;
        pixels.reserve(pixels_.size());
        for (Row& row : sorted) {
            const size_t offset = pixels.size();
            pixels.Append(pixels_.data() + row.offset, row.size);
            row.offset = offset;
        }
        rows_ = std::move(sorted);
        pixels_ = std::move(pixels);
        block_ = rows_.size() <= INT16_MAX;
        blockView_ = Block{rows_.front().y,  rows_.front().x1,
                           rows_.front().x2, static_cast<int16_t>(rows_.size()),
                           pixels_.data(),   pixels_.size()};
    }

    // With a key in force PutRow tests every pixel against it. A picture
    // that holds no pixel equal to the key loses nothing to that test, so
    // its rows can go through the block copy instead; the page ends up the
    // same either way.
    const Block* Replay() {
        const int32_t key = videoMode.transparentKey;
        if (key != scannedKey_) {
            scannedKey_ = key;
            holdsKey_ = key >= 0 && HoldsPixel(key);
        }
        if (block_ && !holdsKey_)
            return &blockView_;
        for (const Row& row : rows_) {
            const uint8_t* data = pixels_.data() + row.offset;
            if (holdsKey_) {
                PutRow(row.y, row.x1, row.x2, data, row.size);
            } else {
                PutRowOpaque(row.y, row.x1, row.x2, data, row.size);
            }
        }
        return nullptr;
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
    uint64_t checkedAt_ = 0;
    bool replayable_ = false;
    bool block_ = false;
    int32_t scannedKey_ = -2;
    bool holdsKey_ = true;
    Identity identity_;
    std::vector<Row> rows_;
    Pixels pixels_;
    Block blockView_{};
};

BackgroundCache background;

// Opaque tiles next to each other in a map row are put as one run; the
// others one by one. Tiles never overlap, so the order of drawing them does
// not show in the picture.
class TileRun {
  public:
    void Add(int32_t x, int32_t y, int sprite) {
        if (count_ == buffers_.size() ||
            (count_ > 0 && (y != y_ || x != x_ + 10 * static_cast<int32_t>(count_))))
            Flush();
        if (count_ == 0) {
            x_ = x;
            y_ = y;
        }
        buffers_[count_++] =
            reinterpret_cast<const uint8_t*>(spriteBank[static_cast<size_t>(sprite)].data());
    }
    void Flush() {
        if (count_ > 0)
            PutSpriteRunOpaque(Wrap16(x_), Wrap16(y_), buffers_.data(), count_,
                               sizeof(SpriteBuffer));
        count_ = 0;
    }

  private:
    std::array<const uint8_t*, 64> buffers_{};
    size_t count_ = 0;
    int32_t x_ = 0, y_ = 0;
};

// The most map rows drawn band by band, one bit each in CellsHeld's answer.
constexpr int32_t kMostRows = 32;
// The most visible columns drawn that way.
constexpr int32_t kMostColumns = 64;

// Bit j set when cell j of a column of rows cells (8 <= rows <= 32) holds
// anything: eight cells compared at once, each lane's answer gathered into
// a bit by one multiply; the last eight again where rows is no multiple of
// eight, so that nothing is read past the column.
uint32_t CellsHeld(const int16_t* cells, int32_t rows) {
    using Codes = uint16_t __attribute__((vector_size(16)));
    using Lanes = uint8_t __attribute__((vector_size(8)));
    const auto eight = [cells](int32_t from) {
        Codes codes;
        std::memcpy(&codes, cells + from, sizeof codes);
        const Lanes held = __builtin_convertvector(codes != 0, Lanes);
        uint64_t bytes = 0;
        std::memcpy(&bytes, &held, sizeof bytes);
        return static_cast<uint32_t>(((bytes & 0x8080808080808080u) * 0x0002040810204081u) >> 56);
    };
    uint32_t held = 0;
    int32_t j = 0;
    for (; j + 8 <= rows; j += 8)
        held |= eight(j) << j;
    if (j < rows)
        held |= eight(rows - 8) << (rows - 8);
    return held;
}

// Each map row's tiles among the visible columns (column << 8 | sprite),
// kept from the frame before while the same cells are in view: the scroll
// moves within a column for nine frames of ten, and the map changes far
// less often than frames come. The cells in view are compared whole (a
// block compare of a kilobyte or two, a fraction of finding the tiles
// again), not taken from the map's version, which a new map starts again.
struct TileLists {
    std::array<std::array<uint16_t, kMostColumns>, kMostRows> found;
    std::array<uint8_t, kMostRows> counts{};

    // Whether the lists are those of these cells; if not, the caller finds
    // them again and they are kept as the lists of these cells.
    bool Hold(const TileMap& map, int32_t scrollCol, int32_t rows, int32_t from, int32_t to) {
        const size_t count = from <= to ? static_cast<size_t>((to - from + 1) * rows) : 0;
        const int16_t* first =
            count == 0 ? nullptr
                       : map.cells.data() + static_cast<ptrdiff_t>(scrollCol + from) * rows;
        const bool same = scrollCol_ == scrollCol && rows_ == rows && from_ == from && to_ == to &&
                          cells_.size() == count &&
                          (count == 0 || std::memcmp(cells_.data(), first, count * 2) == 0);
        if (same)
            return true;
        scrollCol_ = scrollCol;
        rows_ = rows;
        from_ = from;
        to_ = to;
        cells_.assign(first, first + count);
        return false;
    }

  private:
    int32_t scrollCol_ = 0, rows_ = -1, from_ = 0, to_ = -1;
    std::vector<int16_t> cells_;
};
TileLists tileLists;

// The background block with the map's rows of tiles over it, band by band
// (see PutBand): the same picture as the whole background first and then
// the tiles, since no tile reaches past the lines of its own row. False,
// with nothing drawn, when a sprite of the bank could, or when the block
// does not hold every line of the map from the top.
bool DrawMapOverBackground(const BackgroundCache::Block& picture) {
    static_assert(kTileSprites[kTileEmpty] == kNoSprite, "columns outside the map show nothing");
    const GameState& g = game;
    const TileMap& map = g.tileMap;
    const int32_t rows = int32_t(map.lastRow) + 1;
    const int32_t visible = g.tileWidth > 0 ? RoundHalfEven(g.screenWidth, g.tileWidth) : 0;
    if (!tileSizedBank || picture.y != 0 || rows < 8 || rows > kMostRows ||
        picture.count < 10 * rows || visible >= kMostColumns)
        return false;
    // The visible columns that lie in the map (the others hold nothing).
    const int32_t columnsHeld = static_cast<int32_t>(map.cells.size() / static_cast<size_t>(rows));
    const int32_t from = std::max(0, -int32_t(g.scrollCol));
    const int32_t to = std::min(
        {visible, int32_t(map.lastCol) - g.scrollCol, columnsHeld - 1 - int32_t(g.scrollCol)});
    const size_t rowBytes = static_cast<size_t>(std::abs(picture.x2 - picture.x1) + 1) *
                            static_cast<size_t>(videoMode.bytesPerPixel);
    TileLists& lists = tileLists;
    const auto& found = lists.found;
    const auto& counts = lists.counts;
    if (!lists.Hold(map, g.scrollCol, rows, from, to)) {
        // Each row's tiles, column by column through the cells as they lie
        // in memory: eight cells at a time are compared with empty at once,
        // and only the cells that hold something are looked at one by one
        // (most hold nothing, in no order a branch could learn). (Written
        // before they are read, so not cleared.)
        lists.counts.fill(0);
        for (int32_t i = from; i <= to; ++i) {
            const int16_t* cell = map.cells.data() + static_cast<ptrdiff_t>(g.scrollCol + i) * rows;
            for (uint32_t held = CellsHeld(cell, rows); held != 0; held &= held - 1) {
                const auto j = static_cast<size_t>(std::countr_zero(held));
                const auto code = static_cast<uint16_t>(cell[j]);
                const int8_t sprite = code < 256 ? kTileSprites[code] : kNoSprite;
                if (sprite >= 0)
                    lists.found[j][lists.counts[j]++] = static_cast<uint16_t>(i << 8 | sprite);
            }
        }
    }
    std::array<BandSprite, kMostColumns> sprites{};
    for (int32_t j = 0; j < rows; ++j) {
        const size_t count = counts[static_cast<size_t>(j)];
        for (size_t t = 0; t < count; ++t) {
            const uint16_t tile = found[static_cast<size_t>(j)][t];
            const size_t k = tile & 0xFFu;
            sprites[t] = BandSprite{reinterpret_cast<const uint8_t*>(spriteBank[k].data()),
                                    Wrap16(10 * (tile >> 8) - g.scrollOffX), !opaqueSprites[k]};
        }
        const size_t skip = static_cast<size_t>(10 * j) * rowBytes;
        PutBand(Wrap16(10 * j), picture.x1, picture.x2, 10, picture.pixels + skip,
                picture.size - skip, sprites.data(), count, sizeof(SpriteBuffer));
    }
    // The background's lines below the map.
    const size_t skip = static_cast<size_t>(10 * rows) * rowBytes;
    if (picture.count > 10 * rows)
        PutRowsOpaque(static_cast<int16_t>(10 * rows), picture.x1, picture.x2,
                      static_cast<int16_t>(picture.count - 10 * rows), picture.pixels + skip,
                      picture.size - skip);
    return true;
}

// The cells that can reach into the clip rectangle, by where they start:
// every sprite of the bank as large as its header says.
// The smallest k >= 0 with 10 k - shift > edge.
int32_t FirstPast(int64_t edge, int32_t shift) {
    const int64_t a = edge + shift;
    const int64_t floor = a >= 0 ? a / 10 : -((-a + 9) / 10);
    return static_cast<int32_t>(std::clamp<int64_t>(floor + 1, 0, INT32_MAX));
}

struct CellWindow {
    int64_t left = INT32_MIN, top = INT32_MIN, right = INT32_MAX, bottom = INT32_MAX;
    // The first row (y = 10 j) and column (x = 10 i - shift) from 0 that
    // start past the top and left edge; from the first that starts at the
    // bottom or right edge on, none reach in either.
    int32_t FirstRow() const { return FirstPast(top, 0); }
    int32_t FirstColumn(int32_t shift) const { return FirstPast(left, shift); }
    bool Row(int32_t y) const { return y < bottom; }
    bool Column(int32_t x) const { return x < right; }
};

CellWindow ClippedCells() {
    int32_t width = 1, height = 1;
    for (const SpriteBuffer& sprite : spriteBank) {
        width = std::max(width, int32_t(sprite[0]) + 1);
        height = std::max(height, int32_t(sprite[1]) + 1);
    }
    return CellWindow{videoMode.clipLeft - width, videoMode.clipTop - height, videoMode.clipRight,
                      videoMode.clipBottom};
}

void DrawMap() {
    const GameState& g = game;
    const int32_t visible = g.tileWidth > 0 ? RoundHalfEven(g.screenWidth, g.tileWidth) : 0;
    const TileMap& map = g.tileMap;
    // Where each visible column starts in the map's cells, found once a
    // frame (-1: outside the map, which holds nothing there).
    constexpr int32_t kColumns = 64;
    std::array<int64_t, kColumns> columnStart{};
    const int64_t stride = int64_t(map.lastRow) + 1;
    for (int32_t i = 0; i <= visible && i < kColumns; ++i) {
        const int32_t col = g.scrollCol + i;
        const bool inside =
            map.Contains(col, 0) && static_cast<size_t>((col + 1) * stride) <= map.cells.size();
        columnStart[static_cast<size_t>(i)] = inside ? col * stride : -1;
    }
    const int16_t* cells = map.cells.data();
    // Drawn only around the background: the tiles wholly outside the clip
    // rectangle would draw nothing, so they are not looked at.
    const CellWindow window = drawingOwed == Owed::OverBackground ? ClippedCells() : CellWindow{};
    TileRun run;
    for (int32_t j = window.FirstRow(); j <= map.lastRow && window.Row(10 * j); ++j) {
        for (int32_t i = window.FirstColumn(g.scrollOffX);
             i <= visible && window.Column(10 * i - g.scrollOffX); ++i) {
            const int64_t start = i < kColumns ? columnStart[static_cast<size_t>(i)] : -2;
            const int16_t code = start >= 0    ? cells[start + j]
                                 : start == -1 ? int16_t{0}
                                               : map.At(g.scrollCol + i, j);
            const int sprite = SpriteOfTile(code);
            if (sprite == kNoSprite)
                continue;
            const int32_t x = 10 * i - g.scrollOffX, y = 10 * j;
            if (opaqueSprites[static_cast<size_t>(sprite)]) {
                run.Add(x, y, sprite);
            } else {
                Sprite(x, y, sprite);
            }
        }
        run.Flush();
    }
}

void DrawJumpMeterParts();
void DrawProgressBarParts(int32_t p);
void DrawScorePanelParts();

// The score panel's left edge, as wide as its figures need.
int32_t ScorePanelLeft() {
    const GameState& g = game;
    const int32_t a = SignedLength(g.lives), b = SignedLength(g.prizeCount),
                  t = SignedLength(g.timeLeft), s = SignedLength(g.score);
    int32_t w = 10 * (a + b + t) + 31;
    if (10 * s + 12 > w)
        w = 10 * s + 12;
    return g.screenWidth - w - 5;
}

// The panels over the play area change a few times a second while frames
// come at the display's rate. Each covers a rectangle of the page with boxes
// or text cells in colours that are put, and draws nothing outside it: what
// it leaves there then depends only on its own values and the mode, never on
// what was under it. So a panel drawn for the same values as the last time
// is put back as the block of rows it left (one call instead of the dozens
// of boxes, sprites and glyphs, each clipped and located on its own), the
// bank window left where the drawing left it.
class KeptPanel {
  public:
    using Values = std::array<int32_t, 6>;

    // Draws the panel by draw() (which draws every part through the
    // wrappers above), covering `cover` (right and bottom exclusive; empty
    // when the caller cannot say it covers anything whole), or puts it back.
    template <class DrawPanel>
    void Draw(const Values& values, const BackgroundCache::Area& cover, DrawPanel draw) {
        if (drawingOwed == Owed::OverBackground || cover.left >= cover.right ||
            cover.top >= cover.bottom) {
            draw();
            return;
        }
        const Key key = KeyOf(values, cover);
        if (valid_ && key == key_) {
            const BackgroundCache::Area& a = key_.rect;
            PutRowsOpaque(static_cast<int16_t>(a.top), static_cast<int16_t>(a.left),
                          static_cast<int16_t>(a.right - 1), static_cast<int16_t>(a.bottom - a.top),
                          rows_.data() + kSpriteHeader, rows_.size() - kSpriteHeader);
            videoMode.windowPosition = window_;
            return;
        }
        valid_ = false;
        // Taken only once the same values come a second time running, so
        // that a frame whose figures change every time (a charge filling)
        // pays for drawing alone.
        if (!(key == seen_)) {
            seen_ = key;
            draw();
            return;
        }
        Extent extent;
        drawnExtent = &extent;
        draw();
        drawnExtent = nullptr;
        const BackgroundCache::Area& a = key.rect;
        if (!extent.putsColours || extent.left > extent.right || extent.left < cover.left ||
            extent.top < cover.top || extent.right >= cover.right ||
            extent.bottom >= cover.bottom || !key.inMemory)
            return;
        window_ = videoMode.windowPosition;
        const size_t rowBytes = static_cast<size_t>(a.right - a.left) * size_t(key.bytesPerPixel);
        // Taken as a sprite (its header, then the rows), in one call.
        rows_.resize(kSpriteHeader + rowBytes * static_cast<size_t>(a.bottom - a.top));
        GetSprite(static_cast<int16_t>(a.left), static_cast<int16_t>(a.top),
                  static_cast<int16_t>(a.right - 1), static_cast<int16_t>(a.bottom - 1),
                  rows_.data(), rows_.size());
        videoMode.windowPosition = window_;
        key_ = key;
        valid_ = true;
    }

  private:
    static constexpr size_t kSpriteHeader = 4;

    // Everything the panel's pixels depend on besides what is under them.
    struct Key {
        Values values{};
        BackgroundCache::Area rect;  // the cover inside the clip rectangle
        bool inMemory = false;       // the rect lies wholly in the page and in video memory
        size_t memorySize = 0;
        uint16_t width = 0, height = 0, bytesPerLine = 0, bankShift = 0;
        uint8_t bitsPerPixel = 0, pixelShift = 0;
        int16_t pixelFormat = 0, bytesPerPixel = 0, activePage = 0;
        int32_t transparentKey = 0;
        const uint8_t* font = nullptr;
        int16_t glyphWidth = 0, glyphHeight = 0;
        std::array<ColourValue, 8> colours{};
        uint64_t bank = 0;
        bool operator==(const Key&) const = default;
    };

    static Key KeyOf(const Values& values, const BackgroundCache::Area& cover) {
        const VideoModeState& v = videoMode;
        Key key;
        key.values = values;
        key.rect = {std::max<int32_t>(cover.left, v.clipLeft),
                    std::max<int32_t>(cover.top, v.clipTop),
                    std::min<int32_t>(cover.right, v.clipRight),
                    std::min<int32_t>(cover.bottom, v.clipBottom)};
        key.memorySize = PlatformVideoMemorySize();
        key.width = v.width;
        key.height = v.height;
        key.bytesPerLine = v.bytesPerLine;
        key.bankShift = v.bankShift;
        key.bitsPerPixel = v.bitsPerPixel;
        key.pixelShift = v.pixelShift;
        key.pixelFormat = v.pixelFormat;
        key.bytesPerPixel = v.bytesPerPixel;
        key.activePage = v.activePage;
        key.transparentKey = v.transparentKey;
        key.font = v.font;
        key.glyphWidth = v.glyphWidth;
        key.glyphHeight = v.glyphHeight;
        key.colours = colourTable;
        key.bank = bankGeneration;
        const BackgroundCache::Area& a = key.rect;
        const int64_t bpp = v.bytesPerPixel;
        const int64_t lastByte =
            (int64_t(v.activePage) * v.height + a.bottom - 1) * v.bytesPerLine +
            int64_t(a.right) * bpp;
        key.inMemory = a.left < a.right && a.top < a.bottom && a.left >= 0 && a.top >= 0 &&
                       a.right <= v.width && a.bottom <= v.height && bpp >= 1 && bpp <= 4 &&
                       int64_t(v.width) * bpp <= v.bytesPerLine &&
                       lastByte <= static_cast<int64_t>(key.memorySize);
        return key;
    }

    bool valid_ = false;
    Key key_, seen_;
    std::vector<uint8_t> rows_;
    uint16_t window_ = 0;
};

KeptPanel levelPanel, meterPanel, progressPanel, scorePanel;

void DrawBall() {
    const GameState& g = game;
    if (g.ballFrame < 1 || g.ballFrame > 7)
        return;
    Sprite(int32_t(g.tileWidth) * g.ballCol + g.ballOffX,
           int32_t(g.tileHeight) * g.ballRow + g.ballOffY, kBallSprites[size_t(g.ballFrame)]);
}

void DrawJumpMeter() {
    const GameState& g = game;
    meterPanel.Draw({g.jumpCharge, g.breakCharge}, {110, 190, 211, 200}, DrawJumpMeterParts);
}

void DrawJumpMeterParts() {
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
        Line(x, 190, x, 199, colourTable[4]);
}

void DrawProgressBar() {
    const GameState& g = game;
    const int32_t last = g.tileMap.lastCol;
    const int32_t visible = g.tileWidth > 0 ? RoundHalfEven(g.screenWidth, g.tileWidth) : 0;
    int32_t p = last > 0 ? RoundHalfEven(100 * int32_t(g.scrollCol), last) : 0;
    // One pixel further once the scroll has reached the end of the map.
    if (g.scrollCol == last - visible)
        ++p;
    progressPanel.Draw({p}, {220, 190, 321, 200}, [p] { DrawProgressBarParts(p); });
}

void DrawProgressBarParts(int32_t p) {
    Box(220, 190, 320, 199, 0);
    Sprite(220, 190, 12);
    for (int32_t x = 230; x <= 300; x += 10)
        Sprite(x, 190, 13);
    Sprite(310, 190, 14);
    Sprite(220 + p, 190, 15);
}

void DrawGhostBar() {
    const GameState& g = game;
    if (g.ghostTime <= 0)
        return;
    const int16_t x2 = Wrap16(110 + 5 * g.ghostTime);
    Line(110, 194, x2, 194, colourTable[2]);
    Line(110, 195, x2, 195, colourTable[1]);
}

void DrawScorePanel() {
    const GameState& g = game;
    const int32_t x0 = ScorePanelLeft();
    // The two outlines and the box between them cover it whole, if they
    // are not pressed together.
    const BackgroundCache::Area cover = Wrap16(x0) + 2 <= 313
                                            ? BackgroundCache::Area{Wrap16(x0), 4, 316, 35}
                                            : BackgroundCache::Area{};
    scorePanel.Draw({g.lives, g.prizeCount, g.timeLeft, g.score, x0}, cover, DrawScorePanelParts);
}

void DrawScorePanelParts() {
    const GameState& g = game;
    const int32_t a = SignedLength(g.lives), b = SignedLength(g.prizeCount);
    const int32_t x0 = ScorePanelLeft();
    Outline(Wrap16(x0), 4, 315, 34, colourTable[0]);
    Outline(Wrap16(x0 + 1), 5, 314, 33, colourTable[1]);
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

void DrawLevelNumber() {
    const GameState& g = game;
    const std::string text = "Level: " + std::to_string(g.levelNumber);
    const int32_t y = g.screenHeight - g.tileHeight + 2;
    // The cells cover their rectangle whole where they lie side by side.
    const BackgroundCache::Area cover =
        videoMode.glyphWidth == 8
            ? BackgroundCache::Area{15, Wrap16(y), 15 + 8 * int32_t(text.size()),
                                    Wrap16(y) + videoMode.glyphHeight}
            : BackgroundCache::Area{};
    levelPanel.Draw({g.levelNumber, y}, cover, [&text, y] { Text(15, y, text, 0); });
}

void DrawFrame() {
    const GameState& g = game;
    const BackgroundCache::Block* picture = background.Draw();
    // The bank does not change while frames are owed (the play loop draws
    // them all before anything else runs), so the whole frame drawn last
    // found its opaque sprites.
    if (drawingOwed != Owed::OverBackground)
        FindOpaqueSprites();
    if (picture == nullptr || !DrawMapOverBackground(*picture)) {
        if (picture != nullptr)
            PutRowsOpaque(picture->y, picture->x1, picture->x2, picture->count, picture->pixels,
                          picture->size);
        DrawMap();
    }
    DrawBall();
    DrawLevelNumber();
    DrawJumpMeter();
    DrawProgressBar();
    DrawGhostBar();
    if (g.scoreMultiplier >= 2)
        Outline(110, 190, 210, 199, colourTable[2]);
    DrawScorePanel();
}

// Frames owed to pages nobody has looked at since they were drawn, oldest
// first, each with the state it shows. A frame draws only into its own page
// (inside the clip rectangle, which lies inside the page), so frames of
// different pages may be drawn in any order. When another frame comes for
// the same page, the background it starts with covers the old frame there:
// of the old one only what lies outside that background can still be seen,
// and only that is drawn.
struct OwedFrame {
    GameState state;
    bool mapKept = false;  // state's map is a copy of the play loop's own
    int16_t page = 0;
    BackgroundCache::Area clip, covered;
};
std::array<OwedFrame, 2> owed;
size_t owedCount = 0;

void SetClip(const BackgroundCache::Area& a) {
    videoMode.clipLeft = static_cast<int16_t>(a.left);
    videoMode.clipTop = static_cast<int16_t>(a.top);
    videoMode.clipRight = static_cast<int16_t>(a.right);
    videoMode.clipBottom = static_cast<int16_t>(a.bottom);
}

void DrawOwed(OwedFrame& frame, Owed what, const BackgroundCache::Area& clip) {
    const VideoModeState& v = videoMode;
    const int16_t page = v.activePage;
    const BackgroundCache::Area before{v.clipLeft, v.clipTop, v.clipRight, v.clipBottom};
    SetActivePage(frame.page);
    SetClip(clip);
    drawingOwed = what;
    std::swap(game, frame.state);
    DrawFrame();
    std::swap(game, frame.state);
    drawingOwed = Owed::None;
    SetClip(before);
    SetActivePage(page);
}

// What of the frame a later one on its page leaves to be seen: the parts
// of its clip rectangle around the background's block.
void DrawOutsideBackground(OwedFrame& frame) {
    const BackgroundCache::Area& c = frame.clip;
    const BackgroundCache::Area& b = frame.covered;
    const int32_t left = std::max(c.left, b.left), right = std::min(c.right, b.right);
    const std::array<BackgroundCache::Area, 4> around = {{
        {c.left, c.top, std::min(c.right, b.left), c.bottom},
        {std::max(c.left, b.right), c.top, c.right, c.bottom},
        {left, c.top, right, std::min(c.bottom, b.top)},
        {left, std::max(c.top, b.bottom), right, c.bottom},
    }};
    for (const BackgroundCache::Area& a : around) {
        if (a.left < a.right && a.top < a.bottom)
            DrawOwed(frame, Owed::OverBackground, a);
    }
}

void DrawAllOwed() {
    // Taken first: drawing asks for video memory, which would come back here.
    const size_t count = owedCount;
    owedCount = 0;
    for (size_t k = 0; k < count; ++k)
        DrawOwed(owed[k], Owed::Whole, owed[k].clip);
}

// The game's state into the frame, its map copied only when it changed
// (every write to a map advances its version).
void Keep(OwedFrame& frame) {
    TileMap& live = game.tileMap;
    TileMap kept = std::move(frame.state.tileMap);
    const bool same = frame.mapKept && kept.version == live.version &&
                      kept.lastCol == live.lastCol && kept.lastRow == live.lastRow &&
                      kept.cells.size() == live.cells.size();
    TileMap held = std::move(live);
    frame.state = game;  // all but the map, which is held out meanwhile
    live = std::move(held);
    if (!same)
        kept = live;
    frame.state.tileMap = std::move(kept);
    frame.mapKept = true;
}

void Forget(size_t k) {
    for (size_t n = k; n + 1 < owedCount; ++n)
        std::swap(owed[n], owed[n + 1]);
    --owedCount;
}

}  // namespace

void DrawPlayfield() {
    PaintOwedFrames();
    DrawFrame();
}

void DrawPlayfieldWhenSeen() {
    // The machine lets go of what is owed: it is drawn here or kept again.
    const bool canWait = PlatformPaintWhenRead(nullptr);
    const VideoModeState& v = videoMode;
    const BackgroundCache::Area clip{v.clipLeft, v.clipTop, v.clipRight, v.clipBottom};
    BackgroundCache::Area covered;
    const bool insidePage = clip.left >= 0 && clip.top >= 0 && clip.right <= v.width &&
                            clip.bottom <= v.height &&
                            int32_t(v.width) * v.bytesPerPixel <= v.bytesPerLine;
    if (!canWait || !insidePage || !background.Covers(covered)) {
        DrawAllOwed();
        DrawFrame();
        return;
    }
    for (size_t k = 0; k < owedCount; ++k) {
        if (owed[k].page == v.activePage) {
            DrawOutsideBackground(owed[k]);
            Forget(k);
            break;
        }
    }
    if (owedCount == owed.size()) {
        DrawOwed(owed[0], Owed::Whole, owed[0].clip);
        Forget(0);
    }
    OwedFrame& frame = owed[owedCount++];
    Keep(frame);
    frame.page = v.activePage;
    frame.clip = clip;
    frame.covered = covered;
    PlatformPaintWhenRead(DrawAllOwed);
}

void PaintOwedFrames() {
    PlatformPaintWhenRead(nullptr);
    DrawAllOwed();
    // A new game may start its map again at the same version.
    for (OwedFrame& frame : owed)
        frame.mapKept = false;
}

void ForgetBackground() {
    PaintOwedFrames();
    background.Forget();
}
