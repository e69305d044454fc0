/*
 * Drives one offline run of the show for a tool. show_run_open turns the rows into a frame span,
 * opens the hidden window and runs the loading frame, and with jump or exact seeking it also sets
 * up the jump or the replay; show_run_up then brings the schedule to first_frame. Progress keeps a
 * ring of recent (time, frames) samples, which progress_update turns into a terminal bar with a
 * rate and the time left. The stepping and replay loops poll stop_requested, which the signal
 * handlers set, so a run can end early. Frame counts in the bar are taken from
 * ShowRun::counted_from.
 */
#include "common/show_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/parts.h"
#include "app/show_replay.h"
#include "app/sync_tracks.h"
#include "physics/world/sim.h"

namespace {
using Clock = std::chrono::steady_clock;

std::string clock_text(double seconds) {
    // The !(>=) form also catches NaN, and the -1 that progress_update passes when the rate is
    // unknown shows as dashes; 359999 s is 99:59:59.
    if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
    // Rounds to the nearest second, so 59.6 s prints as "1:00".
    long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}
}  // namespace

volatile int stop_requested = 0;

namespace {
extern "C" void on_stop_signal(int) { stop_requested = 1; }
}  // namespace

void install_stop_handlers() {
    // The handlers only set the flag, and the loops read it between frames or replay slices.
    signal(SIGINT, on_stop_signal);
    signal(SIGTERM, on_stop_signal);
}

void progress_start(Progress* p, int64_t total) {
    *p = Progress{};
    // Only a terminal gets the bar, so logs piped from stderr get no carriage returns or escape
    // codes.
    p->enabled = isatty(STDERR_FILENO) == 1;
    // A total of at least 1 keeps the division that fills the bar from dividing by zero.
    p->total = std::max<int64_t>(1, total);
}

void progress_update(Progress* p, int64_t done, const char* phase) {
    if (!p->enabled) return;
    const Clock::time_point now = Clock::now();
    // Draws at most every 200 ms, except on the first call and once done reaches total, so the bar
    // always ends full.
    if (p->sample_count > 0 && now - p->last_draw < std::chrono::milliseconds(200) && done < p->total) return;
    p->last_draw = now;
    // The rate over the oldest sample kept (about the last six seconds), so the
    // estimate follows the sections that cost more or less than the average.
    const int slot = p->sample_count % Progress::kSamples;
    p->sample_time[slot] = now;
    p->sample_done[slot] = done;
    ++p->sample_count;
    // Once the ring is full, the slot written next holds the oldest sample; after 33 samples slot
    // 0 holds sample 33, so slot 1 is the oldest.
    const int oldest = p->sample_count <= Progress::kSamples ? 0 : p->sample_count % Progress::kSamples;
    const double span = std::chrono::duration<double>(now - p->sample_time[oldest]).count();
    const int64_t frames = done - p->sample_done[oldest];
    // The rate needs over half a second of span and some frames done, or it shows "-- fps" and
    // "--:--" left.
    const double fps = span > 0.5 && frames > 0 ? frames / span : 0.0;
    const double left = fps > 0.0 ? (p->total - done) / fps : -1.0;

    constexpr int width = 30;
    // Clamping done keeps the bar from overfilling, and multiplying before dividing keeps the
    // integer fraction exact.
    const int filled = static_cast<int>(width * std::min<int64_t>(done, p->total) / p->total);
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    char fps_text[32] = "-- fps";
    if (fps > 0.0) std::snprintf(fps_text, sizeof fps_text, "%.1f fps", fps);
    // The \r returns to the start of the line and \033[K clears whatever a longer earlier line
    // left behind.
    std::fprintf(stderr, "\r%-8s [%s] %lld/%lld frames  %s  %s left\033[K", phase, bar,
                 static_cast<long long>(done), static_cast<long long>(p->total), fps_text, clock_text(left).c_str());
    std::fflush(stderr);
}

void progress_finish(Progress* p) {
    if (p->enabled && p->sample_count > 0) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void show_run_frames(const ShowRunDesc& desc, int64_t* first_frame, int64_t* end_frame) {
    // Rows become seconds through ROWS_PER_SECOND, and the max keeps the span at least one frame
    // even when both rows fall within the same frame.
    const FrameSchedule schedule{desc.fps};
    *first_frame = schedule.first_frame_at(desc.from_row / ROWS_PER_SECOND);
    *end_frame = std::max(*first_frame + 1, schedule.first_frame_at(desc.to_row / ROWS_PER_SECOND));
}

// VELMO_PHYSICS_THREADS=N steps the physics on N threads (the frame's own
// and N − 1 workers) instead of every hardware thread: the frames are the
// same whatever N, and this is how a test or a doubting user sees it.
static bool take_physics_threads(std::string* error) {
    const char* text = std::getenv("VELMO_PHYSICS_THREADS");
    // When the variable is unset, sim_worker_threads keeps whatever value it already had.
    if (!text) return true;
    char* end = nullptr;
    const long threads = std::strtol(text, &end, 10);
    // The whole string must be a decimal number, so "", "4x", "0" and "65" are all refused.
    if (end == text || *end != '\0' || threads < 1 || threads > 64) {
        *error = std::string("VELMO_PHYSICS_THREADS must be a whole number from 1 to 64, not \"") + text + "\"";
        return false;
    }
    // One thread less because the frame's own thread steps too, so N=1 runs no workers.
    sim_worker_threads = static_cast<int32_t>(threads - 1);
    return true;
}

bool show_run_open(const ShowRunDesc& desc, ShowRun* run, std::string* error) {
    *run = ShowRun{};
    if (!take_physics_threads(error)) return false;
    run->schedule.fps = desc.fps;
    show_run_frames(desc, &run->first_frame, &run->end_frame);
    // last_frame can only shorten the span: with first 100, end 200 and last_frame 149, end
    // becomes 150, and -1 never applies.
    if (desc.last_frame >= run->first_frame) run->end_frame = std::min(run->end_frame, desc.last_frame + 1);
    if (!offline_show_open({.width = desc.width, .height = desc.height, .antialias = desc.antialias,
                            .window_title = desc.window_title})) {
        *error = "cannot open a hidden " + std::to_string(desc.width) + "x" + std::to_string(desc.height) +
                 " window with an OpenGL 4.5 context (is DISPLAY set?)";
        return false;
    }
    run->seek = desc.seek;
    run->schedule.run_loading_frame();
    if (desc.seek == SeekMode::Jump) {
        run->schedule.jump_to(run->first_frame);
        // The scene, if the first frame has one, is set up from that row alone.
        scene_setup_afresh_requested = true;
        // After a jump the frames before first_frame never run, so counting starts there; exact
        // and run keep 0 and count the run-up as well.
        run->counted_from = run->first_frame;
    }
    if (desc.seek == SeekMode::Exact) replay_start(desc.fps);
    progress_start(&run->progress, run->end_frame - run->counted_from);
    return true;
}

void show_run_replay_to(ShowRun* run, int64_t frame) {
    const Clock::time_point start = Clock::now();
    // The frames run before this call, so that only this call's frames are added below.
    const int64_t from = replay_frames_run();
    replay_rejoin(run->schedule.next_frame);
    replay_set_target(frame);
    // In slices, so the progress bar moves and a stop is heard.
    while (!replay_advance(0.2)) {
        progress_update(&run->progress, replay_next_frame() - run->counted_from, "replay");
        // Stopping returns before the timing and the landing, so a stopped replay adds nothing to
        // the totals.
        if (stop_requested) return;
    }
    run->replay_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    run->replayed_frames += replay_frames_run() - from;
    run->schedule.land_after_replay(frame);
}

void show_run_up(ShowRun* run) {
    if (run->seek == SeekMode::Exact) {
        show_run_replay_to(run, run->first_frame);
        return;
    }
    // A jump has already put the schedule at first_frame, so this loop only steps, and draws, in
    // run mode.
    while (run->schedule.next_frame < run->first_frame && !stop_requested) {
        run->schedule.step();
        progress_update(&run->progress, show_run_frames_done(*run), "run-up");
    }
}

int64_t show_run_frames_done(const ShowRun& run) { return run.schedule.next_frame - run.counted_from; }

std::string show_run_replay_line(const ShowRun& run) {
    if (run.seek != SeekMode::Exact) return {};
    char text[160];
    // A zero duration gives a rate of 0 instead of a division by zero.
    std::snprintf(text, sizeof text, "replayed %lld frames without drawing in %.2f s, %.0f frames a second",
                  static_cast<long long>(run.replayed_frames), run.replay_seconds, run.replay_seconds > 0 ? run.replayed_frames / run.replay_seconds : 0.0);
    return text;
}

double show_frame_row(const FrameSchedule& schedule, int64_t frame) {
    // Uses the music frames before this show frame, divided by kMusicFrameRate, as seconds, so the
    // row follows the music time rather than frame / fps.
    return static_cast<double>(schedule.music_frames_before(frame)) / kMusicFrameRate * ROWS_PER_SECOND;
}
