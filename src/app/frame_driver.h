// The show's spine: the four application callbacks, the load step at the end
// of the first frame, and the per-frame order of work (app_frame reads like a
// numbered list of it). Every callback runs on the main thread; inside the load
// step the music and the model images also decode on threads of their own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/parts.h"
#include "platform/app_window.h"

struct FrameDriverState {
    bool loading = true;          // from program start until the end of load_step
    bool models_loaded = false;   // set by load_step after the model loads
    int active_part = 0;          // 0, 1 or 2; recomputed every frame
    uint64_t last_frame_time = 0; // ns since clock set-up at the previous frame; 0 before the first
    double delta = 0.0;           // this frame's rounded interval in seconds
    int frame_count = 0;          // app_frame calls so far
    int load_step_count = 0;      // load_step runs so far (1 once loaded)
};

extern FrameDriverState frame_driver;

// frame_delta and vertex_scratch, which this driver sets for the parts, are
// declared with the part types (render/part_types.h).

// Marks at the boundaries of the frame's stages and of the load step's, for a
// tool that times them (velmo-bench). The show leaves the hook null; then
// nothing is called. A frame runs BEGIN (then clock, spectrum, row clock and the
// part's update), DRAW (spectrum upload, targets, shadow and off-screen
// passes), POST (bloom, composite, commit), END; the load step then runs
// LOAD_PARTS (the music's decode begun on its own thread, PART_INIT),
// LOAD_MODELS, LOAD_SPECTRUM, LOAD_MUSIC (the device started, then the wait
// for the rest of the decode), LOAD_FFT and LOAD_END.
enum FrameMark : int {
    FRAME_MARK_BEGIN,
    FRAME_MARK_DRAW,
    FRAME_MARK_POST,
    FRAME_MARK_END,
    FRAME_MARK_LOAD_PARTS,
    FRAME_MARK_LOAD_MODELS,
    FRAME_MARK_LOAD_SPECTRUM,
    FRAME_MARK_LOAD_MUSIC,
    FRAME_MARK_LOAD_FFT,
    FRAME_MARK_LOAD_END,
    FRAME_MARK_COUNT
};
extern void (*frame_mark_hook)(FrameMark mark);

// Models loaded and the spectrum set up: after loading this always holds.
bool content_ready();

void app_init();
// One frame: the interval from the clock, the fetcher, frame_update with the
// music's newest history and position, frame_draw, and the load step at the
// end of the first frame.
void app_frame();
// The frame's interval (rounded already) as delta and frame_delta.
void set_frame_interval(uint64_t interval_ns);
// The frame's update without the clock, the fetcher or the GPU: the spectrum
// step over mono_history (none when null), the row clock from the playback
// position, the active part and its PART_UPDATE. A replay runs the show's
// history with this alone.
void frame_update(const float* mono_history, double playback_position);
// The frame's drawing from the state the updates left: the spectrum's upload,
// targets, shadow and off-screen passes, post chain and commit. It changes
// nothing a later update reads, so a paused program may draw it again and again.
void frame_draw();
void load_step();
void app_event(const platform::Event* event);
void app_cleanup();
