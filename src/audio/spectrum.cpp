/*
 * Keeps one file-level SpectrumState that holds the real-FFT plan, its complex output, the per-bin
 * bytes and the smoothed values. spectrum_setup sizes the two arrays and create_fft_plan allocates
 * the plan. Each spectrum_step_with then transforms a history, turns each bin into a byte and
 * blends those bytes into the smoothed values. It does nothing until both setup and plan exist.
 * The accessors hand out raw pointers into the vectors, and spectrum_shutdown returns everything
 * to the empty state.
 */
#include "audio/spectrum.h"

#include <algorithm>

#include <kiss_fftr.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/music.h"

namespace {

// 1 - 0.9 evaluated in single precision, and 0.9: the pair sums to exactly 1,
// so a bin held at byte 255 never rises above 1 (it settles one step below).
const float kNewWeight = std::bit_cast<float>(0x3DCCCCD0u);  // 0.100000024
const float kOldWeight = std::bit_cast<float>(0x3F666666u);  // 0.9

struct SpectrumState {
    int bins = 0;
    std::vector<uint8_t> bytes;
    std::vector<float> smoothed;
    kiss_fftr_cfg plan = nullptr;
    // The real transform writes kFftSize / 2 + 1 = 513 complex bins; the loops below read only the
    // first 512, so the last one is never used.
    kiss_fft_cpx transform[kFftSize / 2 + 1]{};
};

SpectrumState spectrum;

}  // namespace

void spectrum_setup() {
    spectrum.bins = kSpectrumBins;
    spectrum.bytes.assign(kSpectrumBins, 0);
    spectrum.smoothed.assign(kSpectrumBins, 0.0f);
}

void create_fft_plan() {
    // Allocates only once: a second call keeps the existing plan.
    if (spectrum.plan == nullptr) spectrum.plan = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
}

void spectrum_step() { spectrum_step_with(acquire_mono_history()); }

void spectrum_step_with(const float* history) {
    // Before setup or before the plan exists the bytes and smoothed values stay as they are.
    if (spectrum.plan == nullptr || spectrum.bins == 0) return;
    kiss_fftr(spectrum.plan, history, spectrum.transform);
    for (int i = 0; i < kSpectrumBins; ++i) {
        const float re = spectrum.transform[i].r;
        const float im = spectrum.transform[i].i;
        const float magnitude = std::sqrt(re * re + im * im);
        // Multiplying by 64 and 0.001953125 is a division by 8. For example, a magnitude of 4
        // gives 0.5 and the byte 127 (127.5 truncated); any magnitude of 8 or more clamps to 255.
        float v = static_cast<float>(static_cast<double>(magnitude) * 64.0 * 0.001953125);
        if (v > 1.0f) v = 1.0f;
        spectrum.bytes[i] = static_cast<uint8_t>(v * 255);
    }
    for (int i = 0; i < spectrum.bins; ++i) {
        const float s = static_cast<float>(spectrum.bytes[i]) / 255.0f;
        // Starting from 0 with a steady byte of 255, the value reads 0.1 after one frame and 0.19
        // after two.
        spectrum.smoothed[i] = kNewWeight * s + kOldWeight * spectrum.smoothed[i];
    }
}

int spectrum_bins() { return spectrum.bins; }
// Null when the vector is empty, which is before setup and after shutdown.
const uint8_t* spectrum_bytes() { return spectrum.bytes.empty() ? nullptr : spectrum.bytes.data(); }
const float* smoothed_spectrum() { return spectrum.smoothed.empty() ? nullptr : spectrum.smoothed.data(); }

void restore_smoothed_spectrum(const float* values) {
    // Copies as many floats as the smoothed array holds, which is none after shutdown, so the
    // caller must supply at least spectrum_bins() values.
    std::copy(values, values + spectrum.smoothed.size(), spectrum.smoothed.begin());
}

void spectrum_shutdown() {
    spectrum.bins = 0;
    spectrum.bytes.clear();
    spectrum.bytes.shrink_to_fit();
    spectrum.smoothed.clear();
    spectrum.smoothed.shrink_to_fit();
    kiss_fftr_free(spectrum.plan);
    spectrum.plan = nullptr;
}
