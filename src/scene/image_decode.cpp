#include "scene/image_decode.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <libdeflate.h>
#include <stb_image.h>

namespace {

// The sizes stb_image accepts: each side within decode_max_side and the RGBA
// picture within an int's range.
bool acceptable(uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= static_cast<uint32_t>(decode_max_side) &&
           height <= static_cast<uint32_t>(decode_max_side) &&
           static_cast<uint64_t>(width) * height * 4 <= static_cast<uint64_t>(INT_MAX);
}

// The picture's block, with the caller's room behind it.
uint8_t* allocate_block(int width, int height, RoomAfter room_after) {
    size_t bytes = static_cast<size_t>(width) * height * 4;
    if (room_after) bytes += room_after(width, height);
    return static_cast<uint8_t*>(std::malloc(bytes));
}

// ---- PNG, as the model tool writes it ----

struct Freed {
    void operator()(void* p) const { std::free(p); }
};

uint32_t big_endian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// What the fast path takes from a PNG: its header, and its zlib stream (one
// IDAT chunk in place; several are joined into `joined`).
struct PngStream {
    uint32_t width = 0, height = 0;
    int channels = 0;  // 3 (RGB) or 4 (RGBA)
    const uint8_t* zlib = nullptr;
    size_t zlib_size = 0;
    std::vector<uint8_t> joined;
};

// False for anything but an 8-bit RGB or RGBA, non-interlaced PNG without a
// transparency chunk, with whole chunks up to IEND: stb_image takes those.
bool read_png_chunks(const uint8_t* bytes, size_t size, PngStream& png) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0) return false;
    size_t at = 8;
    bool header = false;
    int idat_chunks = 0;
    for (;;) {
        if (size - at < 12) return false;
        const size_t length = big_endian(bytes + at);
        const uint8_t* type = bytes + at + 4;
        const uint8_t* data = type + 4;
        if (length > size - at - 12) return false;
        if (!header) {  // IHDR comes first
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
            png.width = big_endian(data);
            png.height = big_endian(data + 4);
            const uint8_t depth = data[8], colour = data[9], compression = data[10], filter = data[11],
                          interlace = data[12];
            if (depth != 8 || (colour != 2 && colour != 6) || compression != 0 || filter != 0 || interlace != 0)
                return false;
            png.channels = colour == 2 ? 3 : 4;
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (idat_chunks++ == 0) {
                png.zlib = data;
                png.zlib_size = length;
            } else {
                if (idat_chunks == 2) png.joined.assign(png.zlib, png.zlib + png.zlib_size);
                png.joined.insert(png.joined.end(), data, data + length);
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "CgBI", 4) == 0 || !(type[0] & 0x20)) {
            // Transparency from a colour key, Apple's variant, or another
            // critical chunk (a palette, say): stb_image's business.
            return false;
        }
        at += 12 + length;
    }
    if (idat_chunks > 1) {
        png.zlib = png.joined.data();
        png.zlib_size = png.joined.size();
    }
    return idat_chunks > 0 && acceptable(png.width, png.height);
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes one row's filter in place; `previous` is the row above, unfiltered
// (zeros above the first row). False for an unknown filter type.
bool unfilter_row(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t length, size_t bpp) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (size_t i = bpp; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
            return true;
        case 3:
            for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (previous[i] >> 1));
            for (size_t i = bpp; i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + previous[i]) >> 1));
            return true;
        case 4:  // byte by byte: each channel is its own chain, and the chains overlap
            for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
            for (size_t i = bpp; i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], previous[i], previous[i - bpp]));
            return true;
        default:
            return false;
    }
}

DecodedPixels decode_png(const uint8_t* bytes, size_t size, RoomAfter room_after) {
    PngStream png;
    if (!read_png_chunks(bytes, size, png)) return {};
    const int width = static_cast<int>(png.width), height = static_cast<int>(png.height);
    const size_t bpp = static_cast<size_t>(png.channels), stride = static_cast<size_t>(width) * bpp;
    // The inflated stream: every row's filter byte and its samples (not
    // zero-filled first: the inflating writes all of it or fails).
    const size_t raw_size = (stride + 1) * height;
    std::unique_ptr<uint8_t, Freed> raw(static_cast<uint8_t*>(std::malloc(raw_size)));
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!raw || !inflater) {
        libdeflate_free_decompressor(inflater);
        return {};
    }
    size_t inflated = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(inflater, png.zlib, png.zlib_size, raw.get(), raw_size, &inflated);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS || inflated != raw_size) return {};

    uint8_t* block = allocate_block(width, height, room_after);
    if (!block) return {};
    const std::vector<uint8_t> zeros(stride, 0);
    const uint8_t* previous = zeros.data();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = raw.get() + y * (stride + 1);
        if (!unfilter_row(row[0], row + 1, previous, stride, bpp)) {
            std::free(block);
            return {};
        }
        previous = row + 1;
        uint8_t* out = block + static_cast<size_t>(y) * width * 4;
        if (bpp == 4) {
            std::memcpy(out, row + 1, stride);
        } else {
            const uint8_t* in = row + 1;
            for (int x = 0; x < width; ++x) {
                out[4 * x] = in[3 * x];
                out[4 * x + 1] = in[3 * x + 1];
                out[4 * x + 2] = in[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
    }
    return {block, width, height};
}

DecodedPixels decode_reference(const void* bytes, size_t size, RoomAfter room_after) {
    if (size > static_cast<size_t>(INT_MAX)) return {};
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(static_cast<const stbi_uc*>(bytes), static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) return {};
    if (room_after) {
        // stb_image allocates with malloc: growing the block (by remapping, for
        // a large one) keeps the pixels.
        size_t bytes_needed = static_cast<size_t>(width) * height * 4 + room_after(width, height);
        auto* grown = static_cast<stbi_uc*>(std::realloc(pixels, bytes_needed));
        if (!grown) {
            stbi_image_free(pixels);
            return {};
        }
        pixels = grown;
    }
    return {pixels, width, height};
}

}  // namespace

DecodedPixels decode_rgba8(const void* bytes, size_t size, ImageDecoder decoder, RoomAfter room_after) {
    if (!bytes || size == 0) return {};
    if (decoder == ImageDecoder::Fast) {
        DecodedPixels fast = decode_png(static_cast<const uint8_t*>(bytes), size, room_after);
        if (fast.pixels) return fast;
    }
    return decode_reference(bytes, size, room_after);
}
