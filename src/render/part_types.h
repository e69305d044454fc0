// What the frame driver and the show's parts share: the message codes, the
// shape of a part function, the frame record a draw receives, and the two
// values the frame driver sets each frame for the parts to read.
//
// Header only, on the render floor that every part's drawing already stands
// on, so a layer or the scene can serve as a part without knowing the
// application shell that dispatches to it.
//
// Contract
// - frame_delta and vertex_scratch are written by the frame driver alone:
//   frame_delta once per frame before any part runs, vertex_scratch once by
//   the load step (null until then). Everyone else only reads them. Main
//   thread only.
#pragma once
#include <cstddef>
#include <cstdint>

enum PartMessage : int32_t {
    PART_INIT = 0,         // argument: none; once to every part, in table order, at the start of loading
    PART_UPDATE = 2,       // argument: none; once per frame to the active part
    PART_DRAW = 3,         // argument: const FrameInfo*; shadow variant, then main variant
    PART_CLEAR_COLOR = 4,  // argument: float[4] preset to 0; the part may overwrite it
    PART_RESET = 5,        // scene part only; never sent by the frame driver
};

// Returns true when the part handled the message; the frame driver ignores it.
using PartFn = bool (*)(int32_t message, void* argument);

struct FrameInfo {
    double time;       // music time of this frame, seconds
    double delta;      // this frame's interval after refresh rounding, seconds
    float width;       // window framebuffer size in pixels, at least 1
    float height;
    bool shadow_pass;  // true for the variant drawn into the shadow map
};

// The frame interval in seconds as a float (the scene director reads it).
inline float frame_delta = 0.0f;

// 2 MiB of zero-filled scratch memory in which the background and the shape
// effect build their per-frame vertex data.
inline constexpr size_t vertex_scratch_size = 2097152;
inline uint8_t* vertex_scratch = nullptr;
