// The model loader's image decoding against stb_image, the reference: every
// shipped image, the PNG and JPEG variants a model tool could write, and the
// damaged files that must fail (or survive) exactly where stb_image does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <stb_image_write.h>
#include <turbojpeg.h>

#include "scene/image_decode.h"
#include "scene/model_files.h"
#include "scene/model_parse.h"

namespace {

struct Freed {
    void operator()(void* p) const { std::free(p); }
};

// Both decoders over the same bytes; "" when they agree, else what differs.
// They agree when both fail, or when they give the same size and no channel
// lies more than 2 apart, and at most `share_off_by_two` of the channels 2
// apart. (The two JPEG IDCTs round differently: a chroma sample 1 apart moves
// blue by up to 1.77 and red by up to 1.40. Everything else is stb_image's own
// arithmetic, and PNG is stb_image itself.)
std::string compare_with_reference(const void* bytes, size_t size, double share_off_by_two = 1.0) {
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
    size_t count = static_cast<size_t>(fast.width) * fast.height * 4, off_by_two = 0;
    for (size_t i = 0; i < count; ++i) {
        int d = std::abs(fast.pixels[i] - reference.pixels[i]);
        if (d > 2)
            return "channel " + std::to_string(i % 4) + " of pixel " + std::to_string(i / 4) + " is " +
                   std::to_string(fast.pixels[i]) + " against " + std::to_string(reference.pixels[i]);
        off_by_two += d == 2;
    }
    if (static_cast<double>(off_by_two) > share_off_by_two * static_cast<double>(count))
        return std::to_string(off_by_two) + " of " + std::to_string(count) + " channels 2 apart";
    return "";
}

// ---- every image of the shipped models ----

class ShippedImages : public testing::TestWithParam<int> {};

// On the shipped pictures 0.03 % of the channels or fewer lie 2 apart.
TEST_P(ShippedImages, MatchStbImage) {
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
        EXPECT_EQ(compare_with_reference(bytes, view.byteLength, 0.001), "") << file.name << " image " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, ShippedImages, testing::Range(0, static_cast<int>(MODEL_COUNT)),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name = model_files[info.param].name;
                             return name.substr(0, name.find('.'));
                         });

// ---- small fixtures of every kind ----

// A picture with edges, gradients and flat areas, so that filters and
// chroma upsampling have something to disagree on.
std::vector<uint8_t> test_picture(int w, int h, int channels) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                int v = ((x / 5 + y / 3) % 2) ? (x * 7 + y * 3 + c * 50) : (c == 3 ? 255 - x : 40 * c);
                out[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<uint8_t>(v);
            }
    return out;
}

std::vector<uint8_t> encode_jpeg(int w, int h, int subsampling, int flags) {
    std::vector<uint8_t> rgb = test_picture(w, h, 3);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int result = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, subsampling, 90, flags);
    std::vector<uint8_t> out;
    if (result == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::vector<uint8_t> encode_png(int w, int h) {
    std::vector<uint8_t> rgb = test_picture(w, h, 3), out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<uint8_t*>(data);
            static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(),
                                                                bytes, bytes + size);
        },
        &out, w, h, 3, rgb.data(), w * 3);
    return out;
}

TEST(ImageDecode, JpegOfEverySubsamplingMatchesStbImage) {
    struct JpegKind {
        const char* name;
        int subsampling, flags;
    } kinds[] = {
        {"4:4:4", TJSAMP_444, 0},           {"4:2:2", TJSAMP_422, 0}, {"4:2:0", TJSAMP_420, 0},
        {"gray", TJSAMP_GRAY, 0},           {"4:4:0", TJSAMP_440, 0}, {"4:2:0 progressive", TJSAMP_420, TJFLAG_PROGRESSIVE},
    };
    for (const JpegKind& kind : kinds) {
        for (int side : {64, 45}) {  // whole blocks, and partial blocks at the right and bottom
            std::vector<uint8_t> jpeg = encode_jpeg(side, side + 6, kind.subsampling, kind.flags);
            ASSERT_FALSE(jpeg.empty()) << kind.name;
            EXPECT_EQ(compare_with_reference(jpeg.data(), jpeg.size()), "") << kind.name << ", side " << side;
        }
    }
}

// Damaged files take stb_image's verdict: what it decodes is decoded, what it
// refuses fails, on the fast path as on the reference.
TEST(ImageDecode, DamagedFilesFailOrSurviveAsWithStbImage) {
    std::vector<uint8_t> jpeg = encode_jpeg(64, 64, TJSAMP_420, 0);
    std::vector<uint8_t> png = encode_png(64, 64);
    auto truncated = [](std::vector<uint8_t> v, size_t keep) {
        v.resize(keep);
        return v;
    };
    auto flipped = [](std::vector<uint8_t> v, size_t at) {
        v[at] ^= 0xFF;
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;  // what stb_image makes of it
    } cases[] = {
        {"jpeg cut in its scan", truncated(jpeg, jpeg.size() * 2 / 3), false},
        {"jpeg with a damaged scan", flipped(jpeg, jpeg.size() - 40), true},
        {"jpeg cut in its header", truncated(jpeg, 100), false},
        {"png with a wrong header checksum", flipped(png, 29), true},  // the IHDR CRC
        {"png cut in its data", truncated(png, png.size() / 2), false},
        {"png signature only", truncated(png, 8), false},
        {"neither png nor jpeg", std::vector<uint8_t>(200, 0x42), false},
        {"one byte", {0xFF}, false},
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
TEST(ImageDecode, RoomBehindThePictureIsReservedForEveryDecoder) {
    std::vector<uint8_t> jpeg = encode_jpeg(16, 8, TJSAMP_444, 0);
    std::vector<uint8_t> png = encode_png(16, 8);
    RoomAfter room = [](int w, int h) { return static_cast<size_t>(w) * h; };
    for (const std::vector<uint8_t>* file : {&jpeg, &png}) {
        for (ImageDecoder decoder : {ImageDecoder::Fast, ImageDecoder::Reference}) {
            DecodedPixels plain = decode_rgba8(file->data(), file->size(), decoder);
            DecodedPixels roomy = decode_rgba8(file->data(), file->size(), decoder, room);
            std::unique_ptr<uint8_t, Freed> hold_plain(plain.pixels), hold_roomy(roomy.pixels);
            ASSERT_TRUE(plain.pixels && roomy.pixels);
            EXPECT_EQ(std::memcmp(plain.pixels, roomy.pixels, 16 * 8 * 4), 0);
            std::memset(roomy.pixels + 16 * 8 * 4, 0xAB, 16 * 8);  // AddressSanitizer sees a short block
        }
    }
}

}  // namespace
