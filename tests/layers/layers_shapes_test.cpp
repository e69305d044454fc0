// The shape renderer: its geometry, the covered areas of a line and a triangle
// outline read back from a 256 × 256 target, empty draws, and the per-frame
// instance limit of the two stream buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "layer_target.h"
#include "layers/shape_renderer.h"
#include "support/case_names.h"

namespace {

constexpr vec4 red = {1.0f, 0.0f, 0.0f, 1.0f};

// shape_geometry fills both arrays at once. Vertices 0 to 3 form the line: all four sit on x = 0
// at y = ±0.5, and their offsets point −1 or +1 along x, so the line's width comes only from the
// offsets. Vertices 4 to 9 are the triangle, two per corner at 0°, 120° and 240°. Each corner has
// one vertex whose offset points back to the centre and one whose offset points outward.
TEST(ShapeGeometry, ALineQuadAndThreeCornersOfInnerAndOuterVertices) {
    ShapeVertex v[shape_vertex_count];
    uint16_t idx[shape_index_count];
    shape_geometry(v, idx);
    // The angles are computed in double and then rounded to float, so the expected corners carry
    // the same rounding as a float position would.
    const float c120 = std::cos(static_cast<float>(2.0 * M_PI / 3.0)), s120 = std::sin(static_cast<float>(2.0 * M_PI / 3.0));
    const float c240 = std::cos(static_cast<float>(4.0 * M_PI / 3.0)), s240 = std::sin(static_cast<float>(4.0 * M_PI / 3.0));
    const ShapeVertex expected[shape_vertex_count] = {
        {{0, 0.5f}, {-1, 0}},           {{0, 0.5f}, {1, 0}},          {{0, -0.5f}, {1, 0}},
        {{0, -0.5f}, {-1, 0}},          {{1, 0}, {-1, -0.0f}},        {{1, 0}, {1, 0}},
        {{c120, s120}, {-c120, -s120}}, {{c120, s120}, {c120, s120}}, {{c240, s240}, {-c240, -s240}},
        {{c240, s240}, {c240, s240}},
    };
    for (int i = 0; i < shape_vertex_count; ++i) {
        EXPECT_FLOAT_EQ(v[i].position.x, expected[i].position.x) << "vertex " << i;
        EXPECT_FLOAT_EQ(v[i].position.y, expected[i].position.y) << "vertex " << i;
        EXPECT_FLOAT_EQ(v[i].offset.x, expected[i].offset.x) << "vertex " << i;
        EXPECT_FLOAT_EQ(v[i].offset.y, expected[i].offset.y) << "vertex " << i;
    }
    // The first two triangles (0,1,2 and 0,2,3) cover the line quad. Each later pair of triangles
    // joins one corner's inner and outer vertices to the next corner's: 4-5 to 6-7, 6-7 to 8-9,
    // and then 8-9 back to 4-5, which closes the ring.
    const uint16_t want[shape_index_count] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 5, 7, 6, 6, 7, 8, 7, 9, 8, 8, 9, 4, 9, 5, 4};
    EXPECT_TRUE(std::equal(idx, idx + shape_index_count, want));
}

// The suite shares one 256 × 256 target, made once. If open_layers fails, the target keeps a zero
// pass id, and each test then stops in SetUp with "no GL context" instead of drawing without a
// context.
class Shapes : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (open_layers()) target = make_layer_target(256, 256);
    }
    void SetUp() override { ASSERT_NE(target.pass.id, 0u) << "no GL context"; }
    static LayerTarget target;
};
LayerTarget Shapes::target;

// Signed distance-like measure (negative inside) of the areas a shape should cover.
float line_area(float x, float y) { return std::max(std::fabs(x) - 0.05f, std::fabs(y) - 0.5f); }

// Inside the triangle of circumradius r (corners at 0°, 120°, 240°): every
// edge's outward normal, at 60°, 180° and 300°, within the inradius r / 2.
float triangle_area(float x, float y, float r) {
    // Starting far below any distance makes the first edge's value win the first max.
    float d = -1e9f;
    for (float degrees : {60.0f, 180.0f, 300.0f}) {
        float a = degrees * static_cast<float>(M_PI) / 180.0f;
        // This is the point's distance along the edge's normal, less the inradius. The largest of
        // the three is negative only inside the triangle; at the centre it gives −r / 2.
        d = std::max(d, x * std::cos(a) + y * std::sin(a) - r * 0.5f);
    }
    return d;
}
// The result is negative only when the point is inside the triangle of circumradius 1.05 and
// outside the one of 0.95, so it traces a band around the circumradius-1 outline.
float ring_area(float x, float y) { return std::max(triangle_area(x, y, 1.05f), -triangle_area(x, y, 0.95f)); }

struct AreaCase {
    const char* name;
    ShapeKind kind;
    float view_scale;  // wvp = scale(s, s, 1); the instance matrix is the identity
    // The area function is negative where the shape should light pixels and positive where it must
    // leave them black.
    float (*area)(float x, float y);
};

class ShapeAreas : public Shapes, public testing::WithParamInterface<AreaCase> {};

TEST_P(ShapeAreas, CoverExactlyTheirOutlineAtThickness0_1) {
    const AreaCase& c = GetParam();
    // The triangle case uses 0.9 so that the outer corner at radius 1.05 lands at 0.945 in clip
    // space, inside the target.
    const mat4 wvp = scale({c.view_scale, c.view_scale, 1.0f});
    const mat4 identity = mat4_identity();
    std::vector<Rgba8> px = render_layers(target, {0, 0, 0, 1}, [&] {
        // One red instance with the identity matrix, drawn at thickness 0.1 as the test's name
        // says.
        draw_shapes(c.kind, wvp, {0, 0, 1}, 1.5707964f, 0.1f, 1, &identity, &red);
    });
    save_png(std::string("shapes_") + c.name + ".png", target.width, target.height, px);
    // Pixel centres in the shape's own units; a pixel's width either side of an
    // edge may go either way (edge rasterisation, multisampling).
    const float pixel = 2.0f / target.width / c.view_scale;
    int inside = 0, wrong = 0;
    for (int y = 0; y < target.height; ++y)
        for (int x = 0; x < target.width; ++x) {
            // Each pixel centre is mapped to clip space and divided by the view scale. Row 0 is
            // taken as the top, so y is flipped.
            float lx = ((x + 0.5f) / target.width * 2.0f - 1.0f) / c.view_scale;
            float ly = (1.0f - (y + 0.5f) / target.height * 2.0f) / c.view_scale;
            float d = c.area(lx, ly);
            bool lit = px[static_cast<size_t>(y) * target.width + x].r > 127;
            // Pixels within one pixel of an edge fall into neither branch and are never counted.
            if (d < -pixel) {
                ++inside;
                wrong += !lit;
            } else if (d > pixel) {
                wrong += lit;
            }
        }
    // Without this floor, an area that held no pixels would pass with zero wrong. The line alone
    // holds about 10 × 126 clearly inside pixels.
    EXPECT_GT(inside, 300) << "the area holds whole pixels";
    EXPECT_EQ(wrong, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Outlines, ShapeAreas,
                         testing::Values(AreaCase{"line", SHAPE_LINE, 1.0f, line_area},
                                         AreaCase{"triangle", SHAPE_TRIANGLE, 0.9f, ring_area}),
                         CaseName());

// A count of zero must record neither a draw nor a skip, and must leave every pixel's red at 0
// after the black clear.
TEST_F(Shapes, CountZeroAppendsAndDrawsNothing) {
    gfx::FrameStats stats{};
    const mat4 identity = mat4_identity();
    std::vector<Rgba8> px = render_layers(target, {0, 0, 0, 1}, [&] {
        draw_shapes(SHAPE_TRIANGLE, mat4_identity(), {0, 0, 1}, 1.0f, 0.1f, 0, &identity, &red);
    }, &stats);
    EXPECT_EQ(stats.draws, 0);
    EXPECT_EQ(stats.draws_skipped, 0);
    EXPECT_EQ(std::count_if(px.begin(), px.end(), [](Rgba8 p) { return p.r != 0; }), 0);
}

// Background bars, the effect's bars and its triangles: 512 + 512 + 64 = 1,088
// instances, more than a frame holds.
TEST_F(Shapes, TheInstancesPastAFramesLimitOverflowUntilTheFrameEnds) {
    // The matrices scale everything to a point, so nothing covers a pixel; only the buffer
    // accounting is under test.
    std::vector<mat4> matrices(1088, scale({0.0f, 0.0f, 0.0f}));
    std::vector<vec4> colours(1088, red);
    gfx::FrameStats stats{};
    bool overflowed = false;
    render_layers(target, {0, 0, 0, 1}, [&] {
        const mat4 v = mat4_identity();
        draw_shapes(SHAPE_LINE, v, {0, 0, 1}, 1.0f, 0.01f, 512, matrices.data(), colours.data());
        draw_shapes(SHAPE_LINE, v, {0, 0, 1}, 1.0f, 0.01f, 512, matrices.data() + 512, colours.data() + 512);
        draw_shapes(SHAPE_TRIANGLE, v, {0, 0, 1}, 1.0f, 0.1f, 64, matrices.data() + 1024, colours.data() + 1024);
        // Once the buffers are full, even a single instance is refused. This is the second skip
        // the expectation counts.
        draw_shapes(SHAPE_LINE, v, {0, 0, 1}, 1.0f, 0.01f, 1, matrices.data(), colours.data());
        // Both the matrix stream and the colour stream must report the overflow.
        overflowed = gfx::query_buffer_overflow(shape_renderer.matrix_stream) &&
                     gfx::query_buffer_overflow(shape_renderer.color_stream);
    }, &stats);
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(stats.draws, 2) << "the two sets of bars fill the buffers exactly";
    EXPECT_EQ(stats.skipped_by_reason[static_cast<int>(gfx::SkipReason::BufferOverflow)], 2)
        << "the triangles and every later shape of the frame";

    render_layers(target, {0, 0, 0, 1}, [&] {
        // The same stats object is passed again and must read exactly one draw, with no skips, so
        // it reports this frame alone. The 64 triangles refused last frame now fit.
        draw_shapes(SHAPE_TRIANGLE, mat4_identity(), {0, 0, 1}, 1.0f, 0.1f, 64, matrices.data(), colours.data());
    }, &stats);
    EXPECT_EQ(stats.draws, 1) << "the next frame starts over";
    EXPECT_EQ(stats.draws_skipped, 0);
}

}  // namespace
