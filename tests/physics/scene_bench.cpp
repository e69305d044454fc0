// The physics scene's heaviest moments with the shipped models, each run with
// the step on one thread and on every hardware thread:
//  - the show's own stretches, played from the shipped timeline as the scene
//    part plays them at 60 frames a second (row clock, tracks, director):
//    the stomp (15.0 with its 15.1 pours, rows 800–887), cheese added onto
//    the first bowl (3.1 + 4, rows 384–447), the pile (3.2 + 5 + 4, rows
//    448–511);
//  - fixed moments: the face filled with 1,024 pieces (7.1), 256 chips on top
//    of it (8), the pyramid's steady state at the 3,200-piece limit (11).
// Prints, per case, the mean, p99 and worst physics step and whole scene
// update per frame, and the mean active bodies and touching contact pairs.
// Run under Xvfb (the models need a GL context to load).
//
// Every case starts from the same random streams, so the figures of one
// thread and of all are of the same pieces.
//
// Usage: physics_scene_bench [measured frames per fixed case (240)] [only the cases whose name holds this]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/frame_driver.h"
#include "app/parts.h"
#include "app/sync_tracks.h"
#include "physics/director.h"
#include "physics/spawner.h"
#include "physics/world/sim.h"
#include "support/frame_harness.h"

namespace {

struct Figures {
    std::vector<double> step, update;
    double active = 0, pairs = 0;
    int most_pieces = 0;

    void add(double update_seconds) {
        step.push_back(director.last_step_seconds);
        update.push_back(update_seconds);
        active += sim_world->active_body_count();
        pairs += sim_world->contact_pair_count();
        most_pieces = std::max(most_pieces, static_cast<int>(item_count));
    }
};

struct Stats {
    double mean = 0, p99 = 0, worst = 0;
};

Stats stats(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    for (double x : v) s.mean += x;
    s.mean /= static_cast<double>(v.size());
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.worst = v.back();
    return s;
}

void print(const char* name, int threads, const Figures& f) {
    const Stats step = stats(f.step), update = stats(f.update);
    const double frames = static_cast<double>(std::max<size_t>(1, f.update.size()));
    std::printf("%-30s %3d %6d %6zu %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.0f %7.0f\n", name, threads, f.most_pieces,
                f.update.size(), 1e3 * step.mean, 1e3 * step.p99, 1e3 * step.worst, 1e3 * update.mean,
                1e3 * update.p99, 1e3 * update.worst, f.active / frames, f.pairs / frames);
    std::fflush(stdout);
}

template <class Update>
double timed(Update&& update) {
    const auto start = std::chrono::steady_clock::now();
    update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A new scene at the next update, from the same random streams every time.
void start_afresh() {
    scene_request_setup_afresh();
    rand_state = 1;
    seed_gaussian();
}

// The scene part as the show runs it, from first_row to last_row at 60
// frames a second; the scene is set up afresh at the first frame, as the
// timeline's own set-up at that row does.
Figures play_rows(double first_row, double last_row) {
    Figures f;
    start_afresh();
    const double first_second = first_row / ROWS_PER_SECOND;
    for (int frame = 0;; ++frame) {
        const double seconds = first_second + frame / 60.0;
        update_row_clock(seconds * PLAYBACK_BYTES_PER_SECOND);
        if (current_row >= last_row) break;
        frame_delta = 1.0f / 60.0f;
        f.add(timed([] { scene_part(PART_UPDATE, nullptr); }));
    }
    return f;
}

// One fixed scene type for a number of frames, everything else still.
float music_time_now = 100;
Figures hold(double param, int frames) {
    Figures f;
    SceneInputs in{};
    in.param = param;
    in.sim_speed = 1;
    in.frame_delta = 1.0f / 60.0f;
    for (int i = 0; i < frames; ++i) {
        in.music_time = music_time_now += in.frame_delta;
        f.add(timed([&] { scene_update(in); }));
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 240;
    const char* only = argc > 2 ? argv[2] : "";
    auto wanted = [&](const char* name) { return std::strstr(name, only) != nullptr; };
    if (!harness_open(64, 36)) {
        std::fprintf(stderr, "physics_scene_bench: no window with a GL 4.5 context (run under Xvfb)\n");
        return 1;
    }
    harness_frame(16666667);  // the load step: the models and the scene part's world
    const int all_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("\n%-30s %3s %6s %6s %7s %7s %7s %7s %7s %7s %7s %7s\n", "case (ms per frame)", "thr", "pieces",
                "frames", "step", "stp-p99", "stp-max", "update", "upd-p99", "upd-max", "active", "pairs");

    struct Stretch {
        const char* name;
        double first_row, last_row;
    };
    const Stretch stretches[] = {
        {"stomp 15.0 + 15.1, rows 800-887", 800, 888},
        {"cheese 3.1 + 4, rows 384-447", 384, 448},
        {"pile 3.2 + 5 + 4, rows 448-511", 448, 512},
    };
    for (const Stretch& s : stretches)
        for (int threads : {1, all_threads}) {
            if (!wanted(s.name)) continue;
            sim_world->set_worker_count(threads - 1);
            print(s.name, threads, play_rows(s.first_row, s.last_row));
        }

    for (int threads : {1, all_threads}) {
        sim_world->set_worker_count(threads - 1);
        if (wanted("7.1: face, 1,024 pieces")) {
            start_afresh();
            print("7.1: face, 1,024 pieces", threads, hold(7.1, frames));
            print("8: 256 chips on top of 7.1", threads, hold(8, frames));
        }
        if (wanted("11: pyramid, steady at 3,200")) {
            start_afresh();
            int filling = 0;
            while (item_count < max_items && filling++ < 3000) hold(11, 1);
            print("11: pyramid, steady at 3,200", threads, hold(11, frames));
        }
    }
    harness_close();
    return 0;
}
