// Writes the game's five pictures into a graphics folder from the readable
// sources beside this file, or the program's icon at one size as a PNG:
//
//   plimbo_artwork SOURCE_DIR OUTPUT_DIR
//   plimbo_artwork --icon SIZE SOURCE_DIR OUTPUT_FILE
//
// The sprite sheet and the palette come from pixel maps and colour lists,
// the end-screen banners from a small font, the background from code. Every
// picture is checked before anything is written: no visible pixel may turn
// into the transparent key once the game packs it to 5-6-5 bits.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/artwork/icon.h"
#include "tools/artwork/picture.h"
#include "tools/artwork/png.h"
#include "tools/artwork/scenes.h"
#include "tools/artwork/sources.h"

namespace {

bool Fail(const std::string& message) {
    std::fprintf(stderr, "plimbo_artwork: %s\n", message.c_str());
    return false;
}

// The cells that become sprites: all of rows 0 and 2..6, columns 0..1 of row 1.
bool IsSpriteCell(int column, int row) {
    return row != 1 || column < 2;
}

bool CheckSheet(const Picture& sheet) {
    if (sheet.width != 50 || sheet.height != 70)
        return Fail("the sheet must be 50 x 70 pixels");
    if (!(sheet.At(0, 0) == kKey))
        return Fail("the sheet's top-left pixel must be the key");
    const uint16_t key = Pack565(kKey);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            const Rgb c = sheet.At(x, y);
            if (IsSpriteCell(x / 10, y / 10) && !(c == kKey) && Pack565(c) == key)
                return Fail("sheet pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") would be transparent in the game");
        }
    return true;
}

// Pictures drawn with the key in force: only intended key pixels may vanish.
bool CheckNoAccidentalKey(const Picture& picture, const std::string& name) {
    const uint16_t key = Pack565(kKey);
    for (const Rgb& c : picture.pixels)
        if (!(c == kKey) && Pack565(c) == key)
            return Fail(name + " has a pixel that the game would treat as transparent");
    return true;
}

bool CheckPalette(const std::vector<Rgb>& colours) {
    if (colours.size() != 8)
        return Fail("the palette needs exactly eight colours");
    std::set<uint16_t> packed;
    for (const Rgb& c : colours) {
        if (Pack565(c) == Pack565(kKey))
            return Fail("a palette colour equals the key");
        packed.insert(Pack565(c));
    }
    if (packed.size() != 8)
        return Fail("the palette colours must differ at 5-6-5 bits");
    return true;
}

bool Write(const std::string& directory, const std::string& name, const Picture& picture) {
    if (!WriteFile(directory + "/" + name, EncodeBmp24(picture)))
        return Fail("cannot write " + directory + "/" + name);
    return true;
}

// The icon sizes go from the ball's own 10 pixels to what desktops ask for.
int WriteIcon(const std::string& sizeText, const std::string& source, const std::string& output) {
    const int size = std::atoi(sizeText.c_str());
    if (size < 10 || size > 1024 || std::to_string(size) != sizeText)
        return Fail("icon size must be 10 to 1024 pixels"), 2;
    Picture sheet;
    std::string error;
    if (!ReadPixelMap(source + "/sheet.txt", sheet, error))
        return Fail(error), 1;
    if (!CheckSheet(sheet))
        return 1;
    if (!WriteFile(output, EncodePng(DrawIcon(sheet, size))))
        return Fail("cannot write " + output), 1;
    return 0;
}

// The scalable icon, from the same sprite.
int WriteSvgIcon(const std::string& source, const std::string& output) {
    Picture sheet;
    std::string error;
    if (!ReadPixelMap(source + "/sheet.txt", sheet, error))
        return Fail(error), 1;
    if (!CheckSheet(sheet))
        return 1;
    const std::string svg = DrawIconSvg(sheet);
    if (!WriteFile(output, std::vector<uint8_t>(svg.begin(), svg.end())))
        return Fail("cannot write " + output), 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--icon")
        return WriteIcon(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--svg-icon")
        return WriteSvgIcon(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: plimbo_artwork SOURCE_DIR OUTPUT_DIR\n"
                     "       plimbo_artwork --icon SIZE SOURCE_DIR OUTPUT_FILE\n"
                     "       plimbo_artwork --svg-icon SOURCE_DIR OUTPUT_FILE\n");
        return 2;
    }
    const std::string source = argv[1], output = argv[2];
    std::string error;

    Picture sheet;
    if (!ReadPixelMap(source + "/sheet.txt", sheet, error))
        return Fail(error), 1;
    if (!CheckSheet(sheet))
        return 1;

    std::vector<Rgb> colours;
    if (!ReadColourList(source + "/palette.txt", colours, error))
        return Fail(error), 1;
    if (!CheckPalette(colours))
        return 1;
    Picture palette(8, 1, Rgb{});
    for (int i = 0; i < 8; ++i)
        palette.At(i, 0) = colours[size_t(i)];

    const Picture background = DrawBackground();
    if (!CheckNoAccidentalKey(background, "the background"))
        return 1;

    std::map<char, Glyph> font;
    if (!ReadFont(source + "/font.txt", font, error))
        return Fail(error), 1;
    Picture complete, timeUp;
    // Both are drawn at (100, 50) inside the end-screen panel (75, 50)-(245, 150).
    if (!DrawBanner(font, "Level Complete!", 144, 30, complete, error) ||
        !DrawBanner(font, "Time Up!", 96, 30, timeUp, error))
        return Fail(error), 1;
    if (!CheckNoAccidentalKey(complete, "lcomp") || !CheckNoAccidentalKey(timeUp, "timeup"))
        return 1;

    const bool ok = Write(output, "graphics.bmp", sheet) && Write(output, "palette.bmp", palette) &&
                    Write(output, "bground2.bmp", background) &&
                    Write(output, "lcomp.bmp", complete) && Write(output, "timeup.bmp", timeUp);
    return ok ? 0 : 1;
}
