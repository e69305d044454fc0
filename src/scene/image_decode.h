// Decoding the model images (PNG, JPEG and whatever else stb_image reads) to
// 8-bit RGBA, row 0 at the top.
//
// Contract
// - decode_rgba8 picks the decoder by the file's signature: JPEG through
//   libjpeg-turbo (accurate integer IDCT, smooth chroma upsampling), PNG
//   through libspng (transparency chunks applied, no gamma correction, 16-bit
//   samples reduced to their high byte), anything else through stb_image. A
//   file the fast decoder refuses, or decodes only with a warning (a truncated
//   or damaged stream), goes to stb_image as well, so a picture fails only
//   where stb_image fails too. Measured on the shipped models, the fast
//   decoders take a third (JPEG) and a half (PNG) of stb_image's time; their
//   pixels differ from stb_image's by at most 1 per channel.
// - The pixels are one malloc block (std::free releases it) of
//   width × height × 4 bytes followed by `room_after` more bytes, which the
//   caller may fill (the loader puts the mip chain there). Sides above
//   decode_max_side are refused, as stb_image refuses them.
// - GL-free and safe on any thread; nothing is shared between calls.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int decode_max_side = 1 << 24;

enum class ImageDecoder {
    Fast,       // libjpeg-turbo / libspng, stb_image for the rest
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
