/*
 * Splits the text of a data file into lines, names and numbers, and turns number text into rounded
 * whole values. An ItemReader copies the bytes once and then moves a single position forward, so
 * the calls must follow the order of the items in the file. Reading a number only yields its text;
 * ParseItemNumber converts it separately.
 */
#include "game/items.h"

#include "machine/files.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = '\x1a';

// More digits than this are beyond any field the game reads into.
constexpr size_t kMaxWholeDigits = 18;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Above both bases in use, so any other character ends the number.
    return 99;
}

// "&H1F", "&O17": the digits of the base after the prefix, as far as they go.
ItemNumber ParsePrefixed(std::string_view digits, int base) {
    ItemNumber number;
    for (char c : digits) {
        int d = DigitValue(c);
        if (d >= base)
            break;
        // Checked before multiplying: a value up to 2^40 times 16 stays far inside 64 bits. The
        // test runs only when another digit follows.
        if (number.value > (int64_t{1} << 40)) {
            number.tooBig = true;
            return number;
        }
        number.value = number.value * base + d;
    }
    return number;
}

// Decimal with sign, fraction and exponent, worked out on the digits
// themselves so that halves are exact and round to the even neighbour.
ItemNumber ParseDecimal(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    int64_t fractionDigits = 0;
    bool anyDigit = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        anyDigit = true;
        // Leading zeros are not stored, so the length of digits measures the size of the number;
        // anyDigit still remembers that "0" was a number.
        if (!digits.empty() || text[i] != '0')
            digits += text[i];
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            anyDigit = true;
            digits += text[i];
            ++fractionDigits;
        }
    }
    if (!anyDigit)
        return {};

    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            negativeExponent = text[j] == '-';
            ++j;
        }
        for (; j < text.size() && IsDigit(text[j]); ++j) {
            // Stops growing at seven digits, so a long exponent cannot overflow, yet stays large
            // enough to count as too big or to vanish to 0.
            if (exponent < 1000000)
                exponent = exponent * 10 + (text[j] - '0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    // Drop the leading zeros the fraction brought in ("0.05" -> "5").
    size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return {};
    digits.erase(0, firstNonZero);

    // value = digits x 10^shift
    int64_t shift = exponent - fractionDigits;
    // How many digits stand before the decimal point: "12.5" has digits "125" and shift -1, so 2.
    // It is negative for "0.05", whose single digit "5" has shift -2.
    int64_t wholeCount = static_cast<int64_t>(digits.size()) + shift;
    ItemNumber number;
    // Up to 18 digits fit in 64 bits, even after rounding up. This also keeps a huge exponent from
    // running the loop below.
    if (wholeCount > static_cast<int64_t>(kMaxWholeDigits)) {
        number.tooBig = true;
        return number;
    }
    int64_t whole = 0;
    for (int64_t k = 0; k < wholeCount; ++k) {
        // Places past the stored digits are zeros: "1E3" has one digit but four places, giving
        // 1000.
        char c = k < static_cast<int64_t>(digits.size()) ? digits[k] : '0';
        whole = whole * 10 + (c - '0');
    }
    // The first fraction digit and what follows decide the rounding; a
    // number below 0.1 has no fraction digit there and stays below a half.
    bool roundUp = false;
    // "2.5" stays 2 and "3.5" becomes 4, but "2.51" becomes 3 because a nonzero digit follows the
    // 5.
    if (wholeCount >= 0 && wholeCount < static_cast<int64_t>(digits.size())) {
        size_t firstFraction = static_cast<size_t>(wholeCount);
        char lead = digits[firstFraction];
        bool restNonZero = digits.find_first_not_of('0', firstFraction + 1) != std::string::npos;
        if (lead > '5' || (lead == '5' && restNonZero)) {
            roundUp = true;
        } else if (lead == '5') {
            roundUp = (whole % 2) != 0;
        }
    }
    if (roundUp)
        ++whole;
    // The sign goes on after rounding, so "-3.5" gives -4 just as "3.5" gives 4.
    number.value = negative ? -whole : whole;
    return number;
}

}  // namespace

ItemNumber ParseItemNumber(std::string_view text) {
    if (text.size() >= 2 && text[0] == '&') {
        char kind = text[1];
        if (kind == 'H' || kind == 'h')
            return ParsePrefixed(text.substr(2), 16);
        if (kind == 'O' || kind == 'o')
            return ParsePrefixed(text.substr(2), 8);
        return {};
    }
    return ParseDecimal(text);
}

ItemReader::ItemReader(std::string_view bytes, bool skipNul) {
    text_.reserve(bytes.size());
    for (char c : bytes) {
        // The end-of-file character ends the text even when more bytes follow.
        if (c == kEndOfFile)
            break;
        if (skipNul && c == '\0')
            continue;
        text_ += c;
    }
}

void ItemReader::SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ')
        ++pos_;
}

// Takes CR or CR LF as one line end; a lone LF is not one and stays where it is.
bool ItemReader::TakeLineEnd() {
    if (pos_ >= text_.size() || text_[pos_] != kCr)
        return false;
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == kLf)
        ++pos_;
    return true;
}

void ItemReader::TakeSeparator() {
    if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        return;
    }
    TakeLineEnd();
}

// An empty line returns true with an empty string; false means that nothing was left to read.
bool ItemReader::ReadLine(std::string& line) {
    line.clear();
    if (AtEnd())
        return false;
    while (pos_ < text_.size() && text_[pos_] != kCr)
        line += text_[pos_++];
    TakeLineEnd();
    return true;
}

bool ItemReader::ReadName(std::string& name) {
    name.clear();
    SkipBlanks();
    if (AtEnd())
        return false;

    if (text_[pos_] == '"') {
        ++pos_;
        // Commas and line ends inside quotes belong to the name; without a closing quote it runs
        // to the end of the text.
        while (pos_ < text_.size() && text_[pos_] != '"')
            name += text_[pos_++];
        if (pos_ < text_.size())
            ++pos_;  // the closing quote
        SkipBlanks();
        TakeSeparator();
        return true;
    }

    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != kCr) {
        if (text_[pos_] != kLf)
            name += text_[pos_];
        ++pos_;
    }
    TakeSeparator();
    // Tabs are trimmed only in front, blanks at both ends.
    size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) {
        name.clear();
        return true;
    }
    size_t last = name.find_last_not_of(' ');
    name = name.substr(first, last - first + 1);
    return true;
}

// A blank ends the number too, and the blanks after it are skipped with at most one separator: "12
// , 5" reads as "12", then "5". A comma straight away gives an empty text and true.
bool ItemReader::ReadNumberText(std::string& text) {
    text.clear();
    SkipBlanks();
    if (AtEnd())
        return false;
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == ' ' || c == ',' || c == kCr)
            break;
        text += c;
        ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == ' ')
        SkipBlanks();
    TakeSeparator();
    return true;
}

std::string ReadGameFile(const std::string& folder, const std::string& name) {
    // Joined as they stand, so the folder must bring its own trailing separator.
    const std::string path = folder + name;
    std::string bytes;
    if (const FileError error = ReadSmallFile(path, bytes); error != FileError::kNone)
        FileFatal(error, path);
    return bytes;
}
