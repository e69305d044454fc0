// The background: what each "bg.index" value chooses, and the pictures of
// the solid, bar, spectrum and pattern kinds read back from a small target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <string>
#include <vector>

#include "layer_target.h"
#include "layers/background.h"
#include "layers/layer_common.h"
#include "support/case_names.h"

namespace {

// A bool-backed enum so the case tables read BARS and NO_BARS instead of bare true and false.
enum Bars : bool { NO_BARS = false, BARS = true };

// Expected choice for one index and time; the colour, direction and phase fields count only when
// program is Gradient.
struct ChoiceCase {
    double bg_index, time;
    BackgroundProgram program;
    Bars bars;
    vec4 color0, color1;
    vec2 dir;
    float phase;
};

// A case is known by its value and time; nine digits tell a value stored as a
// float (10.3f) from the double it was written as.
void print_case(double bg_index, double time, std::ostream* os) {
    *os << std::setprecision(9) << "bg.index " << bg_index << " at " << time << " s";
}

// Found by gtest through argument lookup, so a failing case is named by its index and time instead
// of raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { print_case(c.bg_index, c.time, os); }

constexpr vec4 black = {0, 0, 0, 1};
constexpr vec2 down = {0, 1}, across = {1, 0};
constexpr auto G = BackgroundProgram::Gradient;

class GradientChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(GradientChoice, ColoursDirectionPhaseAndBars) {
    const ChoiceCase& c = GetParam();
    BackgroundChoice got = choose_background(c.bg_index, c.time);
    // ASSERT, because the fields below only mean something for the expected program.
    ASSERT_EQ(got.program, c.program);
    EXPECT_EQ(got.bars, static_cast<bool>(c.bars));
    // Spectrum cases end here, after checking the program and the bars.
    if (c.program != G) return;
    const fs_gradient_params& p = got.gradient;
    EXPECT_FLOAT_EQ(p.color0.x, c.color0.x);
    EXPECT_FLOAT_EQ(p.color0.y, c.color0.y);
    EXPECT_FLOAT_EQ(p.color0.z, c.color0.z);
    EXPECT_FLOAT_EQ(p.color1.x, c.color1.x);
    EXPECT_FLOAT_EQ(p.color1.z, c.color1.z);
    // Alpha must be 1 in every case, whatever the table says.
    EXPECT_FLOAT_EQ(p.color0.w, 1.0f);
    // Exact comparison: the direction is taken as given, not computed.
    EXPECT_EQ(p.dir.x, c.dir.x);
    EXPECT_EQ(p.dir.y, c.dir.y);
    EXPECT_FLOAT_EQ(p.phase, c.phase);
}

// Negative values choose bars over golden and positive ones do not; -0.5 truncates to 0 and gives
// plain black, and the phase follows the integer part: for example, 2.5 gives 2 and 3.0 gives 4,
// while 7.0 and 9.9 both give 0.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, GradientChoice,
    testing::Values(ChoiceCase{-0.5, 1.0, G, NO_BARS, black, black, down, 0},  // truncates to 0
                    ChoiceCase{-1.0, 2.0, G, BARS, golden, golden, down, 0},
                    ChoiceCase{-2.0, 2.0, G, BARS, golden, terracotta, down, 0},
                    ChoiceCase{-3.0, 2.0, G, BARS, golden, terracotta, down, 8},
                    ChoiceCase{-4.0, 2.0, G, BARS, golden, terracotta, across, 16},
                    ChoiceCase{-5.0, 2.0, G, BARS, golden, terracotta, down, 32},
                    ChoiceCase{-9.0, 2.0, G, BARS, golden, terracotta, down, 0},
                    ChoiceCase{0.0, 2.0, G, NO_BARS, black, black, down, 0},
                    ChoiceCase{1.0, 2.0, G, NO_BARS, golden, terracotta, down, 0},
                    ChoiceCase{2.5, 2.0, G, NO_BARS, golden, terracotta, down, 2},
                    ChoiceCase{3.0, 2.0, G, NO_BARS, golden, terracotta, down, 4},
                    ChoiceCase{4.0, 2.0, G, NO_BARS, golden, terracotta, down, 8},
                    ChoiceCase{5.0, 2.0, G, NO_BARS, golden, terracotta, down, 16},
                    ChoiceCase{6.0, 2.0, G, NO_BARS, golden, terracotta, down, 32},
                    ChoiceCase{7.0, 2.0, G, NO_BARS, golden, terracotta, down, 0},
                    ChoiceCase{9.9, 2.0, G, NO_BARS, golden, terracotta, down, 0},
                    ChoiceCase{11.0, 2.0, BackgroundProgram::Spectrum, NO_BARS, {}, {}, {}, 0},
                    ChoiceCase{11.9, 2.0, BackgroundProgram::Spectrum, NO_BARS, {}, {}, {}, 0}), CaseName());

// Expected pattern settings for one index and time.
struct PatternCase {
    double bg_index, time;
    float angle, rows, thresh;
};

void PrintTo(const PatternCase& c, std::ostream* os) { print_case(c.bg_index, c.time, os); }

class PatternChoice : public testing::TestWithParam<PatternCase> {};

// 10.1, 10.2 and 10.3 all truncate to 10 yet choose different angles, so the variant must be read
// from the full value.
TEST_P(PatternChoice, VariantByTheUntruncatedValue) {
    const PatternCase& c = GetParam();
    BackgroundChoice got = choose_background(c.bg_index, c.time);
    ASSERT_EQ(got.program, BackgroundProgram::Pattern);
    EXPECT_FALSE(got.bars);
    EXPECT_FLOAT_EQ(got.pattern.u_angle, c.angle);
    // A tolerance instead of FLOAT_EQ, because the 10.5 rows come from a cosine of the time.
    EXPECT_NEAR(got.pattern.u_rows, c.rows, 1e-5f);
    EXPECT_FLOAT_EQ(got.pattern.u_thresh, c.thresh);
    // Expected as time * 4 computed in double and then narrowed to float.
    EXPECT_FLOAT_EQ(got.pattern.u_time, static_cast<float>(c.time * 4.0));
    EXPECT_EQ(got.pattern.color0.x, 0.0f) << "the unread members are sent as zeros";
}

constexpr float third = 2.0943933f;
// 10.3f widens to a double slightly off 10.3, yet it must pick the same variant as 10.3; 10.0,
// 12.0 and 40.3 all expect the settings of 10.35.
INSTANTIATE_TEST_SUITE_P(Variants, PatternChoice,
                         testing::Values(PatternCase{10.1, 1.0, -third, 2.5f, 0.5f},
                                         PatternCase{10.2, 1.0, third, 2.5f, 0.5f},
                                         PatternCase{10.3, 1.0, 0.0f, 2.5f, 0.5f},
                                         PatternCase{10.3f, 1.0, 0.0f, 2.5f, 0.5f},  // as a track stores it
                                         PatternCase{10.35, 1.0, -third, 2.5f, 0.25f},
                                         PatternCase{10.4, 1.0, 0.0f, 10.0f, 0.5f},
                                         PatternCase{10.5, 0.0, 0.0f, 7.5f, 0.5f},   // cos 0 cubed
                                         PatternCase{10.5, 0.15, 0.0f, 5.0f, 0.5f},  // cos π/2
                                         PatternCase{10.5, 0.3, 0.0f, 2.5f, 0.5f},   // cos π cubed
                                         PatternCase{10.0, 1.0, -third, 2.5f, 0.25f},
                                         PatternCase{12.0, 1.0, -third, 2.5f, 0.25f},
                                         PatternCase{40.3, 1.0, -third, 2.5f, 0.25f}), CaseName());

// ---- pictures ----

class BackgroundPicture : public testing::Test {
protected:
    // The target is made once for the suite; if open_layers fails, it stays default with pass id
    // 0.
    static void SetUpTestSuite() {
        if (open_layers()) target = make_layer_target(64, 36);
    }
    // Turns a missing context into a failure of each test instead of a crash inside draw.
    void SetUp() override { ASSERT_NE(target.pass.id, 0u) << "no GL context"; }

    std::vector<Rgba8> draw(double bg_index, const float* spectrum, bool shadow = false,
                            gfx::FrameStats* stats = nullptr) {
        // Time 2.0 s, a 1/60 s step and a 64x36 size that matches the target.
        FrameInfo info{2.0, 1.0 / 60.0, 64.0f, 36.0f, shadow};
        // Clears to 0.2, 0.4, 0.6, which reads back as 51, 102, 153 (0.2 * 255 = 51).
        return render_layers(target, {0.2f, 0.4f, 0.6f, 1.0f},
                             [&] { draw_background(info, bg_index, spectrum, scratch.data()); }, stats);
    }
    // Each channel is compared within the tolerance, but alpha must match exactly.
    static int count(const std::vector<Rgba8>& px, Rgba8 want, int tolerance = 2) {
        int n = 0;
        for (Rgba8 p : px)
            n += std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
                 std::abs(p.b - want.b) <= tolerance && p.a == want.a;
        return n;
    }

    // Shared by every test in the suite and set up only once, in SetUpTestSuite.
    static LayerTarget target;
    // Working memory handed to draw_background on each draw.
    std::vector<uint8_t> scratch = std::vector<uint8_t>(2097152);
    // 512 spectrum values each; silent is all 0 and loud is all 1.
    std::vector<float> silent = std::vector<float>(512, 0.0f);
    std::vector<float> loud = std::vector<float>(512, 1.0f);
};
LayerTarget BackgroundPicture::target;

struct SolidCase {
    const char* name;
    double bg_index;
    Rgba8 colour;
};

TEST_F(BackgroundPicture, SolidKindsFillTheTarget) {
    const SolidCase cases[] = {
        {"truncated to black", -0.5, {0, 0, 0, 255}},
        {"black", 0.0, {0, 0, 0, 255}},
        {"golden under zero-height bars", -1.0, {247, 173, 40, 255}},
        {"spectrum display of silence", 11.0, {22, 249, 255, 255}},
    };
    // 64 * 36 = 2304 pixels, all of which must match.
    const int all = target.width * target.height;
    for (const SolidCase& c : cases) EXPECT_EQ(count(draw(c.bg_index, silent.data()), c.colour), all) << c.name;
}

TEST_F(BackgroundPicture, BarsOverTheGoldenFillReachTheirHeightAcrossTheWidth) {
    std::vector<Rgba8> px = draw(-1.0, loud.data());
    save_png("background_golden_bars.png", target.width, target.height, px);
    // A full bar is one world unit tall: 0.889 of the half-height either side
    // of the centre line. Cream at 0.75 over golden; the bars' alpha replaces the target's.
    const Rgba8 bar = {249, 220, 153, 191}, gold = {247, 173, 40, 255};
    // Row 18, the first row below the centre line of 36 rows.
    std::vector<Rgba8> middle(px.begin() + 18 * target.width, px.begin() + 19 * target.width);
    EXPECT_EQ(count(middle, bar), target.width) << "the middle row is all bars";
    // Row 0, the top edge, lies above the tallest bar.
    std::vector<Rgba8> top(px.begin(), px.begin() + target.width);
    EXPECT_EQ(count(top, gold), target.width) << "above the bars the fill shows";
}

TEST_F(BackgroundPicture, ThePatternIsOpaqueAndDrawnInItsPalette) {
    std::vector<Rgba8> px = draw(10.3, silent.data());
    save_png("background_pattern.png", target.width, target.height, px);
    const Rgba8 dark = {64, 17, 29, 255}, yellow = {251, 226, 3, 255};
    // Loose lower bounds: only the presence of both palette colours is checked, not where they
    // fall.
    EXPECT_GT(count(px, dark), 50);
    EXPECT_GT(count(px, yellow), 20);
    int opaque = 0;
    for (Rgba8 p : px) opaque += p.a == 255;
    EXPECT_EQ(opaque, target.width * target.height);
}

TEST_F(BackgroundPicture, TheShadowVariantDrawsNothing) {
    gfx::FrameStats stats{};
    // A loud spectrum would draw full bars if the shadow pass drew anything.
    std::vector<Rgba8> px = draw(-1.0, loud.data(), true, &stats);
    EXPECT_EQ(stats.draws, 0);
    // Every pixel keeps the clear colour from draw.
    EXPECT_EQ(count(px, {51, 102, 153, 255}), target.width * target.height) << "the clear colour stays";
}

}  // namespace
