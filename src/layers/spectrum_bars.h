// The spectrum as a row of bars, drawn with the shape renderer: the bars that
// the background and the shape effect both draw.
#pragma once
#include <cstdint>

#include "render/math3d.h"

constexpr int spectrum_bar_count = 512;

// The spectrum as 512 vertical bars of `colour`, one per bin, side by side
// across x in [−1, 1) of world space, bin i of height spectrum[i] centred on
// y = 0, seen through wvp. The instance data is built in scratch (matrices,
// then colours). Nothing is drawn without a spectrum or scratch memory.
void draw_spectrum_bars(const mat4& wvp, const float* spectrum, vec4 colour, uint8_t* scratch);
