// Where the director's set-ups and the mill put their pieces, and which scene
// types keep the running scene. Nothing here is stepped ("sim:speed" stays 0):
// pieces are looked at where they were placed, before any physics moves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/director.h"
#include "physics/environments.h"
#include "physics/world/sim.h"
#include "physics/spawner.h"
#include "scene/scene_graph.h"
#include "scene_models.h"

using Director = PhysicsScene;

namespace {

// Placements are random draws, so the bounds below are statistical: each is
// loose enough that a fair draw misses it with a chance below this, and tight
// enough that a wrong radius, bound, height or spread falls outside it.
constexpr double fair_miss = 1e-6;

struct Spread {
    double mean, sd;
};

Spread spread_of(const std::vector<float>& values) {
    double sum = 0, squares = 0;
    for (float v : values) sum += v;
    double mean = sum / static_cast<double>(values.size());
    for (float v : values) squares += (v - mean) * (v - mean);
    return {mean, std::sqrt(squares / static_cast<double>(values.size() - 1))};
}

// Scene updates with nothing moving and no emitter firing (no time passes).
SceneInputs frozen(double param) {
    SceneInputs in = still_inputs(param);
    in.frame_delta = 0;
    return in;
}

// A piece as if it had fallen to that height: body and node, as a step leaves them.
void sink(int piece, float height) {
    Node* node = scene_node(scene_graph, items[piece]);
    sim_world->set_position(BodyID{node->body}, {0, height, 0}, false);
    node->transform = sim_world->get_transform(BodyID{node->body});
}

}  // namespace

// Every set-up that drops its pieces onto a disc, with the disc it asks for.
// The additions run several times (through −1, each adding to the scene) so
// that enough pieces fall for the statistics to tell a wrong number apart.
TEST_F(Director, DiscSetUpsDropEveryPieceOnTheirDiscAtTheirHeight) {
    struct Case {
        const char* scene;
        std::vector<double> before;  // the scenes set up first, in order
        double param;
        int rounds, per_round;
        float radius, inner, height, height_spread;
    } cases[] = {
        {"cheese onto the plate", {3}, 4, 4, 256, 15, 0, 24, 4},
        {"chili onto the plate", {3}, 5, 4, 320, 15, 0, 24, 4},
        {"chips into the face", {7}, 8, 4, 256, 15, 0, 60, 6},
        {"chips onto the spheres", {9}, 10, 32, 32, 15, 0, 20, 6},
        {"a ring of chips into the stomp", {15}, 15.1, 32, 32, 15, 8, 50, 6},
        {"chips on the plate", {}, 3, 1, 128, 15, 0, 16, 4},
        {"chips on the plate before the greetings", {}, 13, 1, 128, 15, 0, 16, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        SetUp();
        for (double param : c.before) scene_update(frozen(param));
        std::vector<float> r2, heights, down;
        float sideways = 0;
        for (int round = 0; round < c.rounds; ++round) {
            if (round > 0 || !c.before.empty()) scene_update(frozen(-1));  // a change, even to the same type
            int first = item_count;
            scene_update(frozen(c.param));
            ASSERT_EQ(item_count - first, c.per_round) << "round " << round;
            for (int i = first; i < item_count; ++i) {
                vec3 p = item_position(i), v = item_velocity(i);
                r2.push_back(p.x * p.x + p.z * p.z);
                heights.push_back(p.y);
                down.push_back(v.y);
                sideways += v.x + v.z;
            }
        }
        const double n = static_cast<double>(r2.size());
        const double area_r2 = c.radius * c.radius - c.inner;  // x² + z² is uniform over [inner, radius²]
        const double edge = area_r2 * (1 - std::pow(fair_miss, 1 / n));
        float least = *std::min_element(r2.begin(), r2.end()), most = *std::max_element(r2.begin(), r2.end());
        // Nobody outside the disc or inside its bound, and pieces near both edges.
        EXPECT_LE(most, c.radius * c.radius * (1 + 1e-5f));
        EXPECT_GE(least, c.inner);
        EXPECT_GE(most, c.radius * c.radius - edge) << "nobody near the rim";
        EXPECT_LE(least, c.inner + edge) << "nobody near the inner bound";
        // Heights normal about the height with the height spread.
        Spread y = spread_of(heights);
        EXPECT_NEAR(y.mean, c.height, 5 * c.height_spread / std::sqrt(n));
        EXPECT_NEAR(y.sd / c.height_spread, 1, 5 / std::sqrt(2 * n));
        // Thrown down at 20 (spread 2), barely sideways (spread 1).
        for (float vy : down) EXPECT_LT(vy, 0.0f);
        EXPECT_NEAR(spread_of(down).mean, -20, 5 * 2 / std::sqrt(n));
        EXPECT_NEAR(sideways / (2 * n), 0, 5 / std::sqrt(2 * n));
    }
}

// The mill's chips come from high above and are thrown sideways until pulse
// 276, from then on they fall from just above the funnel straight down; chips
// that fell below −200 come back from the same point as new ones.
TEST_F(Director, MillChipsComeFromAboveUntilPulse276ThenFromTheFunnel) {
    const vec3 spread = {8, 5, 8};
    struct Case {
        double pulse;
        vec3 from, velocity;
    } cases[] = {
        {0, {0, 100, 0}, {-20, -40, 25}},
        {275.99, {0, 100, 0}, {-20, -40, 25}},
        {276.01, {0, 4, 0}, {0, -40, 0}},
        {400, {0, 4, 0}, {0, -40, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pulse " << c.pulse);
        SetUp();
        SceneInputs in = still_inputs(6, static_cast<float>(c.pulse * 0.3));
        in.frame_delta = 0.02f;  // the emitter (16 per 0.3 s) fires on every update
        scene_update(in);
        ASSERT_EQ(item_count, 10 + 1) << "the mill's ten chips and one emitted";
        // Chip 0 stays just above the threshold; chips 1 to 9 fell through.
        sink(0, -199);
        for (int i = 1; i < 10; ++i) sink(i, -201);
        scene_update(in);
        ASSERT_EQ(item_count, 10 + 2);
        EXPECT_EQ(item_position(0).y, -199.0f);
        for (int i = 1; i < item_count; ++i) {
            SCOPED_TRACE(testing::Message() << (i < 10 ? "recycled" : "emitted") << " chip " << i);
            vec3 p = item_position(i), v = item_velocity(i);
            EXPECT_NEAR(p.x, c.from.x, 5 * spread.x);
            EXPECT_NEAR(p.y, c.from.y, 5 * spread.y);
            EXPECT_NEAR(p.z, c.from.z, 5 * spread.z);
            EXPECT_EQ(v.x, c.velocity.x);
            EXPECT_EQ(v.y, c.velocity.y);
            EXPECT_NEAR(v.z, c.velocity.z, 5.0f);
        }
    }
}

// A scene running with its camera: which "param" values add to it and which
// start from an empty world. The fraction matters to 13, 14 and 15 only, and
// only above 0.01.
TEST_F(Director, EveryTypeKeepsOrResetsTheRunningScene) {
    struct Case {
        double param;
        bool keeps;
    } cases[] = {
        {-2, false},    {0, false},     {1, false},     {1.5, false},   {2, false},     {3, false},
        {3.1, false},   {4, true},      {4.5, true},    {5, true},      {6, false},     {7, false},
        {7.3, false},   {8, true},      {9, false},     {10, true},     {10.9, true},   {11, false},
        {12, false},    {12.5, false},  {13, false},    {13.005, false}, {13.01, false}, {13.02, true},
        {13.4, true},   {14, false},    {14.005, false}, {14.02, true},  {14.5, true},   {15, false},
        {15.005, false}, {15.02, true}, {15.1, true},   {16, false},    {31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "param " << c.param);
        SetUp();
        scene_update(frozen(2));
        ASSERT_EQ(item_count, 128);
        const uint32_t first_piece = items[0];
        const BodyID first_body{scene_node(scene_graph, first_piece)->body};
        // A marker node survives only a set-up that keeps the running scene.
        node_set_name(scene_graph, node_create(scene_graph, scene_graph->root), "marker");
        scene_update(frozen(-1));
        scene_update(frozen(c.param));
        EXPECT_EQ(node_find(scene_graph, "marker") != 0, c.keeps);
        if (c.keeps) {
            EXPECT_GE(item_count, 128);
            EXPECT_EQ(items[0], first_piece);
            EXPECT_TRUE(sim_world->is_valid(first_body));
        }
    }
}
