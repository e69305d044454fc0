// The model images' decoding over arbitrary bytes, without a window: the fast
// path (the PNG reader over libdeflate) against stb_image, the reference.
// Where the fast path fails stb_image fails too; where both decode they give
// the same picture, byte for byte (every byte is compared, so AddressSanitizer
// sees a block that is too short). libdeflate takes a few malformed deflate
// streams that stb_image refuses, when their checksum holds (one is in the
// corpus): the fast path may decode where stb_image fails.
#include <cstdlib>
#include <cstring>

#include <stb_image.h>

#include "fuzz_target.h"
#include "scene/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few header bytes can ask for gigabytes; such pictures only measure the allocator.
    int w = 0, h = 0, channels = 0;
    if (size > 0 && size < (1u << 30) && stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels) &&
        static_cast<int64_t>(w) * h > (int64_t{1} << 22))
        return 0;
    DecodedPixels fast = decode_rgba8(data, size, ImageDecoder::Fast);
    DecodedPixels reference = decode_rgba8(data, size, ImageDecoder::Reference);
    FUZZ_CHECK(fast.pixels != nullptr || reference.pixels == nullptr);
    if (fast.pixels && reference.pixels) {
        FUZZ_CHECK(fast.width == reference.width && fast.height == reference.height);
        FUZZ_CHECK(std::memcmp(fast.pixels, reference.pixels, static_cast<size_t>(fast.width) * fast.height * 4) == 0);
    }
    std::free(fast.pixels);
    std::free(reference.pixels);
    return 0;
}
