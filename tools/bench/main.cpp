// velmo-bench: the show's frame timed stage by stage (see --help). Frames are
// driven by the manual clock at 60 frames per second, so every run measures
// the same frames. After each frame the tool waits for the GPU (glFinish,
// outside the timed stages): the CPU figures are the frame's own work, and the
// timer queries of that frame are ready to read.
#include <epoxy/gl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/frame_driver.h"
#include "app/show_replay.h"
#include "app/sync_tracks.h"
#include "bench_options.h"
#include "common/show_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// The three stages of a frame and the whole of it, between the frame driver's marks.
constexpr int kStageCount = 4;
// Stage i is the time from mark kStageFrom[i] to mark kStageTo[i]. The fourth stage, "frame",
// spans BEGIN to END, so it covers the other three and any gaps between them. All three arrays
// must stay parallel and kStageCount long.
constexpr const char* kStageNames[kStageCount] = {"update", "draw", "post", "frame"};
constexpr FrameMark kStageFrom[kStageCount] = {FRAME_MARK_BEGIN, FRAME_MARK_DRAW, FRAME_MARK_POST, FRAME_MARK_BEGIN};
constexpr FrameMark kStageTo[kStageCount] = {FRAME_MARK_DRAW, FRAME_MARK_POST, FRAME_MARK_END, FRAME_MARK_END};

// Load stage i spans FRAME_MARK_LOAD_PARTS + i to FRAME_MARK_LOAD_PARTS + i + 1, so these names
// must follow the order of those consecutive marks.
constexpr int kLoadStageCount = 5;
constexpr const char* kLoadStageNames[kLoadStageCount] = {"part_init", "models", "spectrum", "music", "fft_plan"};

// The latest CPU time of each frame mark, overwritten whenever the mark fires again. There is one
// GL timestamp query per mark, used only while gpu_timer is set.
struct Marks {
    Clock::time_point cpu[FRAME_MARK_COUNT];
    bool gpu_timer = false;
    GLuint queries[FRAME_MARK_COUNT] = {};
};
// Global so that on_mark, called through frame_mark_hook, and main can share it.
Marks marks;

// Every mark gets a CPU time. Only marks up to FRAME_MARK_END get a GPU timestamp, and only once
// gpu_timer is set, which happens after loading and the run-up.
void on_mark(FrameMark m) {
    marks.cpu[m] = Clock::now();
    if (marks.gpu_timer && m <= FRAME_MARK_END) glQueryCounter(marks.queries[m], GL_TIMESTAMP);
}

// Milliseconds between the latest recordings of a and b. The figure only means something when both
// marks fired in the same frame or the same load step.
double ms_between(FrameMark a, FrameMark b) {
    return std::chrono::duration<double, std::milli>(marks.cpu[b] - marks.cpu[a]).count();
}

// One sample per frame per stage. append grows every vector together, so gpu holds zeros when the
// driver has no timer.
struct Series {
    std::vector<double> cpu[kStageCount];
    std::vector<double> gpu[kStageCount];
};

// Frames grouped by their (part, param) pair. first_row is the row of the first frame seen with
// that pair and last_row the row of the latest one. A pair that comes back later joins its earlier
// section, so the row range can span other sections.
struct Section {
    int part = 0, param = 0;  // the active part and "param" truncated toward zero
    double first_row = 0.0, last_row = 0.0;
    Series series;
};

struct Summary {
    double mean = 0, median = 0, p99 = 0, max = 0;
};

// Takes a copy so sorting leaves the caller's series alone; an empty series gives all zeros.
// Median of 4 values: the mean of v[1] and v[2]. p99 of 250 values: ceil(247.5) = 248, so v[247];
// of 1 value: ceil(0.99) = 1, so v[0].
Summary summarise(std::vector<double> v) {
    Summary s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / static_cast<double>(v.size());
    s.median = v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    // Nearest rank: the smallest value that at least 99 % of the frames do not exceed.
    s.p99 = v[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1];
    s.max = v.back();
    return s;
}

nlohmann::json summary_json(const Summary& s) {
    return {{"mean", s.mean}, {"median", s.median}, {"p99", s.p99}, {"max", s.max}};
}

// The frame count comes from cpu[0] because all eight vectors have the same length. Without a
// timer, gpu_ms is null rather than absent.
nlohmann::json series_json(const Series& series, bool gpu) {
    nlohmann::json out;
    out["frames"] = series.cpu[0].size();
    for (int i = 0; i < kStageCount; ++i) out["cpu_ms"][kStageNames[i]] = summary_json(summarise(series.cpu[i]));
    if (gpu)
        for (int i = 0; i < kStageCount; ++i) out["gpu_ms"][kStageNames[i]] = summary_json(summarise(series.gpu[i]));
    else
        out["gpu_ms"] = nullptr;
    return out;
}

// Prints the four CPU rows, then the four GPU rows only when gpu is set.
void print_series(FILE* report, const char* title, const Series& series, bool gpu) {
    std::fprintf(report, "%s  (%zu frames)\n", title, series.cpu[0].size());
    std::fprintf(report, "  %-12s %8s %8s %8s %8s\n", "ms", "mean", "median", "p99", "max");
    for (int pass = 0; pass < (gpu ? 2 : 1); ++pass) {
        for (int i = 0; i < kStageCount; ++i) {
            Summary s = summarise(pass ? series.gpu[i] : series.cpu[i]);
            std::string name = std::string(pass ? "gpu " : "cpu ") + kStageNames[i];
            std::fprintf(report, "  %-12s %8.3f %8.3f %8.3f %8.3f\n", name.c_str(), s.mean, s.median, s.p99,
                         s.max);
        }
    }
}

// part % 3 picks one of the three names. Only part 2 calls its param a scene type. snprintf cuts
// the title to 127 characters.
std::string section_title(const Section& s) {
    static const char* const parts[] = {"empty part", "shape effect", "scene"};
    char text[128];
    std::snprintf(text, sizeof text, "part %d (%s), %s %d, rows %.1f-%.1f", s.part, parts[s.part % 3],
                  s.part == 2 ? "scene type" : "param", s.param, s.first_row, s.last_row);
    return text;
}

// Pushes one frame's four stage values into each of the eight vectors, keeping their lengths
// equal.
void append(Series* series, const double* cpu, const double* gpu) {
    for (int i = 0; i < kStageCount; ++i) {
        series->cpu[i].push_back(cpu[i]);
        series->gpu[i].push_back(gpu[i]);
    }
}

// The exact replay's figures: a cold replay from row 0 to the end with the
// times at which rows 600, 900 and 1200 were reached, then later jumps to
// rows scattered over the show, back and forth, from the states saved on the
// way (show_replay.h).
int replay_figures(const BenchOptions& o, FILE* report) {
    // Opens a run from row 0 to the end in Exact mode whatever the options say. Only size and
    // antialias are taken from them.
    ShowRun run;
    std::string message;
    if (!show_run_open({.width = o.width, .height = o.height, .fps = 60, .antialias = o.antialias, .from_row = 0,
                        .to_row = kLastRow, .seek = SeekMode::Exact, .window_title = "velmo-bench"},
                       &run, &message)) {
        std::fprintf(stderr, "velmo-bench: %s\n", message.c_str());
        return 1;
    }
    // Converts rows to seconds with ROWS_PER_SECOND, then finds the first 60 fps frame at that
    // time, as first_frame_at computes it.
    auto frame_of = [](double row) { return first_frame_at(60, row / ROWS_PER_SECOND); };
    auto seconds_since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    // The times in reached are cumulative from the cold start, so reached[3] is the whole replay.
    // Each milestone calls replay_advance(0.5) until it returns true, checking stop_requested
    // between calls.
    const double milestones[] = {600, 900, 1200, kLastRow};
    double reached[4] = {};
    const Clock::time_point cold = Clock::now();
    for (int i = 0; i < 4 && !stop_requested; ++i) {
        replay_set_target(frame_of(milestones[i]));
        while (!replay_advance(0.5) && !stop_requested) {
        }
        reached[i] = seconds_since(cold);
    }
    const int64_t cold_frames = replay_frames_run();
    // Guards against a zero time. For example, 72000 frames in 20 s gives 3600 frames a second.
    const double rate = reached[3] > 0 ? cold_frames / reached[3] : 0.0;

    // The rows go back and forth across the show, so each jump starts from the states saved during
    // the cold run.
    static constexpr double jump_rows[] = {1000, 300, 1250, 700, 850, 450, 1100, 960, 600, 1200, 280, 1050};
    std::vector<double> jump_seconds;
    for (double row : jump_rows) {
        if (stop_requested) break;
        const Clock::time_point t = Clock::now();
        // The target is one frame past the row's first frame. A single replay_advance(0) call is
        // timed as the jump's cost.
        replay_set_target(frame_of(row) + 1);
        replay_advance(0);
        jump_seconds.push_back(seconds_since(t));
    }
    offline_show_close();
    if (stop_requested) {
        std::fprintf(stderr, "velmo-bench: interrupted\n");
        return 1;
    }
    const Summary jumps = summarise(jump_seconds);
    const size_t states = replay_saved_state_count(), bytes = replay_saved_state_bytes();
    // No report is written when interrupted, so every milestone and jump is filled in here.
    if (o.json) {
        nlohmann::json out;
        out["replay_frames"] = cold_frames;
        out["replay_fps"] = rate;
        out["cold_seconds"] = {{"600", reached[0]}, {"900", reached[1]}, {"1200", reached[2]}, {"end", reached[3]}};
        out["later_jump_seconds"] = summary_json(jumps);
        out["later_jump_rows"] = jump_rows;
        out["later_jump_each_seconds"] = jump_seconds;
        out["saved_states"] = states;
        out["saved_state_bytes"] = bytes;
        std::fprintf(report, "%s\n", out.dump(2).c_str());
    } else {
        std::fprintf(report, "velmo-bench: exact replay without drawing, 60 fps\n");
        std::fprintf(report, "cold start to the end: %lld frames in %.2f s, %.0f frames a second\n",
                     static_cast<long long>(cold_frames), reached[3], rate);
        std::fprintf(report, "cold start to row 600 %.2f s, 900 %.2f s, 1200 %.2f s\n", reached[0], reached[1],
                     reached[2]);
        std::fprintf(report, "later jumps (%zu, rows back and forth): mean %.2f s, median %.2f s, max %.2f s\n",
                     jump_seconds.size(), jumps.mean, jumps.median, jumps.max);
        std::fprintf(report, "  each:");
        // jump_seconds holds one entry per row of jump_rows, in the same order.
        for (size_t i = 0; i < jump_seconds.size(); ++i) std::fprintf(report, " %.0f %.2f s;", jump_rows[i], jump_seconds[i]);
        std::fprintf(report, "\nsaved states: %zu, %.1f KiB\n", states, bytes / 1024.0);
    }
    // Returns 1 when flushing the report fails, so a lost report does not end with success.
    return std::fflush(report) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    BenchOptions o;
    std::string message;
    // A negative status means run; otherwise, after help or a refused command line, it is the exit
    // status to return.
    const int status =
        command_line_exit_status(parse_bench_options(argc, argv, &o, &message), message, "velmo-bench");
    if (status >= 0) return status;
    install_stop_handlers();
    // Standard output carries the figures alone: the show's own lines
    // ("decoding full mp3...") go to standard error meanwhile.
    FILE* report = stdout;
    // stdout is flushed before the duplicate is taken so no buffered bytes are lost. The duplicate
    // keeps the real standard output as report, and fd 1 then points at standard error for the
    // show's own lines. If either call fails, report stays stdout.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) report = fdopen(saved, "w");
    if (!report) report = stdout;

    // Replay mode returns before frame_mark_hook is installed, so it records no marks.
    if (o.replay) return replay_figures(o, report);

    // Installed before show_run_open so the load step's marks are recorded while the show opens.
    frame_mark_hook = on_mark;
    ShowRun run;
    // Timer queries need the context, so they start after the loading frame
    // and the run-up; those are timed on the CPU alone.
    if (!show_run_open({.width = o.width, .height = o.height, .fps = 60, .antialias = o.antialias,
                        .from_row = o.from_row, .to_row = o.to_row, .seek = o.seek, .window_title = "velmo-bench"},
                       &run, &message)) {
        std::fprintf(stderr, "velmo-bench: %s\n", message.c_str());
        return 1;
    }
    // Read from the marks the loading left behind. The last entry is the whole load step, from the
    // first load mark to FRAME_MARK_LOAD_END.
    double load_ms[kLoadStageCount + 1];
    for (int i = 0; i < kLoadStageCount; ++i)
        load_ms[i] = ms_between(static_cast<FrameMark>(FRAME_MARK_LOAD_PARTS + i),
                                static_cast<FrameMark>(FRAME_MARK_LOAD_PARTS + i + 1));
    load_ms[kLoadStageCount] = ms_between(FRAME_MARK_LOAD_PARTS, FRAME_MARK_LOAD_END);

    show_run_up(&run);

    // A counter width of 0 means the driver has no timestamp queries, so only CPU figures are
    // kept.
    GLint timer_bits = 0;
    glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &timer_bits);
    marks.gpu_timer = timer_bits > 0;
    if (marks.gpu_timer) glGenQueries(FRAME_MARK_COUNT, marks.queries);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string device = renderer ? renderer : "unknown";

    Series whole;
    std::vector<Section> sections;
    std::map<std::pair<int, int>, size_t> section_of;
    while (run.schedule.next_frame < run.end_frame && !stop_requested) {
        run.schedule.step();
        glFinish();
        // gpu stays zero without a timer, so append still keeps the vectors the same length.
        double cpu[kStageCount], gpu[kStageCount] = {};
        for (int i = 0; i < kStageCount; ++i) cpu[i] = ms_between(kStageFrom[i], kStageTo[i]);
        if (marks.gpu_timer) {
            GLuint64 t[FRAME_MARK_COUNT] = {};
            for (int m = FRAME_MARK_BEGIN; m <= FRAME_MARK_END; ++m)
                glGetQueryObjectui64v(marks.queries[m], GL_QUERY_RESULT, &t[m]);
            // GL timestamps are in nanoseconds; for example, 2500000 ns / 1e6 = 2.5 ms.
            for (int i = 0; i < kStageCount; ++i) gpu[i] = static_cast<double>(t[kStageTo[i]] - t[kStageFrom[i]]) / 1e6;
        }
        const int part = frame_driver.active_part;
        // Example: a track value of 3.7 gives 3, and -0.5 gives 0.
        const int param = static_cast<int>(std::trunc(track_value(TRACK_PARAM, current_row)));
        // The next index is inserted only for a new pair, so sections keep the order in which
        // their pairs first appeared.
        auto [it, added] = section_of.try_emplace({part, param}, sections.size());
        if (added) sections.push_back({part, param, current_row, current_row, {}});
        Section& s = sections[it->second];
        s.last_row = current_row;
        append(&s.series, cpu, gpu);
        append(&whole, cpu, gpu);
        progress_update(&run.progress, show_run_frames_done(run), "bench");
    }
    progress_finish(&run.progress);
    // Queries are deleted and the hook cleared before the show closes.
    if (marks.gpu_timer) glDeleteQueries(FRAME_MARK_COUNT, marks.queries);
    frame_mark_hook = nullptr;
    offline_show_close();
    if (stop_requested) {
        std::fprintf(stderr, "velmo-bench: interrupted\n");
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    // The reported rows come from the schedule's actual first and end frames, not from --rows.
    const double first_row = show_frame_row(run.schedule, run.first_frame);
    const double end_row = show_frame_row(run.schedule, run.end_frame);

    if (o.json) {
        nlohmann::json out;
        out["device"] = device;
        out["size"] = {o.width, o.height};
        out["fps"] = 60;
        out["antialias"] = o.antialias;
        out["seek"] = seek_name(o.seek);
        // Replay figures exist only in Exact mode.
        if (o.seek == SeekMode::Exact)
            out["replay"] = {{"frames", run.replayed_frames}, {"seconds", run.replay_seconds}};
        out["rows"] = {first_row, end_row};
        out["gpu_timer"] = marks.gpu_timer;
        for (int i = 0; i < kLoadStageCount; ++i) out["load_step_ms"][kLoadStageNames[i]] = load_ms[i];
        out["load_step_ms"]["total"] = load_ms[kLoadStageCount];
        out["peak_rss_mib"] = peak_rss_mib;
        out["whole"] = series_json(whole, marks.gpu_timer);
        out["sections"] = nlohmann::json::array();
        for (const Section& s : sections) {
            nlohmann::json j = series_json(s.series, marks.gpu_timer);
            j["part"] = s.part;
            j["param"] = s.param;
            j["rows"] = {s.first_row, s.last_row};
            out["sections"].push_back(j);
        }
        std::fprintf(report, "%s\n", out.dump(2).c_str());
        return std::fflush(report) == 0 ? 0 : 1;
    }
    std::fprintf(report, "velmo-bench: %dx%d, 60 fps, antialias %s, rows %.2f to %.2f (%s), on %s\n", o.width,
                 o.height, o.antialias ? "on" : "off", first_row, end_row,
                 o.seek == SeekMode::Run ? "run from row 0" : o.seek == SeekMode::Exact ? "replayed" : "jumped",
                 device.c_str());
    if (o.seek == SeekMode::Exact) std::fprintf(report, "%s\n", show_run_replay_line(run).c_str());
    std::fprintf(report, "load step %.1f ms:", load_ms[kLoadStageCount]);
    for (int i = 0; i < kLoadStageCount; ++i) std::fprintf(report, " %s %.1f", kLoadStageNames[i], load_ms[i]);
    std::fprintf(report, "\npeak resident memory %.1f MiB\n", peak_rss_mib);
    if (!marks.gpu_timer) std::fprintf(report, "no GPU timer queries on this driver\n");
    std::fprintf(report, "\n");
    print_series(report, "whole run", whole, marks.gpu_timer);
    for (const Section& s : sections) {
        std::fprintf(report, "\n");
        print_series(report, section_title(s).c_str(), s.series, marks.gpu_timer);
    }
    return std::fflush(report) == 0 ? 0 : 1;
}
