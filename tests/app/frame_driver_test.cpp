/*
 * Drives the show's frame loop through a small offscreen harness, with the first three part-table
 * entries swapped for recorders, so each test sees which part got which message on which frame.
 * The first harness_frame call is the loading frame. It runs the load step, which sends PART_INIT
 * to the recorders, and later frames send update and draw messages to the active part. SetUp saves
 * and patches the table before opening the harness, and TearDown closes the harness before
 * restoring it. The session tests open and close the harness themselves, and the parameterised
 * suite checks select_part on its own.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/frame_driver.h"
#include "app/parts.h"
#include "app/sync_track_fixture.h"
#include "audio/fft_image.h"
#include "audio/spectrum.h"
#include "platform/app_window.h"
#include "support/case_names.h"
#include "support/frame_harness.h"

namespace {

// One message a recording part received, kept in arrival order so tests can check which part got
// it, on which frame and in which pass.
struct Message {
    int part;
    int32_t message;
    int frame;  // frame_driver.frame_count when it arrived
    // True only for a PART_DRAW whose FrameInfo marks the shadow pass, and false for every other
    // message.
    bool shadow_pass;
};

// Shared by all three recorders and cleared in SetUp. Tests that ignore the loading frame clear it
// again after that frame.
std::vector<Message> messages;

// One instantiation per table slot, so each recorder knows its slot without a lookup. Every
// message is answered with true.
template <int Index>
bool recording_part(int32_t message, void* argument) {
    // The argument is read as a FrameInfo only when the message is PART_DRAW. For any other
    // message it is never touched.
    bool shadow = message == PART_DRAW && static_cast<const FrameInfo*>(argument)->shadow_pass;
    messages.push_back({Index, message, frame_driver.frame_count, shadow});
    return true;
}

// Nanoseconds; the manual clock starts at 0, so the first frame comes a little later.
constexpr uint64_t ms = 1000000;

// The show's own frames with recording parts in place of the real ones.
class FrameDriver : public testing::Test {
protected:
    // The table is patched before harness_open, so even the loading frame's messages reach the
    // recorders.
    void SetUp() override {
        saved_[0] = part_table[0];
        saved_[1] = part_table[1];
        saved_[2] = part_table[2];
        part_table[0] = recording_part<0>;
        part_table[1] = recording_part<1>;
        part_table[2] = recording_part<2>;
        messages.clear();
        ASSERT_TRUE(harness_open(160, 90));
    }
    void TearDown() override {
        harness_close();
        for (int i = 0; i < part_count; ++i) part_table[i] = saved_[i];
    }
    PartFn saved_[part_count];
};

// The first frame has no earlier frame to measure from, so both forms of the delta are 0. It runs
// the load step, which sends only PART_INIT, in table order, and then clears loading.
TEST_F(FrameDriver, FirstFrameHasNoDeltaSendsNoPartMessageAndEndsWithTheLoadStep) {
    harness_frame(1 * ms);
    EXPECT_EQ(frame_driver.delta, 0.0);
    EXPECT_EQ(frame_delta, 0.0f);
    EXPECT_EQ(frame_driver.load_step_count, 1);
    EXPECT_FALSE(frame_driver.loading);
    ASSERT_EQ(messages.size(), 3u) << "only the three PART_INIT of the load step";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].part, i) << "table order";
        EXPECT_EQ(messages[i].message, PART_INIT);
    }
    // Two more frames, 17 ms apart, show that the load step does not run again.
    harness_frame(18 * ms);
    harness_frame(35 * ms);
    EXPECT_EQ(frame_driver.load_step_count, 1) << "the load step runs once";
}

TEST_F(FrameDriver, SecondFrameDeltaIsTheWholeLoadingTimeUnrounded) {
    harness_frame(1 * ms);
    // Worked number: this frame lands 1234567891 ns after the first, so delta is exactly
    // 1.234567891 s and is not rounded.
    harness_frame(1 * ms + 1234567891);
    EXPECT_DOUBLE_EQ(frame_driver.delta, 1.234567891);
    // A 16.2 ms step then reads as 1/60 s, or 0.016666667.
    harness_frame(1 * ms + 1234567891 + 16200000);
    EXPECT_DOUBLE_EQ(frame_driver.delta, 0.016666667) << "later frames round to the refresh interval";
    EXPECT_FLOAT_EQ(frame_delta, 0.016666667f);
}

TEST_F(FrameDriver, OnlyTheActivePartReceivesMessagesInItsOrder) {
    harness_frame(1 * ms);
    // Drops the loading frame's PART_INIT messages so only the second frame's messages are
    // counted.
    messages.clear();
    harness_frame(18 * ms);
    // At row 0 "part" is 0: the empty part is active.
    ASSERT_EQ(messages.size(), 4u);
    // Per frame the active part gets one update, a shadow-pass draw, a PART_CLEAR_COLOR message
    // and the main draw, in that order.
    const int32_t expected[] = {PART_UPDATE, PART_DRAW, PART_CLEAR_COLOR, PART_DRAW};
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].part, 0);
        EXPECT_EQ(messages[i].message, expected[i]) << "message " << i;
    }
    EXPECT_TRUE(messages[1].shadow_pass) << "the shadow variant comes first";
    EXPECT_FALSE(messages[3].shadow_pass);
}

TEST_F(FrameDriver, EscapeQuitsAndNothingElseDoes) {
    // Key-downs of other keys with or without repeat, an Escape release and an invalid key code
    // must all leave the quit flag clear.
    const platform::Event ignored[] = {
        {platform::EventType::KeyDown, platform::KEYCODE_A, false},
        {platform::EventType::KeyDown, platform::KEYCODE_A, true},
        {platform::EventType::KeyDown, platform::KEYCODE_ENTER, false},
        {platform::EventType::KeyUp, platform::KEYCODE_ESCAPE, false},
        {platform::EventType::KeyDown, platform::KEYCODE_INVALID, false},
    };
    for (const platform::Event& e : ignored) {
        app_event(&e);
        EXPECT_FALSE(platform::quit_requested()) << "key " << e.key_code << " repeat " << e.key_repeat;
    }
    // Only an Escape key-down without repeat requests quit.
    const platform::Event escape{platform::EventType::KeyDown, platform::KEYCODE_ESCAPE, false};
    app_event(&escape);
    EXPECT_TRUE(platform::quit_requested());
}

// A process may open the show more than once (tests, tools): every session
// builds its targets and pipelines afresh on its own graphics context. The
// timeline is replaced by one whose background is solid golden.
TEST(FrameDriverSessions, ASecondSessionDrawsLikeTheFirst) {
    // Each pass opens the harness, draws the loading frame and one more, and closes, so the second
    // pass draws on a context opened after the first one closed.
    for (int session = 0; session < 2; ++session) {
        ASSERT_TRUE(harness_open(160, 90));
        TrackTableFixture tracks;
        // A single step key at row 0 keeps bg.index at -1 for every row that is read.
        tracks.add_track("bg.index", {{0, -1.0f, KEY_STEP}});
        ASSERT_TRUE(tracks.open());
        harness_frame(1 * ms);
        harness_frame(18 * ms);
        std::vector<uint8_t> rgba = harness_read_pixels();
        // Worked index: the centre of the 160x90 RGBA image is row 45, column 80, so its red byte
        // is at (45*160+80)*4 = 29120.
        size_t centre = (45 * 160 + 80) * 4;
        // The colour is checked loosely (high red, middling green, low blue), so small shading
        // changes still pass.
        EXPECT_GT(rgba[centre + 0], 200) << "session " << session << ": the background reaches the window";
        EXPECT_GT(rgba[centre + 1], 120) << "session " << session;
        EXPECT_LT(rgba[centre + 2], 100) << "session " << session;
        harness_close();
    }
}

// The "fft" image is uploaded after the frame's spectrum step: once app_frame
// returns, it holds the smoothed spectrum of that same frame.
TEST(FrameDriverSessions, FftImageHoldsTheSpectrumOfItsOwnFrame) {
    ASSERT_TRUE(harness_open(160, 90));
    harness_frame(1 * ms);
    // 44100 * 30 samples is 30 s at 44.1 kHz. The later frames advance 735 samples each, one
    // sixtieth of that rate.
    harness_frame(18 * ms, 44100 * 30);  // 30 s into the music
    std::vector<float> image(kSpectrumBins);
    for (int frame = 0; frame < 3; ++frame) {
        harness_frame((35 + 17 * frame) * ms, 735);
        ASSERT_NE(fft_image().id, 0u);
        // Reads level 0 as floats into a buffer of kSpectrumBins, so the comparison below is
        // element by element with no conversion.
        glGetTextureImage(gfx::gl_image_texture(fft_image()), 0, GL_RED, GL_FLOAT, GLsizei(image.size() * sizeof(float)),
                          image.data());
        const std::vector<float> smoothed(smoothed_spectrum(), smoothed_spectrum() + kSpectrumBins);
        // Exact equality: the upload must hold the very floats that smoothed_spectrum holds after
        // this frame.
        EXPECT_EQ(image, smoothed) << "frame " << frame;
        EXPECT_GT(*std::max_element(smoothed.begin(), smoothed.end()), 0.0f) << "the music plays";
    }
    harness_close();
}

// One select_part input and the slot index it must give.
struct PartCase {
    double value;
    int part;
};

// Names a failing case by its input value.
void PrintTo(const PartCase& c, std::ostream* os) { *os << "part value " << c.value; }

class PartSelection : public testing::TestWithParam<PartCase> {};

TEST_P(PartSelection, TruncatesRaisesNegativesAndWrapsAroundTheTable) {
    EXPECT_EQ(select_part(GetParam().value), GetParam().part) << "part value " << GetParam().value;
}

// Worked cases: values truncate (0.99 gives 0, 2.5 gives 2), 3 and 4 wrap to 0 and 1 over three
// slots, and negatives give 0. 1e12 gives 2147483647 % 3, which is 1, so a huge value acts like
// INT32_MAX.
INSTANTIATE_TEST_SUITE_P(Values, PartSelection,
                         testing::Values(PartCase{0.0, 0}, PartCase{0.99, 0}, PartCase{1.0, 1}, PartCase{2.5, 2},
                                         PartCase{3.0, 0}, PartCase{4.0, 1}, PartCase{-0.5, 0},
                                         PartCase{-1.0, 0}, PartCase{1e12, 2147483647 % 3}), CaseName());

}  // namespace
