/*
 * Turns a "bg.index" value and the time into a BackgroundChoice and draws it as one full-screen
 * quad. choose_background truncates the index. Negative values give a gradient with the spectrum
 * bars over it. Values 0 to 9 give black or golden-to-terracotta gradients at set scroll speeds,
 * and 11 gives the spectrum display. Every other value gives the pattern, whose variant is picked
 * from the untruncated index minus 10. background_setup builds one pipeline per program and must
 * run before draw_background. draw_background applies the matching pipeline, binds the "fft" image
 * for the pattern and the spectrum display, pushes fragment uniforms where the program has them
 * and then adds the bars on request.
 */
#include "layers/background.h"

#include <cmath>

#include "audio/fft_image.h"
#include "layers/layer_common.h"
#include "layers/spectrum_bars.h"
#include "render/render_targets.h"
#include "render/shaders.h"

BackgroundLayer background_layer;

namespace {

constexpr vec4 black = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr vec4 bar_colour = {250.0f / 255.0f, 236.0f / 255.0f, 191.0f / 255.0f, 0.75f};

// Builds the fragment uniforms of the gradient program; the phase is narrowed to float.
fs_gradient_params gradient(vec4 from, vec4 to, vec2 dir, double phase) {
    fs_gradient_params p{};
    p.color0 = from;
    p.color1 = to;
    p.dir = dir;
    p.phase = static_cast<float>(phase);
    return p;
}

// The pattern's variants by x = bg.index − 10, tested in order; the last row
// is every other value.
struct PatternVariant {
    float x;
    float angle, rows, thresh;
};
constexpr float third_turn = 2.0943933f;
constexpr PatternVariant pattern_variants[] = {
    {0.1f, -third_turn, 2.5f, 0.5f},
    {0.2f, third_turn, 2.5f, 0.5f},
    {0.3f, 0.0f, 2.5f, 0.5f},
    {0.4f, 0.0f, 10.0f, 0.5f},
    {0.5f, 0.0f, 0.0f, 0.5f},  // rows breathe with time, below
};
constexpr PatternVariant pattern_default = {0.0f, -third_turn, 2.5f, 0.25f};

// The match uses a tolerance of 0.001 because x comes from a float subtraction. For example, an
// index of 10.3 gives an x of about 0.3, so the row {0.3, 0, 2.5, 0.5} is used. An index of 10 (x
// = 0) or 12 (x = 2) matches no row and falls back to pattern_default.
fs_aztec_params pattern(float x, double time) {
    PatternVariant v = pattern_default;
    for (const PatternVariant& row : pattern_variants)
        if (std::fabs(x - row.x) < 0.001f) {
            v = row;
            break;
        }
    fs_aztec_params p{};
    p.u_angle = v.angle;
    p.u_rows = v.rows;
    // The exact comparison holds because v is a copy of a table row, and only the 0.5 row has that
    // x. The row count follows 5 + 2.5·cos³(π·t/0.3): 7.5 at t = 0, 5 at t = 0.15 and 2.5 at t =
    // 0.3, repeating every 0.6 s.
    if (v.x == 0.5f) {
        double c = std::cos(M_PI * time / 0.3);
        p.u_rows = static_cast<float>(5.0 + 2.5 * c * c * c);
    }
    p.u_time = static_cast<float>(time * 4.0);
    p.u_thresh = v.thresh;
    return p;
}

}  // namespace

BackgroundChoice choose_background(double v, double time) {
    BackgroundChoice c{};
    c.program = BackgroundProgram::Gradient;
    const vec2 down = {0.0f, 1.0f}, across = {1.0f, 0.0f};
    // Truncation is toward zero, so −0.7 reads 0 (black) and only −1 or below gets the bars.
    int32_t k = track_int(v);
    if (k < 0) {
        c.bars = true;
        switch (k) {
            case -1: c.gradient = gradient(golden, golden, down, 0.0); break;
            case -3: c.gradient = gradient(golden, terracotta, down, time * 4.0); break;
            case -4: c.gradient = gradient(golden, terracotta, across, time * 8.0); break;
            case -5: c.gradient = gradient(golden, terracotta, down, time * 16.0); break;
            // −2 and −6 or below give a still golden-to-terracotta gradient with bars.
            default: c.gradient = gradient(golden, terracotta, down, 0.0); break;
        }
        return c;
    }
    switch (k) {
        case 0: c.gradient = gradient(black, black, down, 0.0); break;
        case 1: case 7: case 8: case 9: c.gradient = gradient(golden, terracotta, down, 0.0); break;
        case 2: c.gradient = gradient(golden, terracotta, down, time); break;
        case 3: c.gradient = gradient(golden, terracotta, down, time * 2.0); break;
        case 4: c.gradient = gradient(golden, terracotta, down, time * 4.0); break;
        case 5: c.gradient = gradient(golden, terracotta, down, time * 8.0); break;
        case 6: c.gradient = gradient(golden, terracotta, down, time * 16.0); break;
        case 11: c.program = BackgroundProgram::Spectrum; break;
        default:  // 10 and 12 or more: the pattern, its variant from the untruncated value
            c.program = BackgroundProgram::Pattern;
            c.pattern = pattern(static_cast<float>(v - 10.0), time);
            break;
    }
    return c;
}

void background_setup() {
    BackgroundLayer& b = background_layer;
    // Resets every handle before creating new ones, so a repeated setup starts from default state.
    b = BackgroundLayer{};
    b.gradient_shader = make_program(ProgramId::Gradient);
    b.pattern_shader = make_program(ProgramId::Aztec);
    b.spectrum_shader = make_program(ProgramId::Fft);
    b.gradient = gfx::make_pipeline(layer_pipeline_desc(b.gradient_shader, false));
    b.pattern = gfx::make_pipeline(layer_pipeline_desc(b.pattern_shader, false));
    b.spectrum = gfx::make_pipeline(layer_pipeline_desc(b.spectrum_shader, false));
    // Stores a copy of the quad's bindings; draw_background edits a further local copy, so the
    // image slot set there never sticks to the layer.
    b.bindings = fullscreen_quad.bindings;
}

void draw_background(const FrameInfo& info, double bg_index, const float* spectrum, uint8_t* scratch) {
    // Nothing is drawn for the shadow variant, not even the bars.
    if (info.shadow_pass) return;
    const BackgroundLayer& b = background_layer;
    BackgroundChoice c = choose_background(bg_index, info.time);
    gfx::Bindings bindings = b.bindings;
    switch (c.program) {
        case BackgroundProgram::Gradient:
            gfx::apply_pipeline(b.gradient);
            gfx::apply_bindings(bindings);
            gfx::apply_uniforms(gfx::ShaderStage::Fs, 0, &c.gradient, sizeof c.gradient);
            break;
        case BackgroundProgram::Pattern:
            bindings.fs_images[0] = fft_image();
            gfx::apply_pipeline(b.pattern);
            gfx::apply_bindings(bindings);
            gfx::apply_uniforms(gfx::ShaderStage::Fs, 0, &c.pattern, sizeof c.pattern);
            break;
        case BackgroundProgram::Spectrum:
            bindings.fs_images[0] = fft_image();
            gfx::apply_pipeline(b.spectrum);
            gfx::apply_bindings(bindings);
            break;
    }
    gfx::draw(0, fullscreen_quad_index_count, 1);
    // The bars are drawn after the quad, so they lie over it. Their camera uses a fixed 16:9
    // aspect whatever the window's shape, and their colour is cream at alpha 0.75.
    if (c.bars) draw_spectrum_bars(flat_camera(16.0f / 9.0f), spectrum, bar_colour, scratch);
}
