// velmo-capture: its command line as a table, and the program itself on a few
// rows of the show: a lossless video that holds exactly the PNG frames and the
// decoded music, an H.264 and AAC video a player reads, a contact sheet, and
// failed runs that leave nothing under the requested name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/music.h"
#include "capture_options.h"
#include "contact_sheet.h"
#include "platform/embedded.h"
#include "support/tool_command_line.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

// The embedded music table, with C linkage. Only its first entry is used, passed to start_music as
// bytes and size.
extern "C" const EmbeddedFile music_files[];

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The command line

void expect_defaults(const CaptureOptions& o) {
    EXPECT_EQ(o.format, CaptureFormat::Video);
    EXPECT_EQ(o.out, "velmo.mp4");
    EXPECT_EQ(o.width, 1920);
    EXPECT_EQ(o.height, 1080);
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.from_row, 0.0);
    EXPECT_NEAR(o.to_row, 1266.6667, 1e-3);
    EXPECT_TRUE(o.antialias);
    EXPECT_EQ(o.seek, SeekMode::Exact);
}

// Choosing a format changes the defaults: sheet becomes sheet.png at 320x180 every 32 rows, and
// lossless becomes velmo.mkv. A plain video refuses --every because it keeps every frame.
const std::vector<OptionCase<CaptureOptions>> option_cases = {
    {{}, nullptr, expect_defaults},
    {{"--size", "640x360"}, nullptr, [](const CaptureOptions& o) { EXPECT_EQ(o.width * 10000 + o.height, 6400360); }},
    {{"--size=320x180", "--fps=30"}, nullptr,
     [](const CaptureOptions& o) { EXPECT_EQ(o.width + o.height + o.fps, 530); }},
    {{"--from-row", "256", "--to-row", "322.67"}, nullptr,
     [](const CaptureOptions& o) { EXPECT_EQ(o.from_row, 256.0); EXPECT_EQ(o.to_row, 322.67); }},
    {{"--to-row", "1266.67"}, nullptr, [](const CaptureOptions& o) { EXPECT_NEAR(o.to_row, 1266.6667, 1e-3); }},
    {{"--format", "sheet"}, nullptr,
     [](const CaptureOptions& o) {
         EXPECT_EQ(o.out, "sheet.png");
         EXPECT_EQ(o.width * 10000 + o.height, 3200180) << "a picture of the sheet";
         EXPECT_EQ(o.every_rows, 32.0);
     }},
    {{"--format", "frames", "--every", "4", "--out", "shots"}, nullptr,
     [](const CaptureOptions& o) { EXPECT_EQ(o.every_rows, 4.0); EXPECT_EQ(o.out, "shots"); }},
    {{"--format", "lossless", "--size", "63x35"}, nullptr,
     [](const CaptureOptions& o) { EXPECT_EQ(o.out, "velmo.mkv"); EXPECT_EQ(o.width, 63); }},
    {{"--antialias", "off", "--seek", "jump", "--ffmpeg", "/opt/ffmpeg"}, nullptr,
     [](const CaptureOptions& o) {
         EXPECT_FALSE(o.antialias);
         EXPECT_EQ(o.seek, SeekMode::Jump);
         EXPECT_EQ(o.ffmpeg, "/opt/ffmpeg");
     }},
    {{"--size", "19x"}, "--size '19x': expected WIDTHxHEIGHT", nullptr},
    {{"--size", "640X360"}, "expected WIDTHxHEIGHT", nullptr},
    {{"--size", "-640x360"}, "expected WIDTHxHEIGHT", nullptr},
    {{"--size", "8x8"}, "16 to 8192", nullptr},
    {{"--size", "9000x100"}, "16 to 8192", nullptr},
    {{"--size", "641x360"}, "even width and height", nullptr},
    {{"--fps", "0"}, "--fps '0': must be 1 to 240", nullptr},
    {{"--fps", "241"}, "must be 1 to 240", nullptr},
    {{"--fps", "29.97"}, "expected a whole number", nullptr},
    {{"--from-row", "-1"}, "expected a row number", nullptr},
    {{"--from-row", "1e3"}, "expected a row number", nullptr},
    {{"--to-row", "1300"}, "past the end of the music", nullptr},
    {{"--from-row", "300", "--to-row", "200"}, "--from-row must come before --to-row", nullptr},
    {{"--from-row", "200", "--to-row", "200"}, "must come before", nullptr},
    {{"--format", "sheet", "--every", "0"}, "--every '0': must be more than 0 rows", nullptr},
    {{"--every", "4"}, "a video keeps every frame", nullptr},
    {{"--format", "gif"}, "expected one of video, lossless, frames, sheet", nullptr},
    {{"--antialias", "yes"}, "expected one of on, off", nullptr},
    {{"--seek", "run"}, nullptr, [](const CaptureOptions& o) { EXPECT_EQ(o.seek, SeekMode::Run); }},
    {{"--seek", "fast"}, "expected one of run, jump, exact", nullptr},
    {{"--columns", "0"}, "must be 1 to 64", nullptr},
    {{"--out", ""}, "needs a path", nullptr},
    {{"--size"}, "--size needs a value", nullptr},
    {{"--bogus"}, "unknown option '--bogus'", nullptr},
    {{"sheet.png"}, "unexpected argument 'sheet.png'", nullptr},
};

TEST(CaptureOptions, EachGoodValueIsTakenAndEachBadOneRefusedInOneLine) {
    expect_option_table("velmo-capture", option_cases, parse_capture_options, CommandLineResult::Run,
                        CommandLineResult::Refused);
    // --help after valid options yields Help rather than Run, and the message lists the options,
    // --from-row among them.
    const char* help[] = {"velmo-capture", "--fps", "30", "--help"};
    CaptureOptions o;
    std::string message;
    EXPECT_EQ(parse_capture_options(4, help, &o, &message), CommandLineResult::Help);
    EXPECT_NE(message.find("--from-row"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The program

struct Ran {
    // The exit code of the command line, or -1 when it did not exit normally.
    int status;
    std::string out, err;
};

// Runs a shell command line with the tool's output and errors kept apart.
Ran run_shell(const std::string& command, const fs::path& dir) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    // The command runs in a subshell, so the redirections cover everything in it, including a
    // leading cd, ulimit or environment prefix. The logs land in the test folder, which files()
    // ignores.
    const std::string line = "( " + command + " ) >'" + out.string() + "' 2>'" + err.string() + "'";
    int raw = std::system(line.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // A command killed by a signal is not WIFEXITED and is reported as -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

std::string capture(const std::string& args) { return std::string("'") + VELMO_CAPTURE + "' " + args; }

// Bytes of everything ffmpeg decodes from one stream of a file.
std::string decode(const fs::path& file, const std::string& stream_and_format) {
    // "-" makes ffmpeg write the decoded stream to stdout, which command_output returns.
    // stream_and_format picks the stream and the raw format.
    return command_output("ffmpeg -v error -i '" + file.string() + "' " + stream_and_format + " - 2>/dev/null");
}

std::string probe(const fs::path& file) {
    return command_output("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,"
                          "channels:format=duration -of compact '" + file.string() + "'");
}

// 9 is the length of "duration="; -1 means ffprobe printed no duration.
double probed_duration(const std::string& probed) {
    size_t at = probed.find("duration=");
    return at == std::string::npos ? -1.0 : std::atof(probed.c_str() + at + 9);
}

// The show's own decode of its music, as the playback device plays it.
std::vector<float> show_music() {
    // The manual backend lets start_music decode without a sound device. The interleaved stereo
    // PCM, kPcmFrames × 2 floats, is copied into the vector before music_shutdown, and then the
    // SDL backend is put back.
    select_playback_backend(&manual_playback_backend);
    start_music(music_files[0].bytes, music_files[0].size);
    std::vector<float> pcm(music_pcm(), music_pcm() + kPcmFrames * 2);
    music_shutdown();
    select_playback_backend(&sdl_playback_backend);
    return pcm;
}

class CaptureRun : public testing::Test {
protected:
    void SetUp() override {
        // Naming the folder by process id and test name keeps concurrent test processes and tests
        // apart. It is emptied before each test and removed after it.
        dir_ = fs::temp_directory_path() / ("velmo_capture_test_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Files in the folder, the runner's own two logs left out.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            std::string n = e.path().filename().string();
            if (n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
        }
        // Sorted so the result can be compared with an expected list whatever order the directory
        // yields.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

// Rows 256 to 258 at 30 frames per second: 0.3 s, frames 1152 to 1160.
constexpr const char* kShortRange = "--from-row 256 --to-row 258 --fps 30 --size 64x36 --seek jump";
// 2 rows × 0.15 s = 0.3 s, and 0.3 s at 30 fps is 9 frames, so kShortFrames is 9.
constexpr int kShortFrames = 9;
// 38.4 s × 30 fps = video frame 1152. Each 30 fps frame is 44100 / 30 = 1470 audio frames, so the
// track starts at audio frame 1693440.
constexpr int64_t kShortFirstMusicFrame = 1152 * 1470;  // row 256 is 38.4 s

// Two runs over the same range write PNG frames and then an FFV1/float-PCM Matroska file, and the
// video's pixels and sound are compared against them exactly.
TEST_F(CaptureRun, LosslessVideoHoldsExactlyThePngFramesAndTheShowsMusicFromTheFirstRow) {
    const fs::path frames = dir_ / "frames", video = dir_ / "short.mkv";
    Ran f = run_shell(capture(std::string(kShortRange) + " --format frames --out '" + frames.string() + "'"), dir_);
    ASSERT_EQ(f.status, 0) << f.err;
    Ran v = run_shell(capture(std::string(kShortRange) + " --format lossless --out '" + video.string() + "'"), dir_);
    ASSERT_EQ(v.status, 0) << v.err;

    const std::string probed = probe(video);
    EXPECT_NE(probed.find("codec_name=ffv1|codec_type=video|width=64|height=36"), std::string::npos) << probed;
    EXPECT_NE(probed.find("codec_name=pcm_f32le|codec_type=audio|sample_rate=44100|channels=2"), std::string::npos)
        << probed;

    // Every frame of the video is the PNG of the same show frame, byte for byte.
    const std::string pixels = decode(video, "-map 0:v -f rawvideo -pix_fmt rgba");
    // 64 × 36 × 4 = 9216 bytes per RGBA frame, 9 frames in all.
    const size_t frame_bytes = 64 * 36 * 4;
    ASSERT_EQ(pixels.size(), frame_bytes * kShortFrames);
    for (int i = 0; i < kShortFrames; ++i) {
        char name[32];
        // PNG names carry the frame number at the capture rate, zero-padded to six digits,
        // starting from 1152.
        std::snprintf(name, sizeof name, "frame_%06d.png", 1152 + i);
        int w = 0, h = 0, n = 0;
        // Asking for 4 channels makes stb_image return RGBA whatever the PNG stores, matching
        // ffmpeg's rgba output.
        unsigned char* png = stbi_load((frames / name).string().c_str(), &w, &h, &n, 4);
        ASSERT_NE(png, nullptr) << name;
        // 64 × 1000 + 36 = 64036.
        EXPECT_EQ(w * 1000 + h, 64036);
        EXPECT_EQ(std::memcmp(png, pixels.data() + frame_bytes * i, frame_bytes), 0) << name;
        stbi_image_free(png);
    }

    // The sound track is the show's decoded music from row 256, sample for sample.
    const std::string raw = decode(video, "-map 0:a -f f32le");
    // 9 frames × 1470 audio frames × 2 channels × 4 bytes = 105840 bytes.
    ASSERT_EQ(raw.size(), size_t(kShortFrames) * 1470 * 2 * sizeof(float));
    std::vector<float> track(raw.size() / sizeof(float));
    std::memcpy(track.data(), raw.data(), raw.size());
    const std::vector<float> music = show_music();
    size_t differing = 0;
    for (size_t i = 0; i < track.size(); ++i)
        if (track[i] != music[kShortFirstMusicFrame * 2 + i]) ++differing;
    EXPECT_EQ(differing, 0u);
}

// Every 40 rows from 840 to 1120, among them 840 (the stomp's head over the
// plate of cheese, built in stages), 1000 (the plate with its greetings, added
// to a scene set up earlier) and 1120: what --seek exact reaches by replaying
// without drawing is what --seek run draws after drawing every frame from row 0.
TEST_F(CaptureRun, ExactSeekDrawsWhatTheRunFromRowZeroDrawsByteForByte) {
    // Ending at 1120.1 puts row 1120 inside the range, so rows 840, 880, …, 1120 give 8 pictures
    // at the default 60 fps.
    const std::string rows = "--format frames --from-row 840 --to-row 1120.1 --every 40 --size 64x36";
    const fs::path run = dir_ / "run", exact = dir_ / "exact";
    Ran r = run_shell(capture(rows + " --seek run --out '" + run.string() + "'"), dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    Ran e = run_shell(capture(rows + " --seek exact --out '" + exact.string() + "'"), dir_);
    ASSERT_EQ(e.status, 0) << e.err;
    // The exact seek reports how fast it replayed, and the run seek never mentions replaying.
    EXPECT_NE(e.out.find("frames a second"), std::string::npos) << "says how fast it replayed: " << e.out;
    EXPECT_EQ(r.out.find("replayed"), std::string::npos) << r.out;

    // Row r is show frame r × 9 at 60 frames a second.
    for (int frame = 7560; frame <= 10080; frame += 360) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", frame);
        std::ifstream a(run / name, std::ios::binary), b(exact / name, std::ios::binary);
        ASSERT_TRUE(a && b) << name;
        const std::string run_bytes((std::istreambuf_iterator<char>(a)), {});
        const std::string exact_bytes((std::istreambuf_iterator<char>(b)), {});
        EXPECT_TRUE(run_bytes == exact_bytes) << name << " differs";
    }
    // Exactly 8 files: no frames between the requested rows are written.
    EXPECT_EQ(std::distance(fs::directory_iterator(exact), fs::directory_iterator{}), 8) << "only the rows asked for";
}

TEST_F(CaptureRun, H264VideoWithAacMusicIsWhatAPlayerReads) {
    const fs::path video = dir_ / "short.mp4";
    Ran v = run_shell(capture(std::string(kShortRange) + " --out '" + video.string() + "'"), dir_);
    ASSERT_EQ(v.status, 0) << v.err;
    // The tool's stdout names the written file and its 9 frames.
    EXPECT_NE(v.out.find("wrote " + video.string() + " (9 frames"), std::string::npos) << v.out;
    const std::string probed = probe(video);
    EXPECT_NE(probed.find("codec_name=h264|codec_type=video|width=64|height=36"), std::string::npos) << probed;
    EXPECT_NE(probed.find("codec_name=aac|codec_type=audio|sample_rate=44100|channels=2"), std::string::npos)
        << probed;
    EXPECT_NEAR(probed_duration(probed), 0.3, 0.03) << probed;
    // Nothing but the requested file may remain in the folder, apart from the runner's logs.
    EXPECT_EQ(files(), std::vector<std::string>{"short.mp4"}) << "nothing else left behind";
}

TEST_F(CaptureRun, ContactSheetHasOneLabelledPictureEveryNRows) {
    const fs::path sheet = dir_ / "sheet.png";
    // Rows 192 (the empty part), 224 (the shape effect), 256 (the scene): one
    // line of three pictures; ten frames a second keep the run short.
    Ran s = run_shell(capture("--format sheet --from-row 192 --to-row 260 --every 32 --fps 10 --size 64x36 "
                              "--seek jump --out '" + sheet.string() + "'"),
                      dir_);
    ASSERT_EQ(s.status, 0) << s.err;
    ContactSheet expected;
    // Builds the layout expected for 64x36 tiles, whose width, height, gap and label height the
    // decoded PNG is measured against.
    contact_sheet_make(&expected, 64, 36, 8, 3);
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(sheet.string().c_str(), &w, &h, &n, 4);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, expected.width);
    EXPECT_EQ(h, expected.height);
    EXPECT_EQ(expected.columns, 3);
    // Each label strip holds light text, and the three pictures differ.
    auto tile_row = [&](int t, int y) {
        // Points at pixel row y of tile t in the sheet's first line of tiles. The origin is offset
        // by the gap at the top and left, tiles are spaced 64 + gap pixels apart, and the result
        // is multiplied by 4 bytes per RGBA pixel.
        return png + ((expected.gap + y) * w + expected.gap + t * (64 + expected.gap)) * 4;
    };
    for (int t = 0; t < 3; ++t) {
        int lit = 0;
        // The label strip lies just below the 36 picture rows. A pixel counts as lit when its red
        // byte exceeds 200, and more than 20 lit pixels are required.
        for (int y = 36; y < 36 + expected.label_height; ++y)
            for (int x = 0; x < 64; ++x) lit += tile_row(t, y)[x * 4] > 200;
        EXPECT_GT(lit, 20) << "label of picture " << t;
    }
    auto same_picture = [&](int a, int b) {
        // Only the 36 picture rows are compared, since the labels differ anyway.
        for (int y = 0; y < 36; ++y)
            if (std::memcmp(tile_row(a, y), tile_row(b, y), 64 * 4) != 0) return false;
        return true;
    };
    EXPECT_FALSE(same_picture(0, 1));
    EXPECT_FALSE(same_picture(1, 2));
    stbi_image_free(png);
}

struct FailureCase {
    const char* name;
    // The before words run after the cd into the test folder, so a fake script lands there.
    const char* before;  // shell words run first (a size limit, a fake ffmpeg)
    const char* args;
    const char* out;     // the requested name, in the test's folder
    const char* says;
};

const FailureCase failure_cases[] = {
    {"ffmpeg missing", "", "--ffmpeg /nonexistent/ffmpeg", "v.mp4", "cannot run ffmpeg ('/nonexistent/ffmpeg')"},
    // Reads part of the frames, then gives up.
    {"ffmpeg stops part-way", "printf '#!/bin/sh\\nhead -c 20000 >/dev/null\\nexit 3\\n' >fake && chmod +x fake;",
     "--ffmpeg ./fake", "v.mp4", "exit status 3"},
    // A 64 KiB file size limit stands in for a full disk.
    {"disk full, video", "ulimit -f 64;", "", "v.mp4", "File too large"},
    {"disk full, sheet", "ulimit -f 2;", "--format sheet --every 1", "s.png", "cannot write"},
};

// The stomp's first 40 rows, its busiest physics: the same frames, byte for
// byte, on two runs and with the physics on one thread.
TEST_F(CaptureRun, TheStompDrawsTheSameFramesOnEveryRunAndOnOneThread) {
    // Rows 800 to 840 every 2 rows at 30 fps give 20 PNGs per run.
    const std::string range = "--from-row 800 --to-row 840 --fps 30 --size 64x36 --seek jump --every 2 --format frames";
    const fs::path runs[] = {dir_ / "first", dir_ / "second", dir_ / "one_thread"};
    // The third run puts VELMO_PHYSICS_THREADS=1 before the command, so the physics runs on one
    // thread.
    const char* const environments[] = {"", "", "VELMO_PHYSICS_THREADS=1 "};
    for (int i = 0; i < 3; ++i) {
        Ran r = run_shell(environments[i] + capture(range + " --out '" + runs[i].string() + "'"), dir_);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    auto pngs = [](const fs::path& folder) {
        std::map<std::string, std::string> bytes;
        for (const auto& e : fs::directory_iterator(folder)) {
            std::ifstream in(e.path(), std::ios::binary);
            // Maps each PNG name in the folder to its full bytes.
            bytes[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return bytes;
    };
    const auto first = pngs(runs[0]);
    EXPECT_EQ(first.size(), 20u);
    for (int i = 1; i < 3; ++i) {
        const auto other = pngs(runs[i]);
        ASSERT_EQ(other.size(), first.size()) << runs[i];
        // at() throws if a name is missing from the other run, which gtest reports as a failure.
        for (const auto& [name, bytes] : first) EXPECT_TRUE(other.at(name) == bytes) << runs[i] / name;
    }
}

TEST_F(CaptureRun, AFailedRunSaysWhyAndLeavesNoFileUnderTheRequestedName) {
    for (const FailureCase& c : failure_cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / c.out;
        Ran r = run_shell(std::string("cd '") + dir_.string() + "' && " + c.before + " " +
                              capture(std::string(kShortRange) + " " + c.args + " --out '" + out.string() + "'"),
                          dir_);
        // Every failure must exit with status 1, unlike a signal death, which run_shell reports as
        // -1.
        EXPECT_EQ(r.status, 1) << r.err;
        // rfind with position 0 matches only at the start, so stderr must begin with the tool's
        // name.
        EXPECT_EQ(r.err.rfind("velmo-capture: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Only the fake script may remain, so neither the requested file nor a partial one is
        // left.
        for (const std::string& f : files())
            EXPECT_TRUE(f == "fake") << "left behind: " << f;
        // Removing the script gives the next case a folder holding only the logs.
        fs::remove(dir_ / "fake");
    }
}

}  // namespace
