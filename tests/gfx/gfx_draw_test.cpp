// What reaches the pixels: clears, multisample resolve, orientation, blending,
// vertex layouts and mip chains.
#include "gfx_fixture.h"

#include "platform/app_window.h"
#include "support/case_names.h"

using namespace gfxtest;
using gfx::PixelFormat;

namespace {

// A plain fixture over GfxTest; it adds nothing of its own.
class Draw : public GfxTest {};

// Texels are stored row after row, so (x, y) sits at y·w + x. With w = 16, (2, 3) is element 50.
// The product is taken in size_t so that large windows do not overflow int.
Rgba at(const std::vector<Rgba>& px, int w, int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }

// Solid-colour pipeline over VS_CLIP2/FS_UCOLOR.
struct Solid {
    // The shader is kept with its pipeline so that tests can build other pipelines, such as a
    // strip or a blending one, over the same shader.
    gfx::Shader shd;
    gfx::Pipeline pip;
};
// Builds the uniform-colour shader with one 16-byte fragment block, fs_color, which holds the
// gfx::Color a draw uploads. It then builds a pipeline for the given attachments, sample count and
// culling. The defaults suit a single-sample BGRA8 target with no depth.
Solid make_solid(PixelFormat color = PixelFormat::BGRA8, PixelFormat depth = PixelFormat::None, int samples = 1,
                 gfx::CullMode cull = gfx::CullMode::None, gfx::FaceWinding winding = gfx::FaceWinding::Default) {
    Solid s;
    s.shd = make_shader(VS_CLIP2, FS_UCOLOR, 16, "fs_color");
    s.pip = make_pipeline2(s.shd, color, depth, samples, cull, winding);
    return s;
}

// The pipeline goes first, then the bindings, then the colour as uniform block 0 of the fragment
// stage, and only then the draw of `vertices` from vertex 0 with one instance.
void draw_solid(const Solid& s, gfx::Buffer vb, int vertices, gfx::Color c) {
    gfx::apply_pipeline(s.pip);
    gfx::Bindings b{};
    b.vertex_buffers[0] = vb;
    gfx::apply_bindings(b);
    gfx::apply_uniforms(gfx::ShaderStage::Fs, 0, &c, sizeof c);
    gfx::draw(0, vertices, 1);
}

// Inside a pass: the unit quad over the whole target, sampling `src` at uv (VS_QUAD).
void draw_sampling_quad(PixelFormat depth, gfx::Image src) {
    // A new pipeline is made on every call. VS_QUAD takes the unit quad's float2 positions through
    // 16-bit indices, and FS_TEXTURE samples the image bound as "tex".
    gfx::PipelineDesc pd{};
    pd.shader = make_shader(VS_QUAD, FS_TEXTURE, 0, nullptr, "tex");
    pd.layout.attrs[0].format = gfx::VertexFormat::Float2;
    pd.index_type = gfx::IndexType::Uint16;
    // The depth format has to match the pass the quad is drawn in: None for a colour-only target,
    // and Default for the window pass, which has a depth-stencil attachment.
    pd.depth.pixel_format = depth;
    gfx::apply_pipeline(gfx::make_pipeline(pd));
    gfx::Bindings b{};
    b.vertex_buffers[0] = quad_vertices();
    b.index_buffer = quad_indices();
    b.fs_images[0] = src;
    gfx::apply_bindings(b);
    gfx::draw(0, 6, 1);
}

TEST_F(Draw, ClearValuesReachEveryKindOfTarget) {
    // The two targets have different formats, so one PassAction is checked against both an 8-bit
    // colour target with depth-stencil and an R32F target with depth only.
    Target t = make_target(8, 4, PixelFormat::BGRA8, PixelFormat::DepthStencil);
    Target f = make_target(8, 4, PixelFormat::R32F, PixelFormat::Depth);

    gfx::PassAction a{};
    a.color = {gfx::Action::Clear, {0.2f, 0.4f, 0.6f, 0.8f}};
    a.depth = {gfx::Action::Clear, 0.25f};
    gfx::begin_pass(t.pass, a);
    gfx::end_pass();
    // Only the values change; both actions stay Clear. An R32F target keeps red alone, so 0.75 is
    // all that reads back.
    a.color.value = {0.75f, 0, 0, 0};
    a.depth.value = 0.5f;
    gfx::begin_pass(f.pass, a);
    gfx::end_pass();

    // 0.2, 0.4, 0.6 and 0.8 times 255 give 51, 102, 153 and 204; near allows the unorm conversion
    // to round either way.
    for (Rgba p : read_rgba8(t.color)) ASSERT_TRUE(near(p, {51, 102, 153, 204})) << p;
    for (float d : read_depth(t.depth)) ASSERT_NEAR(d, 0.25f, 1e-6f);
    for (float v : read_r32f(f.color)) ASSERT_FLOAT_EQ(v, 0.75f);
    for (float d : read_depth(f.depth)) ASSERT_FLOAT_EQ(d, 0.5f);
}

TEST_F(Draw, DefaultActionsClearToGreyAndFarDepth) {
    Target t = make_target(4, 4, PixelFormat::RGBA8, PixelFormat::Depth);
    // An empty PassAction is expected to clear colour to mid grey (128) at full alpha and depth to
    // 1.0, the far plane.
    gfx::begin_pass(t.pass, gfx::PassAction{});
    gfx::end_pass();
    for (Rgba p : read_rgba8(t.color)) ASSERT_TRUE(near(p, {128, 128, 128, 255})) << p;
    for (float d : read_depth(t.depth)) ASSERT_FLOAT_EQ(d, 1.0f);

    gfx::begin_default_pass(gfx::PassAction{}, WINDOW_W, WINDOW_H);
    gfx::end_pass();
    // The window's alpha is replaced by 255 before comparing, so only its RGB is checked.
    for (Rgba p : read_window()) ASSERT_TRUE(near({p.r, p.g, p.b, 255}, {128, 128, 128, 255})) << p;
}

TEST_F(Draw, LoadKeepsWhatThePreviousPassLeft) {
    Target t = make_target(4, 4);
    gfx::begin_pass(t.pass, clear_action({1, 0, 0, 1}));
    gfx::end_pass();
    gfx::PassAction load{};
    // Load keeps the red left by the first pass. 1 and 0 convert to 255 and 0 exactly, so the
    // check is equality rather than near.
    load.color.action = gfx::Action::Load;
    gfx::begin_pass(t.pass, load);
    gfx::end_pass();
    for (Rgba p : read_rgba8(t.color)) ASSERT_EQ(p, (Rgba{255, 0, 0, 255}));
}

TEST_F(Draw, FourSampleTargetResolvesAtEndOfPassAndSamplesAsOneImage) {
    if (!gfx::query_features().msaa_render_targets) GTEST_SKIP() << "driver has no 4-sample targets";
    constexpr int N = 16;
    Target ms = make_target(N, N, PixelFormat::BGRA8, PixelFormat::DepthStencil, 4);
    // A pass that failed to build would skip the draw, so the test first shows that the 4-sample
    // pass is valid.
    ASSERT_EQ(gfx::query_pass_state(ms.pass), gfx::ResourceState::Valid);
    Solid s = make_solid(PixelFormat::BGRA8, PixelFormat::DepthStencil, 4);
    // A triangle whose hypotenuse runs corner to corner: pixels it halves are blends.
    gfx::Buffer tri = make_vertices({-1, -1, 1, 1, 1, -1});
    gfx::begin_pass(ms.pass, clear_action({0, 0, 0, 1}));
    draw_solid(s, tri, 3, {1, 1, 1, 1});
    gfx::end_pass();

    // Read after end_pass, this is the resolved single-sample image. With 4 samples, a pixel cut
    // by the diagonal gets a share of white between 0 and 255.
    auto px = read_rgba8(ms.color);
    int blends = 0, white = 0, black = 0;
    for (Rgba p : px) {
        // The triangle is white on black, so the red channel alone sorts each pixel into white,
        // black or a blend.
        if (p.r == 255) ++white;
        else if (p.r == 0) ++black;
        else ++blends;
    }
    EXPECT_GT(blends, 0) << "no edge pixel is a blend: the target was not resolved from 4 samples";
    EXPECT_GT(white, 0);
    EXPECT_GT(black, 0);

    // A later pass samples the resolved texture like any single-sample image.
    Target copy = make_target(N, N);
    gfx::begin_pass(copy.pass, clear_action({0, 0, 1, 1}));
    draw_sampling_quad(PixelFormat::None, ms.color);
    gfx::end_pass();
    // The copy has the same 16×16 size and the quad covers it, so each fragment samples a texel
    // centre. The copy must therefore equal the resolved image texel for texel.
    EXPECT_EQ(read_rgba8(copy.color), px);
}

// ---- orientation: off-screen passes put clip y = +1 on row 0, the window's pass at the top

TEST_F(Draw, TopLeftQuarterLandsTopLeftInTargetAndWindow) {
    constexpr int N = 16;
    Target t = make_target(N, N);
    Solid s = make_solid();
    // The corners (-1,0), (0,0), (-1,1) and (0,1), drawn as a strip, make the quarter with x < 0
    // and y > 0, which is the top-left in clip space.
    gfx::Buffer quarter = make_vertices({-1, 0, 0, 0, -1, 1, 0, 1});
    // make_solid takes no primitive type, so a strip pipeline is described here over the same
    // shader.
    gfx::PipelineDesc strip{};
    strip.shader = s.shd;
    strip.layout.attrs[0].format = gfx::VertexFormat::Float2;
    strip.primitive_type = gfx::PrimitiveType::TriangleStrip;
    strip.depth.pixel_format = PixelFormat::None;
    gfx::Pipeline strip_pip = gfx::make_pipeline(strip);
    gfx::begin_pass(t.pass, clear_action({0, 0, 0, 1}));
    draw_solid({s.shd, strip_pip}, quarter, 4, {1, 0, 0, 1});
    gfx::end_pass();

    auto px = read_rgba8(t.color);  // texel row 0 first
    // With clip y = +1 on row 0, the quarter fills columns 0–7 of rows 0–7. So (2, 2) is red,
    // while (13, 2) and (2, 13) stay black.
    EXPECT_EQ(at(px, N, 2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(px, N, N - 3, 2), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(px, N, 2, N - 3), (Rgba{0, 0, 0, 255}));

    // Into the window through a sampling quad: still at the top-left.
    gfx::begin_default_pass(clear_action({0, 0, 1, 1}), WINDOW_W, WINDOW_H);
    draw_sampling_quad(PixelFormat::Default, t.color);  // the window's depth-stencil
    gfx::end_pass();
    // read_window is indexed here with row 0 at the window's top, so red at (3, 3) means the image
    // was not flipped on its way to the window.
    auto win = read_window();
    // Alpha is zeroed on both sides, so the window's alpha takes no part in the comparison.
    auto rgb = [](Rgba p) { return Rgba{p.r, p.g, p.b, 0}; };
    EXPECT_EQ(rgb(at(win, WINDOW_W, 3, 3)), (Rgba{255, 0, 0, 0}));
    EXPECT_EQ(rgb(at(win, WINDOW_W, WINDOW_W - 4, 3)), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(rgb(at(win, WINDOW_W, 3, WINDOW_H - 4)), (Rgba{0, 0, 0, 0}));
}

TEST_F(Draw, FirstUploadedRowSamplesAtVZero) {
    // Row 0 of the upload is red and row 1 is green, each two texels wide.
    const uint8_t rows[2][2][4] = {{{255, 0, 0, 255}, {255, 0, 0, 255}}, {{0, 255, 0, 255}, {0, 255, 0, 255}}};
    gfx::ImageDesc d{};
    d.width = d.height = 2;
    d.data.mip[0] = {rows, sizeof rows};
    d.label = "two-rows";
    gfx::Image img = gfx::make_image(d);
    // The shader samples at v = 0.25, inside the first of the two texel rows (v from 0 to 0.5).
    // Red therefore means the first uploaded row lies at v = 0.
    const char* fs = R"(#version 450
uniform sampler2D tex;
layout(location = 0) out vec4 frag;
void main() { frag = texture(tex, vec2(0.5, 0.25)); }
)";
    Target t = make_target(2, 2);
    gfx::Shader shd = make_shader(VS_CLIP2, fs, 0, nullptr, "tex");
    gfx::Pipeline pip = make_pipeline2(shd);
    gfx::begin_pass(t.pass, clear_action({0, 0, 0, 1}));
    gfx::apply_pipeline(pip);
    gfx::Bindings b{};
    // One oversized triangle, (-1,-1), (3,-1), (-1,3), covers the whole clip square, so every
    // pixel of the 2×2 target takes the sampled colour.
    b.vertex_buffers[0] = make_vertices({-1, -1, 3, -1, -1, 3});
    b.fs_images[0] = img;
    gfx::apply_bindings(b);
    gfx::draw(0, 3, 1);
    gfx::end_pass();
    for (Rgba p : read_rgba8(t.color)) EXPECT_EQ(p, (Rgba{255, 0, 0, 255}));
}

// name labels the case, and window_pass draws into the window instead of an 8×8 target. ccw sets
// the vertex order, and drawn says whether the triangle is expected to survive culling.
struct WindingCase {
    const char* name;
    bool window_pass;
    bool ccw;
    bool drawn;
};

class Winding : public GfxTest, public ::testing::WithParamInterface<WindingCase> {};

TEST_P(Winding, CounterClockwiseFrontFacesSurviveBackFaceCulling) {
    const WindingCase& c = GetParam();
    // The window pass takes a depth-stencil pipeline while the off-screen target has colour only,
    // so the depth format follows the pass. Back faces are culled, with counter-clockwise counted
    // as front.
    Solid s = make_solid(PixelFormat::BGRA8, c.window_pass ? PixelFormat::DepthStencil : PixelFormat::None, 1,
                         gfx::CullMode::Back, gfx::FaceWinding::CCW);
    // Counter-clockwise in clip space (y up): (-1,-1) → (1,-1) → (-1,1).
    std::vector<float> tri = c.ccw ? std::vector<float>{-1, -1, 1, -1, -1, 1} : std::vector<float>{-1, -1, -1, 1, 1, -1};
    gfx::Buffer vb = make_vertices(tri);
    Target t = make_target(8, 8);
    if (c.window_pass) {
        gfx::begin_default_pass(clear_action({0, 0, 0, 1}), WINDOW_W, WINDOW_H);
    } else {
        gfx::begin_pass(t.pass, clear_action({0, 0, 0, 1}));
    }
    draw_solid(s, vb, 3, {0, 1, 0, 1});
    gfx::end_pass();
    // Culling happens after the draw is issued, so the draw counts once whether or not the
    // triangle shows.
    EXPECT_EQ(gfx::query_frame_stats().draws, 1);
    // Both orders cover the lower-left half. In the 8×8 target clip y = -1 is row 7, so element
    // 7·8 = 56 is its bottom-left texel. In the window, (2, WINDOW_H - 3) lies near the
    // bottom-left corner.
    Rgba corner = c.window_pass ? at(read_window(), WINDOW_W, 2, WINDOW_H - 3) : read_rgba8(t.color)[size_t(7 * 8)];
    EXPECT_EQ(corner.g == 255, c.drawn) << corner;
}

// Each pass kind is tried with both windings; only the counter-clockwise triangle is expected to
// be drawn.
INSTANTIATE_TEST_SUITE_P(Passes, Winding,
                         ::testing::Values(WindingCase{"OffscreenCcw", false, true, true},
                                           WindingCase{"OffscreenCw", false, false, false},
                                           WindingCase{"WindowCcw", true, true, true},
                                           WindingCase{"WindowCw", true, false, false}),
                         CaseName());

TEST_F(Draw, GeometryBehindClipDepthZeroIsClipped) {
    const char* vs = R"(#version 450
layout(location = 0) in vec2 pos;
layout(std140) uniform vs_depth { vec4 z; };
void main() { gl_Position = vec4(pos, z.x, 1.0); }
)";
    gfx::ShaderDesc sd{};
    sd.vs.source = vs;
    // The vertex stage's one block is 16 bytes: a vec4 whose x is the depth written to
    // gl_Position.
    sd.vs.uniform_blocks[0] = {16, "vs_depth"};
    sd.fs.source = FS_UCOLOR;
    sd.fs.uniform_blocks[0] = {16, "fs_color"};
    gfx::Shader shd = gfx::make_shader(sd);
    gfx::Pipeline pip = make_pipeline2(shd);
    gfx::Buffer vb = make_vertices({-1, -1, 3, -1, -1, 3});
    Target t = make_target(4, 4);
    // With w = 1, z = -0.25 lies outside the 0 to 1 depth range and is clipped, leaving the clear
    // black. z = 0.25 lies inside, and the triangle paints white.
    for (float z : {-0.25f, 0.25f}) {
        gfx::begin_pass(t.pass, clear_action({0, 0, 0, 1}));
        gfx::apply_pipeline(pip);
        gfx::Bindings b{};
        b.vertex_buffers[0] = vb;
        gfx::apply_bindings(b);
        float zu[4] = {z, 0, 0, 0};
        gfx::Color c{1, 1, 1, 1};
        // Each stage gets its own block 0: the depth for the vertex stage and the colour for the
        // fragment stage.
        gfx::apply_uniforms(gfx::ShaderStage::Vs, 0, zu, sizeof zu);
        gfx::apply_uniforms(gfx::ShaderStage::Fs, 0, &c, sizeof c);
        gfx::draw(0, 3, 1);
        gfx::end_pass();
        // Element 5 is (1, 1) of the 4×4 target, inside the full-target triangle.
        Rgba p = read_rgba8(t.color)[5];
        EXPECT_EQ(p.r, z < 0 ? 0 : 255) << "z/w = " << z;
    }
}

TEST_F(Draw, AlphaBlendingMixesColourAndKeepsSourceAlpha) {
    Target t = make_target(4, 4);
    Solid s = make_solid();
    gfx::PipelineDesc pd{};
    pd.shader = s.shd;
    pd.layout.attrs[0].format = gfx::VertexFormat::Float2;
    pd.depth.pixel_format = PixelFormat::None;
    pd.color.blend = gfx::alpha_blending();
    gfx::Pipeline blend = gfx::make_pipeline(pd);
    gfx::begin_pass(t.pass, clear_action({0, 0, 1, 1}));
    // Red at alpha 0.25 over opaque blue gives r = 0.25·255 ≈ 64 and b = 0.75·255 ≈ 191. Alpha is
    // 0.25·255 ≈ 64, set by the source alone.
    draw_solid({s.shd, blend}, make_vertices({-1, -1, 3, -1, -1, 3}), 3, {1, 0, 0, 0.25f});
    gfx::end_pass();
    // colour: src × 0.25 + dst × 0.75; alpha: src × 1 + dst × 0.
    for (Rgba p : read_rgba8(t.color)) ASSERT_TRUE(near(p, {64, 0, 191, 64})) << p;
}

TEST_F(Draw, DerivedOffsetsStridesAndPerInstanceStep) {
    // Buffer 0 per vertex: float2 position then float4 colour (offset 8, stride 24 derived).
    // Buffer 1 per instance: float2 shift (stride 8 derived).
    const char* vs = R"(#version 450
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 shift;
out vec4 v_color;
void main() { v_color = color; gl_Position = vec4(pos + shift, 0.5, 1.0); }
)";
    const char* fs = R"(#version 450
in vec4 v_color;
layout(location = 0) out vec4 frag;
void main() { frag = v_color; }
)";
    gfx::Shader shd = make_shader(vs, fs);
    gfx::PipelineDesc pd{};
    pd.shader = shd;
    // Each attribute is {buffer, offset, format}. Offsets left at 0 are derived in order, so the
    // colour lands at 8 and buffer 0's stride is 2 + 4 floats = 24 bytes.
    pd.layout.attrs[0] = {0, 0, gfx::VertexFormat::Float2};
    pd.layout.attrs[1] = {0, 0, gfx::VertexFormat::Float4};
    pd.layout.attrs[2] = {1, 0, gfx::VertexFormat::Float2};
    // Buffer 1 advances once per instance, so all six vertices of instance 0 share the same shift.
    pd.layout.buffers[1].step_func = gfx::VertexStep::PerInstance;
    pd.depth.pixel_format = PixelFormat::None;
    pd.index_type = gfx::IndexType::Uint16;
    gfx::Pipeline pip = gfx::make_pipeline(pd);
    ASSERT_EQ(gfx::query_pipeline_state(pip), gfx::ResourceState::Valid);

    // A half-size quad in the lower-left clip quarter (rows at the bottom), green.
    std::vector<float> verts;
    // Each vertex is its position followed by opaque green: six floats, or 24 bytes, matching the
    // derived stride.
    for (auto [x, y] : {std::pair{-1.f, 0.f}, {0.f, 0.f}, {0.f, -1.f}, {-1.f, -1.f}})
        verts.insert(verts.end(), {x, y, 0, 1, 0, 1});
    const float shifts[2] = {1, 1};  // instance 0 moves it to the top-right quarter
    gfx::BufferDesc sb{};
    // The 64 bytes hold the 24-byte pad and the 8-byte shift.
    sb.size = 64;
    sb.usage = gfx::Usage::Stream;
    sb.label = "shifts";
    gfx::Buffer shift_buf = gfx::make_buffer(sb);
    const float pad[6] = {};
    // The pad is appended first so that the shift sits at a nonzero offset. The second append must
    // return 24, meaning nothing was inserted after the pad.
    gfx::append_buffer(shift_buf, {pad, sizeof pad});
    int shift_offset = gfx::append_buffer(shift_buf, {shifts, sizeof shifts});
    EXPECT_EQ(shift_offset, int(sizeof pad));

    // Indices: two dummy entries first, the quad drawn from base element 2.
    const uint16_t idx[8] = {9, 9, 0, 1, 2, 0, 2, 3};
    gfx::BufferDesc ib{};
    ib.type = gfx::BufferType::IndexBuffer;
    ib.data = {idx, sizeof idx};
    constexpr int N = 8;
    Target t = make_target(N, N);
    gfx::begin_pass(t.pass, clear_action({0, 0, 0, 1}));
    gfx::apply_pipeline(pip);
    gfx::Bindings b{};
    b.vertex_buffers[0] = make_vertices(verts);
    b.vertex_buffers[1] = shift_buf;
    // The offset returned by append_buffer points buffer 1 at the shift rather than at the pad.
    b.vertex_buffer_offsets[1] = shift_offset;
    b.index_buffer = gfx::make_buffer(ib);
    gfx::apply_bindings(b);
    // Starting at element 2, six elements read 0, 1, 2, 0, 2, 3, the quad's two triangles. The two
    // 9s, which name no vertex, are never read.
    gfx::draw(2, 6, 1);
    gfx::end_pass();
    auto px = read_rgba8(t.color);
    EXPECT_EQ(at(px, N, N - 2, 1), (Rgba{0, 255, 0, 255}));  // top-right: drawn
    EXPECT_EQ(at(px, N, 1, N - 2), (Rgba{0, 0, 0, 255}));    // bottom-left: moved away
    // The top-left also stays black, because the shift moved the quad right as well as up.
    EXPECT_EQ(at(px, N, 1, 1), (Rgba{0, 0, 0, 255}));
}

TEST_F(Draw, EveryMipLevelHoldsItsOwnData) {
    // 4x4, 2x2, 1x1 levels filled with 10, 20, 30; textureLod reads each.
    std::vector<uint8_t> levels[3];
    gfx::ImageDesc d{};
    d.width = d.height = 4;
    // Three levels, 4×4, 2×2 and 1×1, make the full chain of a 4×4 image. Nearest mipmap filtering
    // makes an integer lod read exactly one level.
    d.num_mipmaps = 3;
    d.min_filter = gfx::Filter::NearestMipmapNearest;
    for (int i = 0; i < 3; ++i) {
        int side = 4 >> i;
        // Each level is side²·4 bytes (64, 16 and 4), with every byte set to the level's value, so
        // red reads 10, 20 or 30.
        levels[i].assign(size_t(side * side * 4), uint8_t(10 * (i + 1)));
        d.data.mip[i] = {levels[i].data(), levels[i].size()};
    }
    gfx::Image img = gfx::make_image(d);
    ASSERT_EQ(gfx::query_image_state(img), gfx::ResourceState::Valid);
    const char* fs = R"(#version 450
uniform sampler2D tex;
layout(std140) uniform fs_lod { vec4 lod; };
layout(location = 0) out vec4 frag;
void main() { frag = textureLod(tex, vec2(0.5), lod.x); }
)";
    gfx::Shader shd = make_shader(VS_CLIP2, fs, 16, "fs_lod", "tex");
    gfx::Pipeline pip = make_pipeline2(shd);
    Target t = make_target(2, 2);
    gfx::Buffer vb = make_vertices({-1, -1, 3, -1, -1, 3});
    for (int level = 0; level < 3; ++level) {
        // The target is cleared to 0, so a skipped draw reads 0 rather than a level's value.
        gfx::begin_pass(t.pass, clear_action({0, 0, 0, 0}));
        gfx::apply_pipeline(pip);
        gfx::Bindings b{};
        b.vertex_buffers[0] = vb;
        b.fs_images[0] = img;
        gfx::apply_bindings(b);
        float lod[4] = {float(level), 0, 0, 0};
        gfx::apply_uniforms(gfx::ShaderStage::Fs, 0, lod, sizeof lod);
        gfx::draw(0, 3, 1);
        gfx::end_pass();
        EXPECT_EQ(read_rgba8(t.color)[0].r, 10 * (level + 1)) << "level " << level;
    }
}

}  // namespace
