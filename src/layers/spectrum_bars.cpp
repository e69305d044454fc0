/*
 * Builds one instance per bin in the caller's scratch memory: all 512 matrices first, then the
 * colours after them. It hands them to the shape renderer as lines, each one stretched along y by
 * its bin's value.
 */
#include "layers/spectrum_bars.h"

#include <cmath>

#include "layers/shape_renderer.h"

void draw_spectrum_bars(const mat4& wvp, const float* spectrum, vec4 colour, uint8_t* scratch) {
    if (!spectrum || !scratch) return;
    mat4* matrices = reinterpret_cast<mat4*>(scratch);
    vec4* colours = reinterpret_cast<vec4*>(scratch + spectrum_bar_count * sizeof(mat4));
    const mat4 upright = rotate(0.0f, {0.0f, 0.0f, 1.0f});
    for (int i = 0; i < spectrum_bar_count; ++i) {
        // Bin 0 sits at x = −1, bin 256 at 0 and bin 511 at 0.99609375. The spacing of 2/512
        // equals the line width passed below.
        float x = static_cast<float>(i) * (2.0f / 512.0f) - 1.0f;
        matrices[i] = translate({x, 0.0f, 0.0f}) * upright * scale({1.0f, spectrum[i], 1.0f});
        colours[i] = colour;
    }
    draw_shapes(SHAPE_LINE, wvp, {0.0f, 0.0f, 1.0f}, static_cast<float>(M_PI) / 2.0f, 2.0f / 512.0f,
                spectrum_bar_count, matrices, colours);
}
