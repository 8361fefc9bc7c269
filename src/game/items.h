// Reading the game's text files item by item: "settings.ini" and
// "scores.dat".
//
// Both files are read the way the game has always read them, so that a file
// edited by hand or written by an older copy reads back the same:
// - a line ends at CR, and an LF right after a CR belongs to it; an LF on its
//   own does not end a line;
// - a byte 1Ah ends the file;
// - items are separated by commas or line ends, leading blanks are skipped;
// - numbers take an optional sign, digits, a fraction and an exponent, or an
//   "&H" / "&O" prefix, stop at the first character that does not fit, give 0
//   when they do not start like a number, and round halves to even.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The value of a number item, rounded to a whole number. tooBig is set when
// the magnitude is beyond anything a 32-bit field can hold (value is then
// meaningless); callers check their own range on top of it.
struct ItemNumber {
    int64_t value = 0;
    bool tooBig = false;
};

// Converts the text of a number item. Stops at the first character that
// does not fit; text that does not start like a number gives 0.
ItemNumber ParseItemNumber(std::string_view text);

// True when number fits the signed range [low, high].
inline bool ItemNumberInRange(const ItemNumber& number, int64_t low, int64_t high) {
    return !number.tooBig && number.value >= low && number.value <= high;
}

// The whole of folder + name ("./data/" + "scores.dat"). A file that cannot
// be opened or read is fatal (status 255): "Path not found" when the folder
// is missing, "File not found" when only the file is, otherwise
// "Path/File access error" (also for anything but a regular file, and for a
// file larger than the few kilobytes these files hold).
std::string ReadGameFile(const std::string& folder, const std::string& name);

class ItemReader {
  public:
    // bytes is the whole file. The text ends at the first 1Ah byte; with
    // skipNul, bytes 00h are dropped wherever they are.
    ItemReader(std::string_view bytes, bool skipNul);

    // Everything up to the first CR (consumed with an LF right after it).
    // False when the text is already at its end.
    bool ReadLine(std::string& line);

    // A name item: a quoted string, or the text up to the next comma or line
    // end with blanks and tabs trimmed in front, blanks behind and LF bytes
    // dropped. False when the text ends before the item's first character.
    bool ReadName(std::string& name);

    // A number item's text: up to the next blank, comma or line end. False
    // when the text ends before the item's first character.
    bool ReadNumberText(std::string& text);

    bool AtEnd() const { return pos_ >= text_.size(); }

  private:
    void SkipBlanks();
    // Consumes a CR and an LF right after it, when next.
    bool TakeLineEnd();
    // Consumes a comma or a line end, when next.
    void TakeSeparator();

    std::string text_;
    size_t pos_ = 0;
};
