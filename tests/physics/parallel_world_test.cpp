// The parallel step, on the world alone: a pile of hulls poured into a mesh
// bowl, and pieces thrown fast against it (the sweeps), stepped with 0, 1
// and 3 workers besides the calling thread. Every body's transform must come
// out the same, bit for bit, after every step. Also built instrumented as
// physics_parallel_tsan_test, where ThreadSanitizer watches the same runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "physics/world/job_system.h"
#include "physics/world/sim.h"

namespace {

// Fewer steps under ThreadSanitizer, which runs several times slower.
#ifdef PARALLEL_TEST_STEPS
constexpr int steps = PARALLEL_TEST_STEPS;
#else
constexpr int steps = 90;
#endif

// A bowl of radius 16 and depth 8 open upwards, its faces towards the inside.
int32_t bowl_shape() {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    constexpr int rings = 8, segments = 24;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const float radius = 16.0f * r / rings, angle = 6.2831853f * s / segments;
            vertices.insert(vertices.end(),
                            {radius * std::cos(angle), 8.0f * (radius / 16) * (radius / 16), radius * std::sin(angle)});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const auto at = [](int ring, int segment) { return uint16_t(ring * segments + segment % segments); };
            indices.insert(indices.end(), {at(r, s), at(r + 1, s + 1), at(r + 1, s)});
            indices.insert(indices.end(), {at(r, s), at(r, s + 1), at(r + 1, s + 1)});
        }
    return build_mesh_shape(static_cast<int32_t>(vertices.size() / 3), vertices.data(),
                            static_cast<int32_t>(indices.size()), indices.data());
}

// Small irregular hulls the size of the show's pieces.
std::vector<int32_t> piece_shapes() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<int32_t> shapes;
    for (int k = 0; k < 6; ++k) {
        std::vector<float> points;
        for (int i = 0; i < 24; ++i) points.insert(points.end(), {0.8f * unit(rng), 0.5f * unit(rng), 0.7f * unit(rng)});
        shapes.push_back(build_convex_hull_shape(24, points.data()));
    }
    return shapes;
}

// Plays the pour with the given workers and returns every body's transform
// after every step, one after another.
std::vector<float> pour(sim_s& sim, int workers, int32_t bowl, const std::vector<int32_t>& shapes) {
    sim.set_worker_count(workers);
    EXPECT_EQ(sim.worker_count(), workers);
    sim.set_gravity({0, -50, 0});
    sim.create_body(bowl, false);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<BodyID> bodies;
    std::vector<float> trace;
    for (int frame = 0; frame < steps; ++frame) {
        if (frame % 3 == 0 && bodies.size() < 360)
            for (int i = 0; i < 30; ++i) {
                BodyID b = sim.create_body(shapes[bodies.size() % shapes.size()], true);
                // Most fall gently into the bowl; every eighth is thrown hard
                // at its floor, fast enough to be swept.
                const bool thrown = bodies.size() % 8 == 0;
                sim.set_position(b, {6 * unit(rng), thrown ? 30.0f : 12 + 6 * unit(rng), 6 * unit(rng)}, false);
                sim.set_rotation(b, quat{unit(rng), unit(rng), unit(rng), 1}, Activation::Activate);  // normalised there
                sim.set_linear_velocity(b, {unit(rng), thrown ? -250.0f : -10.0f, unit(rng)});
                bodies.push_back(b);
            }
        sim.step(1.0f / 60, 2);
        for (BodyID b : bodies) {
            const mat4 m = sim.get_transform(b);
            trace.insert(trace.end(), m.m, m.m + 16);
        }
    }
    // The pour did what it is for: pieces touch, and most are still in the bowl.
    EXPECT_GT(sim.contact_pair_count(), 50);
    int in_bowl = 0;
    for (BodyID b : bodies) in_bowl += sim.get_position(b).y > -1;
    EXPECT_GT(in_bowl, static_cast<int>(bodies.size()) * 3 / 4);
    return trace;
}

std::vector<float> pour(int workers, int32_t bowl, const std::vector<int32_t>& shapes) {
    sim_s sim;
    sim.init();
    return pour(sim, workers, bowl, shapes);
}

// Where two traces first differ, in floats; their size when they agree.
size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    size_t first = 0;
    while (first < a.size() && first < b.size() && std::memcmp(&a[first], &b[first], sizeof(float)) == 0) ++first;
    return first;
}

TEST(ParallelWorld, EveryWorkerCountGivesTheSameBodiesBitForBit) {
    const int32_t bowl = bowl_shape();
    ASSERT_GE(bowl, 0);
    const std::vector<int32_t> shapes = piece_shapes();
    const std::vector<float> alone = pour(0, bowl, shapes);
    for (int workers : {1, 3}) {
        const std::vector<float> shared = pour(workers, bowl, shapes);
        ASSERT_EQ(shared.size(), alone.size()) << workers << " workers";
        const size_t first = first_difference(alone, shared);
        EXPECT_EQ(first, alone.size()) << workers << " workers: the trace first differs at float " << first
                                       << " (transform " << first / 16 << " of the trace)";
    }
}

// A scene reset empties the world; what is poured after it must move as in
// a new world, or a replay from that reset would not give the show's frames.
TEST(ParallelWorld, AnEmptiedWorldStepsAsANewOne) {
    const int32_t bowl = bowl_shape();
    const std::vector<int32_t> shapes = piece_shapes();
    sim_s used;
    used.init();
    pour(used, 1, bowl, shapes);
    used.clear_bodies();
    const std::vector<float> after_reset = pour(used, 1, bowl, shapes);
    const std::vector<float> fresh = pour(1, bowl, shapes);
    ASSERT_EQ(after_reset.size(), fresh.size());
    EXPECT_EQ(first_difference(after_reset, fresh), fresh.size());
}

// Every index of a loop runs exactly once, on a thread number the pool has,
// for loops that fit one range, that do not divide evenly and that are
// empty, back to back as the step runs them.
TEST(JobSystem, EveryIndexRunsOnceOnAThreadOfThePool) {
    struct Case {
        int workers, count, grain;
    };
    const Case cases[] = {{0, 1000, 7}, {1, 1, 64}, {1, 1000, 1}, {3, 1000, 7}, {3, 5, 64}, {3, 0, 8}, {7, 4096, 128}};
    for (const Case& c : cases) {
        job_system jobs(c.workers);
        ASSERT_EQ(jobs.thread_count(), c.workers + 1);
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
            std::atomic<bool> bad_thread{false};
            jobs.parallel_for(c.count, c.grain, [&](int begin, int end, int thread) {
                if (thread < 0 || thread >= jobs.thread_count()) bad_thread = true;
                for (int i = begin; i < end; ++i) runs[static_cast<size_t>(i)].fetch_add(1);
            });
            int wrong = 0;
            for (const auto& r : runs) wrong += r.load() != 1;
            ASSERT_EQ(wrong, 0) << c.workers << " workers, " << c.count << " items by " << c.grain << ", round " << round;
            ASSERT_FALSE(bad_thread);
        }
    }
}

TEST(ParallelWorld, TheWorkerCountCanChangeBetweenSteps) {
    sim_s sim;
    sim.init();
    sim.set_worker_count(2);
    BodyID ball = sim.create_sphere(0.5f);
    sim.set_position(ball, {0, 10, 0}, true);
    sim.step(1.0f / 60, 1);
    sim.set_worker_count(0);
    EXPECT_EQ(sim.worker_count(), 0);
    sim.step(1.0f / 60, 1);
    EXPECT_LT(sim.get_position(ball).y, 10);
}

}  // namespace
