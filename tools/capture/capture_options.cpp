/*
 * Parses velmo-capture's argv into CaptureOptions through the shared option table. It then checks
 * the combinations no single option can judge, and fills in the defaults that depend on the
 * format. The callbacks only store values; a local flag records whether --size was seen, so the
 * default size can follow --format whatever order the options came in. The checks run only when
 * the parser returns Run, and each refusal leaves one line in *message. The default size is chosen
 * before the even-size check, so the default 1920x1080 video passes it.
 */
#include "capture_options.h"

namespace {

const char help_text[] =
    "usage: velmo-capture [options]\n"
    "Renders the show offline on a hidden window from the manual clock, through the\n"
    "show's own frame, and writes a video, PNG frames or a contact sheet.\n"
    "\n"
    "  --format F       video: H.264 and AAC in MP4 (default); lossless: FFV1 and\n"
    "                   32-bit float PCM in Matroska; frames: one PNG per frame in\n"
    "                   the --out folder; sheet: one PNG of labelled pictures\n"
    "  --out PATH       velmo.mp4, velmo.mkv, frames or sheet.png by default\n"
    "  --size WxH       picture size, 1920x1080 by default (sheet: 320x180 each)\n"
    "  --fps N          frames per second of music, 1 to 240, 60 by default\n"
    "  --from-row R     first row (0 by default); rows may have a fraction\n"
    "  --to-row R       end row, not included (1266.67, the end, by default)\n"
    "  --every N        keep one frame every N rows (frames: every frame by\n"
    "                   default; sheet: every 32 rows)\n"
    "  --columns N      pictures per line of the sheet, 8 by default\n"
    "  --antialias on|off  multisampled off-screen targets, on by default\n"
    "  --seek exact|run|jump  exact: replay the updates from row 0 without drawing\n"
    "                   up to --from-row (and between the frames kept), so a late\n"
    "                   row looks as in the show, and say how long the replay took\n"
    "                   (default); run: draw every frame from row 0 (the same\n"
    "                   frames, byte for byte, slower); jump: start drawing at\n"
    "                   --from-row (fastest; scenes that build up start afresh)\n"
    "  --ffmpeg PROG    the ffmpeg program for videos, \"ffmpeg\" by default\n"
    "  --help           this text\n"
    "\n"
    "example: velmo-capture --from-row 256 --to-row 322.67 --size 640x360 --out part.mp4\n";

// Rejects zero and negative steps, so --every 0 is refused. A zero every_rows stays reserved for
// "not given", which picks the format's default.
bool parse_rows(std::string_view v, double* rows, std::string* why) {
    double r = 0.0;
    if (!parse_row(v, &r, why)) return false;
    if (r <= 0.0) {
        *why = "must be more than 0 rows";
        return false;
    }
    *rows = r;
    return true;
}

}  // namespace

CommandLineResult parse_capture_options(int argc, const char* const* argv, CaptureOptions* o,
                                        std::string* message) {
    *o = CaptureOptions{};
    // Set by the --size callback and read only after parsing, once the format is known.
    bool size_given = false;
    const std::vector<OptionSpec> specs = {
        {"format", true,
         [o](std::string_view v, std::string* why) {
             int i = 0;
             // The choice index is cast to CaptureFormat, so this list must follow the enum's
             // order: Video, Lossless, Frames, Sheet.
             if (!parse_choice(v, {"video", "lossless", "frames", "sheet"}, &i, why)) return false;
             o->format = static_cast<CaptureFormat>(i);
             return true;
         }},
        {"out", true,
         [o](std::string_view v, std::string* why) {
             // An empty out means "use the format's default name", so an empty argument is refused
             // rather than silently taking that meaning.
             if (v.empty()) {
                 *why = "needs a path";
                 return false;
             }
             o->out = v;
             return true;
         }},
        {"size", true,
         [o, &size_given](std::string_view v, std::string* why) {
             size_given = true;
             return parse_size(v, &o->width, &o->height, why);
         }},
        {"fps", true, [o](std::string_view v, std::string* why) { return parse_int_in(v, 1, 240, &o->fps, why); }},
        {"from-row", true, [o](std::string_view v, std::string* why) { return parse_row(v, &o->from_row, why); }},
        {"to-row", true, [o](std::string_view v, std::string* why) { return parse_row(v, &o->to_row, why); }},
        {"every", true, [o](std::string_view v, std::string* why) { return parse_rows(v, &o->every_rows, why); }},
        {"columns", true,
         [o](std::string_view v, std::string* why) { return parse_int_in(v, 1, 64, &o->columns, why); }},
        {"antialias", true, [o](std::string_view v, std::string* why) { return parse_on_off(v, &o->antialias, why); }},
        {"seek", true, [o](std::string_view v, std::string* why) { return parse_seek(v, &o->seek, why); }},
        {"ffmpeg", true,
         [o](std::string_view v, std::string* why) {
             if (v.empty()) {
                 *why = "needs a program";
                 return false;
             }
             o->ffmpeg = v;
             return true;
         }},
    };
    // On Help the usage text replaces the message. Help and Refused return before any of the
    // checks below.
    CommandLineResult result = parse_command_line(argc, argv, specs, message);
    if (result == CommandLineResult::Help) *message = help_text;
    if (result != CommandLineResult::Run) return result;

    // Equal rows are refused too. For example, 256 to 256 would hold no frames.
    if (!(o->from_row < o->to_row)) {
        *message = "--from-row must come before --to-row";
        return CommandLineResult::Refused;
    }
    const bool video = o->format == CaptureFormat::Video || o->format == CaptureFormat::Lossless;
    // every_rows is above 0 only when --every was given, since its default is 0.
    if (video && o->every_rows > 0.0) {
        *message = "--every picks frames for frames and sheet; a video keeps every frame";
        return CommandLineResult::Refused;
    }
    if (!size_given) {
        o->width = o->format == CaptureFormat::Sheet ? 320 : 1920;
        o->height = o->format == CaptureFormat::Sheet ? 180 : 1080;
    }
    // Only the H.264 format needs even sizes; for example, 641x360 is refused for video but
    // accepted for lossless.
    if (o->format == CaptureFormat::Video && (o->width % 2 || o->height % 2)) {
        *message = "--size " + std::to_string(o->width) + "x" + std::to_string(o->height) +
                   ": H.264 video needs an even width and height";
        return CommandLineResult::Refused;
    }
    // Sheets without --every take one picture every 32 rows.
    if (o->format == CaptureFormat::Sheet && o->every_rows == 0.0) o->every_rows = 32.0;
    if (o->out.empty()) {
        // Indexed by format, so this list must follow the same enum order as the --format choices.
        static const char* const names[] = {"velmo.mp4", "velmo.mkv", "frames", "sheet.png"};
        o->out = names[static_cast<int>(o->format)];
    }
    return CommandLineResult::Run;
}
