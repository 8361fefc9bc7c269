// The name rules shared by the image reader and the snapshot writer.
#pragma once

#include <string>

// A name without any "." (folders included) loses its trailing blanks and
// gains ".bmp"; any other name is left alone.
void AppendBmpExtension(std::string& fileName);

// Which reader a name asks for, by a case-insensitive search anywhere in the
// whole name. Both can hold at once; the BMP reader then wins.
struct ImageNameKind {
    bool bmp = false;
    bool icon = false;
};
ImageNameKind ClassifyImageName(const std::string& fileName);
