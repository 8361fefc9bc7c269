// A band of lines: a block of picture rows with a row of sprites over them,
// drawn line by line (the playfield's background under a map row of tiles).
#pragma once

#include <cstddef>
#include <cstdint>

// One sprite of a band: its buffer as PutSprite takes it, its left column,
// and whether pixels of the transparent key are left out (PutSprite) or
// every pixel is put (PutSpriteOpaque).
struct BandSprite {
    const uint8_t* buffer;
    int16_t x;
    bool keyed;
};

// The same picture as PutRowsOpaque(y, x1, x2, count, source, sourceSize)
// followed by each sprite put at (sprites[k].x, y) in order, every buffer
// holding bufferSize bytes. Where the sprites are as tall as the band, the
// band is clipped and located once, in video memory, for the rows and all
// the sprites together (a map row's tiles, most of them put whole), instead
// of once for every row and every sprite.
void PutBand(int16_t y, int16_t x1, int16_t x2, int16_t count, const uint8_t* source,
             size_t sourceSize, const BandSprite* sprites, size_t spriteCount, size_t bufferSize);
