/*
 * Re-runs the show's per-frame updates without drawing, to bring the scene and the smoothed
 * spectrum to a target frame at a fixed fps. run_frame feeds frame_update the music position and
 * mono history that frame j would see. Before each frame's update it saves the state, and it keeps
 * that state only when the update changed director.resets. The saved list always starts with frame
 * 0 and stays in frame order. This lets replay_advance restore the nearest saved state instead of
 * starting over, and replay_forget_from_row discards saved states that an edited row makes stale.
 */
#include "app/show_replay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/frame_driver.h"
#include "app/parts.h"
#include "app/sync_tracks.h"
#include "audio/music.h"
#include "audio/pcm_format.h"
#include "audio/spectrum.h"
#include "physics/director.h"
#include "platform/clock.h"

namespace {

struct SavedState {
    int64_t frame;  // the state at the start of this frame
    scene_state_s scene;
    float smoothed[kSpectrumBins];
};

struct ReplayState {
    bool started = false;
    int fps = 60;
    std::vector<SavedState> saved;  // ascending frames; saved[0] is frame 0
    // The frame the live state will update next; -1 means the live state is not the replay's, so
    // the next advance restores.
    int64_t live_next = -1;
    int64_t target = 0;
    int64_t frames_run = 0;
    SavedState pending{};
    float history[kMonoHistoryLength];
};
ReplayState replay;

void save_into(SavedState* s, int64_t frame) {
    s->frame = frame;
    save_scene_state(&s->scene);
    const float* smoothed = smoothed_spectrum();
    if (smoothed) std::copy(smoothed, smoothed + kSpectrumBins, s->smoothed);
}

void restore(const SavedState& s) {
    restore_scene_state(s.scene);
    restore_smoothed_spectrum(s.smoothed);
    scene_setup_afresh_requested = false;
    replay.live_next = s.frame;
}

// Keeps a state saved while replaying, in frame order, once per frame.
void keep(const SavedState& s) {
    // Past the cap, states are simply not kept; replays then start from an earlier one.
    if (replay.saved.size() >= kMaxSavedStates) return;
    auto at = std::lower_bound(replay.saved.begin(), replay.saved.end(), s.frame,
                               [](const SavedState& a, int64_t frame) { return a.frame < frame; });
    if (at != replay.saved.end() && at->frame == s.frame) return;
    replay.saved.insert(at, s);
}

// One frame's update, exactly as the show at replay.fps runs it.
void run_frame(int64_t j) {
    save_into(&replay.pending, j);
    const int64_t resets = director.resets;
    const int fps = replay.fps;
    // Show frame j is app_frame call j+2, after the loading frame, so its delta is the period from
    // j+1 to j+2. At 60 fps that is 33,333,333 − 16,666,667 ns before rounding.
    set_frame_interval(platform::round_to_common_refresh_rate(frame_time_ns(fps, j + 2) - frame_time_ns(fps, j + 1)));
    const int64_t played = music_frames_before(fps, j);
    mono_history_at(played, replay.history);
    // The playback position is in bytes, so it is frames times bytes per frame.
    frame_update(replay.history, static_cast<double>(played) * kPcmBytesPerFrame);
    if (director.resets != resets) keep(replay.pending);
    replay.live_next = j + 1;
    ++replay.frames_run;
}

// The latest saved state at or before `frame`.
const SavedState* saved_at_or_before(int64_t frame) {
    const SavedState* best = nullptr;
    for (const SavedState& s : replay.saved) {
        // The list is ascending, so the first later frame ends the search.
        if (s.frame > frame) break;
        best = &s;
    }
    return best;
}

}  // namespace

// Integer division truncates: at 44,100 and 60 fps, frame 1 gives 735.
int64_t music_frames_before(int fps, int64_t frame) { return frame * kPcmSampleRate / fps; }

uint64_t frame_time_ns(int fps, int64_t periods) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(periods) * 1e9 / fps));
}

int64_t first_frame_at(int fps, double seconds) {
    // The 0.1 allows a tenth of a frame short: 1.001 s at 60 fps gives ceil(59.96) = 60. Negative
    // times give 0.
    return std::max<int64_t>(0, static_cast<int64_t>(std::ceil(seconds * fps - 0.1)));
}

void replay_start(int fps) {
    replay.saved.clear();
    replay.saved.reserve(kMaxSavedStates);
    replay.started = true;
    replay.fps = fps;
    replay.frames_run = 0;
    SavedState first{};
    save_into(&first, 0);
    replay.saved.push_back(first);
    replay.live_next = 0;
    replay.target = 0;
}

bool replay_started() { return replay.started; }
int replay_fps() { return replay.fps; }

void replay_set_target(int64_t end_frame) { replay.target = std::max<int64_t>(0, end_frame); }
int64_t replay_target() { return replay.target; }

bool replay_advance(double budget_seconds) {
    if (!replay.started) return false;
    const int64_t target = replay.target;
    // Start over from a saved state when the live state is behind us, or
    // when a saved one lies between it and the target.
    const SavedState* from = saved_at_or_before(target);
    // For example, with live_next 100, target 300 and a state saved at 250, the replay restores
    // 250. With a target of 50, it restores the latest state at or before 50.
    if (from && (replay.live_next < 0 || replay.live_next > target || from->frame > replay.live_next)) restore(*from);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    while (replay.live_next < target) {
        run_frame(replay.live_next);
        // A budget of zero or less means no limit. At least one frame runs before the time is
        // checked.
        if (budget_seconds > 0 && std::chrono::duration<double>(Clock::now() - start).count() >= budget_seconds)
            break;
    }
    return replay.live_next == target;
}

int64_t replay_next_frame() { return replay.live_next; }
int64_t replay_frames_run() { return replay.frames_run; }

void replay_leave() { replay.live_next = -1; }
void replay_rejoin(int64_t next_frame) { replay.live_next = next_frame; }

void replay_forget_from_row(double row) {
    if (!replay.started) return;
    const int64_t first_changed = first_frame_at(replay.fps, row / ROWS_PER_SECOND);
    while (replay.saved.size() > 1 && replay.saved.back().frame > first_changed) replay.saved.pop_back();
    if (replay.live_next > first_changed) replay.live_next = -1;
}

size_t replay_saved_state_count() { return replay.saved.size(); }
size_t replay_saved_state_bytes() { return replay.saved.size() * sizeof(SavedState); }
