// LoadImage on arbitrary bytes under an icon name.
#include "tests/fuzz/fuzz_image_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadImage(data, size, ".ico");
    return 0;
}
