// Decoding the model images (PNG, JPEG and whatever else stb_image reads) to
// 8-bit RGBA, row 0 at the top.
//
// Contract
// - decode_rgba8 reads the PNGs the model tool writes (8-bit RGB or RGBA, not
//   interlaced, no transparency chunk) itself: the zlib stream inflated by
//   libdeflate, the rows unfiltered and widened to RGBA here. PNG is lossless,
//   so the pixels are stb_image's, byte for byte. The 44 shipped PNGs take a
//   third of stb_image's time this way (one thread, best of three, under load:
//   204 ms against 577 ms), where stb_image spent most of its time inflating;
//   the model tool filters every row "Up", which unfilters at memory speed.
//   Everything else, and any PNG this path refuses for whatever reason (a
//   damaged stream, a checksum, another colour type), goes to stb_image,
//   which then decides: a picture fails only where stb_image fails. The one
//   way round it differs (found by fuzzing): libdeflate takes a few malformed
//   deflate streams that stb_image and zlib refuse, when the zlib checksum of
//   what they decode to still holds; such a picture now decodes.
// - JPEG stays with stb_image: libjpeg-turbo, the faster decoder Debian has,
//   rounds its IDCT differently (12- against 13-bit constants), which moves
//   channels of the shipped JPEGs up to 3 levels from stb_image's; with
//   stb_image's own upsampling and colour arithmetic on its planes it was no
//   faster than stb_image.
// - The pixels are one malloc block (std::free releases it) of
//   width × height × 4 bytes followed by `room_after` more bytes, which the
//   caller may fill (the loader puts the mip chain there). Sides above
//   decode_max_side, or pictures of more than INT_MAX bytes, are refused, as
//   stb_image refuses them.
// - GL-free and safe on any thread; nothing is shared between calls.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int decode_max_side = 1 << 24;

enum class ImageDecoder {
    Fast,       // the PNG path above, stb_image for the rest
    Reference,  // stb_image alone
};

struct DecodedPixels {
    uint8_t* pixels;  // null when the bytes could not be decoded
    int width, height;
};

// room_after(width, height) gives the bytes to reserve behind the picture; null: none.
using RoomAfter = size_t (*)(int width, int height);

DecodedPixels decode_rgba8(const void* bytes, size_t size, ImageDecoder decoder = ImageDecoder::Fast,
                           RoomAfter room_after = nullptr);
