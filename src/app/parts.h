// The show's parts: three message-driven functions in a fixed table, indexed
// by the "part" track. Only the active part receives messages in a frame.
#pragma once
#include <cstdint>

#include "physics/scene_inputs.h"
#include "render/part_types.h"

constexpr int part_count = 3;

// 0 the empty part, 1 the shape effect part, 2 the scene part. Mutable only so
// that tests can observe the messages; the show never changes it.
extern PartFn part_table[part_count];

bool empty_part(int32_t message, void* argument);
bool shape_effect_part(int32_t message, void* argument);
bool scene_part(int32_t message, void* argument);

// Set by a program that moves the playback position (a tool that jumps; the
// show never jumps): at its next update the scene part is to set its current
// scene up afresh, as at its first update, and clear the flag.
extern bool scene_setup_afresh_requested;

// What the scene part reads this frame from the tracks at current_row and the clock.
SceneInputs scene_inputs();

// The part index for a "part" track value: truncated toward zero, negative
// values raised to 0, then taken modulo the table size.
int select_part(double part_value);

// The clear colour that the shape effect and scene parts answer: (247, 173, 40)/255;
// the alpha stays as the caller set it (the frame driver passes 0).
void write_part_clear_color(float* rgba);
