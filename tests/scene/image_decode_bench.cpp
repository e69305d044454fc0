// The model images decoded by stb_image and by the fast path, model by model,
// on one thread: time per decoder (best of three runs) and how far the fast
// pixels lie from stb_image's. Prints figures; not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scene/image_decode.h"
#include "scene/model_files.h"
#include "scene/model_parse.h"

namespace {

using Clock = std::chrono::steady_clock;

// Decodes every image of the model three times and returns the fastest run in milliseconds; each
// result is freed inside the loop, so freeing is part of the time.
double decode_all_ms(const tinygltf::Model& gltf, ImageDecoder decoder) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        Clock::time_point start = Clock::now();
        for (const tinygltf::Image& image : gltf.images) {
            // The image bytes are the buffer view's slice of its buffer.
            const tinygltf::BufferView& view = gltf.bufferViews[image.bufferView];
            DecodedPixels d = decode_rgba8(gltf.buffers[view.buffer].data.data() + view.byteOffset, view.byteLength,
                                           decoder);
            std::free(d.pixels);
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    std::printf("%-16s %7s %9s %9s %6s %12s %12s %12s\n", "model", "images", "stb (ms)", "fast (ms)", "ratio",
                "channels", "off by 1", "off by 2+");
    for (int slot = 0; slot < model_files_count; ++slot) {
        const EmbeddedFile& file = model_files[slot];
        ParsedModel parsed;
        std::string error;
        // A model that does not parse prints its error in place of figures and is skipped.
        if (!parse_model(file.bytes, static_cast<size_t>(file.size), parsed, error)) {
            std::printf("%-16s %s\n", file.name, error.c_str());
            continue;
        }
        const tinygltf::Model& gltf = parsed.gltf;
        size_t channels = 0, off_by[3] = {};
        for (const tinygltf::Image& image : gltf.images) {
            const tinygltf::BufferView& view = gltf.bufferViews[image.bufferView];
            const uint8_t* bytes = gltf.buffers[view.buffer].data.data() + view.byteOffset;
            DecodedPixels fast = decode_rgba8(bytes, view.byteLength, ImageDecoder::Fast);
            DecodedPixels reference = decode_rgba8(bytes, view.byteLength, ImageDecoder::Reference);
            // Images that either decoder refuses, or that come out at different sizes, are left
            // out of the channel counts but are still timed below.
            if (fast.pixels && reference.pixels && fast.width == reference.width && fast.height == reference.height) {
                size_t n = static_cast<size_t>(fast.width) * fast.height * 4;
                // Each channel's difference is capped at 2, so off_by[0] counts exact matches,
                // off_by[1] differences of one and off_by[2] all larger ones; 200 against 203
                // lands in off_by[2].
                for (size_t i = 0; i < n; ++i) ++off_by[std::min(std::abs(fast.pixels[i] - reference.pixels[i]), 2)];
                channels += n;
            }
            std::free(fast.pixels);
            std::free(reference.pixels);
        }
        double stb = decode_all_ms(gltf, ImageDecoder::Reference);
        double fast = decode_all_ms(gltf, ImageDecoder::Fast);
        // The ratio is stb time over fast time, so a value above 1 means the fast path took less
        // time.
        std::printf("%-16s %7zu %9.1f %9.1f %6.2f %12zu %12zu %12zu\n", file.name, gltf.images.size(), stb, fast,
                    stb / fast, channels, off_by[1], off_by[2]);
    }
    return 0;
}
