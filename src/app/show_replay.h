// Exact replay: the show's running state at any frame of the manual clock,
// reached without drawing. The picture at a row depends on what came before
// it (the physics, the director, the environments, both random streams, the
// smoothed spectrum); the replay runs the frame's updates alone (spectrum step,
// row clock, the active part's update) from the state before show frame 0, as
// the show at a fixed frame rate would run them, so the frame drawn after it is
// the one the show draws there.
//
// Contract
// - Show frame k is the frame that sees music_frames_before(k) music frames
//   played and, like the offline tools' frames, an interval of one period: the
//   loading frame is frame_time_ns(fps, 1), frame k ends at frame_time_ns(fps,
//   k + 2). The history comes from the decoded music (mono_history_at), never
//   from the playback device.
// - replay_start, once the load step has run, saves the state before frame 0.
//   While replaying, the state at the start of every frame whose update resets
//   the scene is saved too (a reset starts a new world: what came before no
//   longer matters). A replay starts from the latest saved state at or before
//   where it goes, or goes on from the live state when that lies on the way.
// - Saved states are small (the scene part's state besides world and graph,
//   and the smoothed spectrum: under 3 KiB each) and at most kMaxSavedStates
//   are kept: under 1.5 MiB. Past that no more are saved; replays then start
//   from the last one.
// - The live state is the replay's until replay_leave (the program ran frames
//   of its own) or until replay_forget_from_row drops it (keys before it
//   changed); the next replay_advance then starts from a saved state.
// - Main thread only, with the show open and loaded.
#pragma once
#include <cstddef>
#include <cstdint>

// Frames of music (44,100 a second) played before show frame k at fps.
int64_t music_frames_before(int fps, int64_t frame);
// The manual clock's time after `periods` periods of 1/fps s, in ns.
uint64_t frame_time_ns(int fps, int64_t periods);
// The first show frame whose music time reaches `seconds` (or falls short of
// it by under a tenth of a frame, so a row written with two decimals lands on
// the frame it names).
int64_t first_frame_at(int fps, double seconds);

constexpr size_t kMaxSavedStates = 512;

// Forgets every saved state and saves the one before frame 0.
void replay_start(int fps);
bool replay_started();
int replay_fps();

// Where to go: the state after the updates of frames 0 to end_frame − 1, that
// is, ready for frame end_frame's update (the offline tools) or, with
// end_frame = k + 1, ready to draw frame k (the editor).
void replay_set_target(int64_t end_frame);
int64_t replay_target();
// Runs updates toward the target for about budget_seconds (at least one
// update; 0 or less: until there). True once the live state is at the target.
bool replay_advance(double budget_seconds);
// The frame whose update the live state is ready for; −1 when the live state
// is not the replay's.
int64_t replay_next_frame();
// Updates run by replays so far (for the figures).
int64_t replay_frames_run();

// The program ran frames of its own: the live state is no longer on the grid.
void replay_leave();
// The program ran frames of its own exactly on the grid (an offline tool
// drawing them): the live state is ready for next_frame's update.
void replay_rejoin(int64_t next_frame);
// Keys that the updates read changed from this row on: states saved after the
// first frame at that row are dropped, and so is the live state if it is later.
void replay_forget_from_row(double row);

size_t replay_saved_state_count();
size_t replay_saved_state_bytes();
