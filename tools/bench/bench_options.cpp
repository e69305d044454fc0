/*
 * Turns velmo-bench's argv into a BenchOptions by handing a table of option specs to the shared
 * command-line parser, where each spec's callback parses one value and stores it in a field of the
 * options through the captured pointer. The options are reset to their declared defaults first, so
 * any option not given keeps the value set in BenchOptions. On Help, the parser's message is
 * replaced with this file's usage text; Refused and Run pass through unchanged.
 */
#include "bench_options.h"

namespace {
// The usage text handed back through *message on Help; its stated defaults are written out by
// hand, so changing a BenchOptions initialiser needs a matching change here.
const char help_text[] =
    "usage: velmo-bench [options]\n"
    "Runs the show on a hidden window from the manual clock at 60 frames per second\n"
    "and prints, per section (one part and one scene type) and for the whole run,\n"
    "the CPU time of each frame's update, draw submission and post chain (mean,\n"
    "median, p99, max), the GPU time where the driver has timer queries, the load\n"
    "step's stages and the peak resident memory.\n"
    "\n"
    "  --rows A-B       rows to measure, 0-1266.67 (the whole show) by default\n"
    "  --size WxH       window size, 1920x1080 by default\n"
    "  --antialias on|off  multisampled off-screen targets, on by default\n"
    "  --seek exact|run|jump  exact: replay the updates before A without drawing,\n"
    "                   then measure from A (default); run: draw every frame from\n"
    "                   row 0 and measure from A (the same frames); jump: start at\n"
    "                   A (scenes start afresh there)\n"
    "  --replay         the exact replay's figures instead (--rows, --seek ignored):\n"
    "                   frames a second of replay without drawing from a cold\n"
    "                   start to the end, the time to reach rows 600, 900 and\n"
    "                   1200, then the time of later jumps back and forth once\n"
    "                   states along the way are saved, and their memory\n"
    "  --json           the figures as JSON on standard output\n"
    "  --help           this text\n"
    "\n"
    "example: velmo-bench --rows 256-512 --size 1280x720\n";
}  // namespace

CommandLineResult parse_bench_options(int argc, const char* const* argv, BenchOptions* o, std::string* message) {
    *o = BenchOptions{};
    // Each spec is a name, whether it takes a value, and a callback that stores the parsed value
    // or explains the rejection in why; the lambdas capture the pointer o, which stays valid for
    // the whole call.
    const std::vector<OptionSpec> specs = {
        {"rows", true,
         [o](std::string_view v, std::string* why) { return parse_row_range(v, &o->from_row, &o->to_row, why); }},
        {"size", true, [o](std::string_view v, std::string* why) { return parse_size(v, &o->width, &o->height, why); }},
        {"antialias", true, [o](std::string_view v, std::string* why) { return parse_on_off(v, &o->antialias, why); }},
        {"seek", true, [o](std::string_view v, std::string* why) { return parse_seek(v, &o->seek, why); }},
        {"replay", false,
         [o](std::string_view, std::string*) {
             // --replay and --json take no value, so their callbacks ignore the argument and never
             // fail.
             o->replay = true;
             return true;
         }},
        {"json", false,
         [o](std::string_view, std::string*) {
             o->json = true;
             return true;
         }},
    };
    // The result is returned as the parser gave it, so the caller alone decides the exit status.
    CommandLineResult result = parse_command_line(argc, argv, specs, message);
    if (result == CommandLineResult::Help) *message = help_text;
    return result;
}
