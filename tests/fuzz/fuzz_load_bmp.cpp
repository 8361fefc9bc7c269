// LoadImage on arbitrary bytes under a BMP name.
#include "tests/fuzz/fuzz_image_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadImage(data, size, ".bmp");
    return 0;
}
