#include "scene/image_decode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <emmintrin.h>
#include <stb_image.h>
#include <turbojpeg.h>

namespace {

bool starts_with(const void* bytes, size_t size, const unsigned char* signature, size_t length) {
    return size >= length && std::memcmp(bytes, signature, length) == 0;
}

bool is_jpeg(const void* bytes, size_t size) {
    static const unsigned char soi[] = {0xFF, 0xD8, 0xFF};
    return starts_with(bytes, size, soi, sizeof soi);
}

// The sizes stb_image accepts: each side within decode_max_side and the RGBA
// picture within an int's range. libjpeg-turbo would take more.
bool acceptable(int width, int height) {
    return width > 0 && height > 0 && width <= decode_max_side && height <= decode_max_side &&
           static_cast<size_t>(width) * static_cast<size_t>(height) * 4 <= static_cast<size_t>(INT_MAX);
}

// The picture's block, with the caller's room behind it.
uint8_t* allocate_block(int width, int height, RoomAfter room_after) {
    size_t bytes = static_cast<size_t>(width) * height * 4;
    if (room_after) bytes += room_after(width, height);
    return static_cast<uint8_t*>(std::malloc(bytes));
}

// ---- JPEG: libjpeg-turbo's entropy decoding and IDCT, stb_image's colour ----
//
// libjpeg-turbo's own upsampling and colour conversion round differently from
// stb_image's (up to 3 levels on the shipped pictures, far more at hard chroma
// edges in 4:2:2). Its IDCT agrees with stb_image's within 1, nearly always
// exactly; so the planes come from libjpeg-turbo and the rest is stb_image's
// arithmetic, below.

int div4(int x) { return x >> 2; }
int div16(int x) { return x >> 4; }

// One chroma row brought to full width (stb_image's resamplers for factors
// 1 and 2): `near` is the nearest stored row, `far` the next nearest.
const uint8_t* upsample_row(uint8_t* out, const uint8_t* near, const uint8_t* far, int w, int hs, int vs) {
    if (hs == 1 && vs == 1) return near;
    if (hs == 1) {
        for (int i = 0; i < w; ++i) out[i] = static_cast<uint8_t>(div4(3 * near[i] + far[i] + 2));
        return out;
    }
    if (w == 1) {
        out[0] = out[1] = static_cast<uint8_t>(vs == 1 ? near[0] : div4(3 * near[0] + far[0] + 2));
        return out;
    }
    if (vs == 1) {
        out[0] = near[0];
        out[1] = static_cast<uint8_t>(div4(near[0] * 3 + near[1] + 2));
        int i = 1;
        for (; i < w - 1; ++i) {
            int n = 3 * near[i] + 2;
            out[i * 2] = static_cast<uint8_t>(div4(n + near[i - 1]));
            out[i * 2 + 1] = static_cast<uint8_t>(div4(n + near[i + 1]));
        }
        out[i * 2] = static_cast<uint8_t>(div4(near[w - 2] * 3 + near[w - 1] + 2));
        out[i * 2 + 1] = near[w - 1];
        return out;
    }
    int t1 = 3 * near[0] + far[0];
    out[0] = static_cast<uint8_t>(div4(t1 + 2));
    for (int i = 1; i < w; ++i) {
        int t0 = t1;
        t1 = 3 * near[i] + far[i];
        out[i * 2 - 1] = static_cast<uint8_t>(div16(3 * t0 + t1 + 8));
        out[i * 2] = static_cast<uint8_t>(div16(3 * t1 + t0 + 8));
    }
    out[w * 2 - 1] = static_cast<uint8_t>(div4(t1 + 2));
    return out;
}

// stb_image's colour conversion as it runs on x86-64: groups of 8 pixels in
// its SSE2 form (16-bit products, each term rounded down on its own), the
// rest of the row in its scalar form (12-bit factors, the green term's blue
// part cut to its high 16 bits).
constexpr int factor(float x) { return static_cast<int>(x * 4096.0f + 0.5f); }
constexpr int cr_to_r = factor(1.40200f), cr_to_g = factor(0.71414f);
constexpr int cb_to_g = factor(0.34414f), cb_to_b = factor(1.77200f);

uint8_t saturate(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Eight pixels at a time, exactly as stb_image's SSE2 kernel computes them.
void ycbcr_group_to_rgba(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
    const __m128i signflip = _mm_set1_epi8(-0x80);
    const __m128i cr_r = _mm_set1_epi16(static_cast<short>(cr_to_r)), cr_g = _mm_set1_epi16(static_cast<short>(-cr_to_g));
    const __m128i cb_g = _mm_set1_epi16(static_cast<short>(-cb_to_g)), cb_b = _mm_set1_epi16(static_cast<short>(cb_to_b));
    const __m128i y_bias = _mm_set1_epi8(static_cast<char>(128));
    const __m128i alpha = _mm_set1_epi16(255);
    __m128i y_bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
    __m128i cr_biased = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), signflip);
    __m128i cb_biased = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), signflip);
    __m128i y16 = _mm_srli_epi16(_mm_unpacklo_epi8(y_bias, y_bytes), 4);  // y * 16 + 8
    __m128i crw = _mm_unpacklo_epi8(_mm_setzero_si128(), cr_biased);     // (cr - 128) * 256
    __m128i cbw = _mm_unpacklo_epi8(_mm_setzero_si128(), cb_biased);
    __m128i r = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cr_r, crw), y16), 4);
    __m128i g = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(cb_g, cbw), y16), _mm_mulhi_epi16(crw, cr_g)), 4);
    __m128i b = _mm_srai_epi16(_mm_add_epi16(y16, _mm_mulhi_epi16(cbw, cb_b)), 4);
    __m128i rb = _mm_packus_epi16(r, b);
    __m128i ga = _mm_packus_epi16(g, alpha);
    __m128i t0 = _mm_unpacklo_epi8(rb, ga);
    __m128i t1 = _mm_unpackhi_epi8(rb, ga);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(t0, t1));
}

void ycbcr_row_to_rgba(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count) {
    const int grouped = count & ~7;
    for (int i = 0; i < grouped; i += 8) ycbcr_group_to_rgba(out + 4 * i, y + i, cb + i, cr + i);
    for (int i = grouped; i < count; ++i) {
        int y_fixed = (y[i] << 20) + (1 << 19);
        int c_r = cr[i] - 128, c_b = cb[i] - 128;
        out[4 * i] = saturate((y_fixed + c_r * (cr_to_r << 8)) >> 20);
        out[4 * i + 1] = saturate(
            (y_fixed + c_r * -(cr_to_g << 8) + ((c_b * -(cb_to_g << 8)) & static_cast<int>(0xffff0000))) >> 20);
        out[4 * i + 2] = saturate((y_fixed + c_b * (cb_to_b << 8)) >> 20);
        out[4 * i + 3] = 255;
    }
}

// Chroma row selection as stb_image steps it: output row j reads stored row
// j / vs and, between rows, its neighbour on the side j lies towards.
void planes_to_rgba(uint8_t* out, int width, int height, const uint8_t* const planes[3], const int strides[3],
                    int chroma_height, int hs, int vs) {
    const int w_lores = (width + hs - 1) / hs;
    std::vector<uint8_t> rows(2 * (static_cast<size_t>(width) + 3));
    uint8_t* cb_row = rows.data();
    uint8_t* cr_row = cb_row + width + 3;
    for (int j = 0; j < height; ++j) {
        uint8_t* line = out + static_cast<size_t>(j) * width * 4;
        const uint8_t* y = planes[0] + static_cast<size_t>(j) * strides[0];
        int near = j / vs, far = near;
        if (vs == 2) far = j % 2 ? std::min(near + 1, chroma_height - 1) : std::max(near - 1, 0);
        const uint8_t* cb = upsample_row(cb_row, planes[1] + static_cast<size_t>(near) * strides[1],
                                         planes[1] + static_cast<size_t>(far) * strides[1], w_lores, hs, vs);
        const uint8_t* cr = upsample_row(cr_row, planes[2] + static_cast<size_t>(near) * strides[2],
                                         planes[2] + static_cast<size_t>(far) * strides[2], w_lores, hs, vs);
        ycbcr_row_to_rgba(line, y, cb, cr, width);
    }
}

void gray_to_rgba(uint8_t* out, int width, int height, const uint8_t* plane, int stride) {
    for (int j = 0; j < height; ++j) {
        const uint8_t* y = plane + static_cast<size_t>(j) * stride;
        uint8_t* line = out + static_cast<size_t>(j) * width * 4;
        for (int i = 0; i < width; ++i) {
            line[4 * i] = line[4 * i + 1] = line[4 * i + 2] = y[i];
            line[4 * i + 3] = 255;
        }
    }
}

// Chroma factors of the subsamplings handled here; others go to stb_image.
bool chroma_factors(int subsampling, int& hs, int& vs) {
    switch (subsampling) {
        case TJSAMP_444: hs = 1, vs = 1; return true;
        case TJSAMP_422: hs = 2, vs = 1; return true;
        case TJSAMP_420: hs = 2, vs = 2; return true;
        case TJSAMP_440: hs = 1, vs = 2; return true;
        case TJSAMP_GRAY: hs = 1, vs = 1; return true;
        default: return false;
    }
}

DecodedPixels decode_jpeg(const void* bytes, size_t size, RoomAfter room_after) {
    DecodedPixels out{};
    tjhandle tj = tjInitDecompress();
    if (!tj) return out;
    int width = 0, height = 0, subsampling = 0, colorspace = 0, hs = 1, vs = 1;
    auto* jpeg = static_cast<const unsigned char*>(bytes);
    auto jpeg_size = static_cast<unsigned long>(size);
    bool gray = false;
    if (tjDecompressHeader3(tj, jpeg, jpeg_size, &width, &height, &subsampling, &colorspace) == 0 &&
        acceptable(width, height) && chroma_factors(subsampling, hs, vs) &&
        (colorspace == TJCS_YCbCr || (gray = colorspace == TJCS_GRAY && subsampling == TJSAMP_GRAY))) {
        const int plane_count = gray ? 1 : 3;
        int strides[3] = {}, heights[3] = {};
        size_t plane_bytes[3] = {}, total = 0;
        for (int p = 0; p < plane_count; ++p) {
            strides[p] = tjPlaneWidth(p, width, subsampling);
            heights[p] = tjPlaneHeight(p, height, subsampling);
            plane_bytes[p] = static_cast<size_t>(strides[p]) * heights[p];
            total += plane_bytes[p];
        }
        auto* plane_block = static_cast<uint8_t*>(std::malloc(total));
        uint8_t* planes[3] = {plane_block, nullptr, nullptr};
        for (int p = 1; p < plane_count; ++p) planes[p] = planes[p - 1] + plane_bytes[p - 1];
        // Warnings (a damaged or truncated stream) count as failures here too.
        if (plane_block && tjDecompressToYUVPlanes(tj, jpeg, jpeg_size, planes, width, strides, height,
                                                   TJFLAG_ACCURATEDCT) == 0) {
            uint8_t* block = allocate_block(width, height, room_after);
            if (block) {
                const uint8_t* const readable[3] = {planes[0], planes[1], planes[2]};
                if (gray) gray_to_rgba(block, width, height, planes[0], strides[0]);
                else planes_to_rgba(block, width, height, readable, strides, heights[1], hs, vs);
                out = {block, width, height};
            }
        }
        std::free(plane_block);
    }
    tjDestroy(tj);
    return out;
}

DecodedPixels decode_reference(const void* bytes, size_t size, RoomAfter room_after) {
    DecodedPixels out{};
    if (size > static_cast<size_t>(INT_MAX)) return out;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(static_cast<const stbi_uc*>(bytes), static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) return out;
    if (room_after) {
        // stb_image allocates with malloc: growing the block keeps the pixels.
        size_t bytes_needed = static_cast<size_t>(width) * height * 4 + room_after(width, height);
        auto* grown = static_cast<stbi_uc*>(std::realloc(pixels, bytes_needed));
        if (!grown) {
            stbi_image_free(pixels);
            return out;
        }
        pixels = grown;
    }
    return {pixels, width, height};
}

}  // namespace

DecodedPixels decode_rgba8(const void* bytes, size_t size, ImageDecoder decoder, RoomAfter room_after) {
    if (!bytes || size == 0) return {};
    if (decoder == ImageDecoder::Fast) {
        DecodedPixels fast{};
        if (is_jpeg(bytes, size)) fast = decode_jpeg(bytes, size, room_after);
        if (fast.pixels) return fast;
    }
    return decode_reference(bytes, size, room_after);
}
