// The model loader's image decoding against stb_image, the reference: every
// shipped image, PNGs of every row filter, and the PNGs the fast path must
// leave to stb_image (whose verdict, decoded or refused, then holds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "scene/image_decode.h"
#include "scene/model_files.h"
#include "scene/model_parse.h"

namespace {

struct Freed {
    void operator()(void* p) const { std::free(p); }
};

// Both decoders over the same bytes; "" when they agree (both fail, or the
// same size and at most `tolerance` apart in every channel), else what differs.
std::string compare_with_reference(const void* bytes, size_t size, int tolerance = 0) {
    DecodedPixels fast = decode_rgba8(bytes, size, ImageDecoder::Fast);
    DecodedPixels reference = decode_rgba8(bytes, size, ImageDecoder::Reference);
    std::unique_ptr<uint8_t, Freed> hold_fast(fast.pixels), hold_reference(reference.pixels);
    if (!fast.pixels || !reference.pixels) {
        if (!fast.pixels && !reference.pixels) return "";
        return fast.pixels ? "only the fast path decodes it" : "only stb_image decodes it";
    }
    if (fast.width != reference.width || fast.height != reference.height)
        return "size " + std::to_string(fast.width) + "x" + std::to_string(fast.height) + " against " +
               std::to_string(reference.width) + "x" + std::to_string(reference.height);
    const size_t count = static_cast<size_t>(fast.width) * fast.height * 4;
    for (size_t i = 0; i < count; ++i) {
        if (std::abs(fast.pixels[i] - reference.pixels[i]) > tolerance)
            return "channel " + std::to_string(i % 4) + " of pixel " + std::to_string(i / 4) + " is " +
                   std::to_string(fast.pixels[i]) + " against " + std::to_string(reference.pixels[i]);
    }
    return "";
}

// ---- every image of the shipped models ----

class ShippedImages : public testing::TestWithParam<int> {};

// PNG is lossless and JPEG is stb_image's on both paths: the pixels are the
// same, which holds them well within 1 per channel.
TEST_P(ShippedImages, DecodeToStbImagesPixels) {
    const EmbeddedFile& file = model_files[GetParam()];
    ParsedModel parsed;
    std::string error;
    ASSERT_TRUE(parse_model(file.bytes, static_cast<size_t>(file.size), parsed, error)) << error;
    const tinygltf::Model& gltf = parsed.gltf;
    ASSERT_FALSE(gltf.images.empty());
    for (size_t i = 0; i < gltf.images.size(); ++i) {
        const tinygltf::BufferView& view = gltf.bufferViews[gltf.images[i].bufferView];
        const uint8_t* bytes = gltf.buffers[view.buffer].data.data() + view.byteOffset;
        DecodedPixels decoded = decode_rgba8(bytes, view.byteLength);
        std::unique_ptr<uint8_t, Freed> hold(decoded.pixels);
        ASSERT_NE(decoded.pixels, nullptr) << file.name << " image " << i << " does not decode";
        EXPECT_EQ(compare_with_reference(bytes, view.byteLength), "") << file.name << " image " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, ShippedImages, testing::Range(0, static_cast<int>(MODEL_COUNT)),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name = model_files[info.param].name;
                             return name.substr(0, name.find('.'));
                         });

// ---- PNG fixtures ----

// Gradients, edges and noise, so that every filter has differences to undo
// and the Paeth predictor picks each of its three neighbours.
std::vector<uint8_t> test_picture(int w, int h, int channels) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * channels);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1103515245u + 12345u;
                int v = ((x / 5 + y / 3) % 2) ? x * 7 + y * 3 + c * 50 : static_cast<int>(noise >> 24);
                out[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<uint8_t>(v);
            }
    return out;
}

// stb_image_write's PNG writer and its deflate, which its library exports
// without declaring them.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

// stb_image_write's PNG, every row with `filter` (-1: its own choice per row).
std::vector<uint8_t> encode_png(int w, int h, int channels, int filter = -1) {
    std::vector<uint8_t> pixels = test_picture(w, h, channels);
    stbi_write_force_png_filter = filter;
    int size = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels.data(), w * channels, w, h, channels, &size);
    stbi_write_force_png_filter = -1;
    std::vector<uint8_t> out(png, png + size);
    std::free(png);
    return out;
}

uint32_t big_endian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Offset of the first chunk of `type` (its length field).
size_t find_chunk(const std::vector<uint8_t>& png, const char* type) {
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + big_endian(&png[at]))
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
    return 0;
}

std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(data.size() >> 24), static_cast<uint8_t>(data.size() >> 16),
                                static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0);  // a CRC neither decoder checks
    return out;
}

// The PNG with `extra` placed just before its first IDAT chunk.
std::vector<uint8_t> before_idat(std::vector<uint8_t> png, const std::vector<uint8_t>& extra) {
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(find_chunk(png, "IDAT")), extra.begin(), extra.end());
    return png;
}

// The IDAT chunk's data split over two chunks.
std::vector<uint8_t> split_idat(const std::vector<uint8_t>& png) {
    size_t at = find_chunk(png, "IDAT");
    uint32_t length = big_endian(&png[at]);
    std::vector<uint8_t> first(png.begin() + at + 8, png.begin() + at + 8 + length / 2);
    std::vector<uint8_t> second(png.begin() + at + 8 + length / 2, png.begin() + at + 8 + length);
    std::vector<uint8_t> out(png.begin(), png.begin() + at);
    for (const auto& part : {chunk("IDAT", first), chunk("IDAT", second)}) out.insert(out.end(), part.begin(), part.end());
    out.insert(out.end(), png.begin() + at + 12 + length, png.end());
    return out;
}

// An 8-bit RGB PNG around the given inflated stream (each row: its filter
// byte, then 3 × w samples).
std::vector<uint8_t> png_from_rows(int w, int h, std::vector<uint8_t> rows) {
    int size = 0;
    unsigned char* zlib = stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &size, 8);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<uint8_t> header = {0, 0, 0, static_cast<uint8_t>(w), 0, 0, 0, static_cast<uint8_t>(h), 8, 2, 0, 0, 0};
    for (const auto& part : {chunk("IHDR", header), chunk("IDAT", std::vector<uint8_t>(zlib, zlib + size)),
                             chunk("IEND", {})})
        out.insert(out.end(), part.begin(), part.end());
    std::free(zlib);
    return out;
}

std::vector<uint8_t> rows_of(int w, int h, uint8_t filter) {
    std::vector<uint8_t> rows;
    std::vector<uint8_t> pixels = test_picture(w, h, 3);
    for (int y = 0; y < h; ++y) {
        rows.push_back(filter);
        rows.insert(rows.end(), pixels.begin() + y * w * 3, pixels.begin() + (y + 1) * w * 3);
    }
    return rows;
}

TEST(PngDecode, EveryRowFilterGivesStbImagesPixels) {
    for (int channels : {3, 4}) {
        for (int filter = -1; filter <= 4; ++filter) {
            for (int width : {37, 1}) {  // one pixel wide: the left neighbours are all outside
                std::vector<uint8_t> png = encode_png(width, 23, channels, filter);
                DecodedPixels decoded = decode_rgba8(png.data(), png.size());
                std::unique_ptr<uint8_t, Freed> hold(decoded.pixels);
                ASSERT_TRUE(decoded.pixels && decoded.width == width && decoded.height == 23);
                EXPECT_EQ(compare_with_reference(png.data(), png.size()), "")
                    << channels << " channels, filter " << filter << ", width " << width;
            }
        }
    }
}

// Whatever the fast path leaves or refuses, stb_image decides: the same
// pixels where it decodes, a failure where it fails.
TEST(PngDecode, FilesLeftToStbImageKeepItsVerdict) {
    const std::vector<uint8_t> rgb = encode_png(16, 8, 3);
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> v = rgb;
        v[at] = value;
        return v;
    };
    auto cut = [&](size_t keep) { return std::vector<uint8_t>(rgb.begin(), rgb.begin() + keep); };
    const size_t idat = find_chunk(rgb, "IDAT"), idat_end = idat + 8 + big_endian(&rgb[idat]);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;  // what stb_image makes of it
    } cases[] = {
        {"gray", encode_png(16, 8, 1), true},
        {"gray and alpha", encode_png(16, 8, 2), true},
        {"a colour key (tRNS)", before_idat(rgb, chunk("tRNS", {0, 0, 0, 40, 0, 80})), true},
        {"an unknown ancillary chunk", before_idat(rgb, chunk("abCd", {1, 2, 3})), true},
        {"an unknown critical chunk", before_idat(rgb, chunk("ABCD", {1, 2, 3})), false},
        {"its data over two IDAT chunks", split_idat(rgb), true},
        {"a wrong zlib checksum", changed(idat_end - 1, rgb[idat_end - 1] ^ 0xFF), true},
        {"a wrong chunk CRC", changed(idat_end, rgb[idat_end] ^ 0xFF), true},
        {"a row filter of 5", png_from_rows(16, 8, rows_of(16, 8, 5)), false},
        {"one byte short of its rows", [] {
             std::vector<uint8_t> rows = rows_of(16, 8, 1);
             rows.pop_back();
             return png_from_rows(16, 8, rows);
         }(), false},
        {"more data than its rows", [] {
             std::vector<uint8_t> rows = rows_of(16, 8, 2);
             rows.resize(rows.size() + 49, 7);
             return png_from_rows(16, 8, rows);
         }(), true},
        {"cut inside its data", cut(idat + 8 + 20), false},
        {"cut before IEND", cut(find_chunk(rgb, "IEND")), false},
        {"signature only", cut(8), false},
        {"neither png nor jpeg", std::vector<uint8_t>(200, 0x42), false},
    };
    for (const Case& c : cases) {
        DecodedPixels reference = decode_rgba8(c.bytes.data(), c.bytes.size(), ImageDecoder::Reference);
        std::unique_ptr<uint8_t, Freed> hold(reference.pixels);
        ASSERT_EQ(reference.pixels != nullptr, c.decodes) << c.name << ": stb_image's verdict changed";
        EXPECT_EQ(compare_with_reference(c.bytes.data(), c.bytes.size()), "") << c.name;
    }
    EXPECT_EQ(decode_rgba8(nullptr, 0).pixels, nullptr);
}

// The caller's room behind the picture leaves the picture as it is.
TEST(PngDecode, RoomBehindThePictureIsReservedOnBothPaths) {
    const std::vector<uint8_t> png = encode_png(16, 8, 3);
    RoomAfter room = [](int w, int h) { return static_cast<size_t>(w) * h; };
    for (ImageDecoder decoder : {ImageDecoder::Fast, ImageDecoder::Reference}) {
        DecodedPixels plain = decode_rgba8(png.data(), png.size(), decoder);
        DecodedPixels roomy = decode_rgba8(png.data(), png.size(), decoder, room);
        std::unique_ptr<uint8_t, Freed> hold_plain(plain.pixels), hold_roomy(roomy.pixels);
        ASSERT_TRUE(plain.pixels && roomy.pixels);
        EXPECT_EQ(std::memcmp(plain.pixels, roomy.pixels, 16 * 8 * 4), 0);
        std::memset(roomy.pixels + 16 * 8 * 4, 0xAB, 16 * 8);  // AddressSanitizer sees a short block
    }
}

}  // namespace
