// The parallel step in the show's busiest scenes, through the real director
// with the shipped models (under Xvfb: the models need a GL context to load):
// a stretch of the stomp and of the pile, each played with 0, 1 and 3
// workers besides the calling thread from the same start. Every piece's
// transform must come out the same, bit for bit, after every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics/director.h"
#include "physics/environments.h"
#include "physics/spawner.h"
#include "physics/world/sim.h"
#include "scene/scene_graph.h"
#include "support/frame_harness.h"

namespace {

struct Segment {
    double param;
    int frames;
};

struct Stretch {
    const char* name;
    float music_time;  // at its first frame
    std::vector<Segment> segments;
};

// Every piece's transform after every frame of the stretch, one after another.
std::vector<float> play(const Stretch& stretch, int workers) {
    sim_world->set_worker_count(workers);
    // The same start every time: an empty scene, the same random streams.
    scene_init();
    environment_state = environment_state_s{};
    zone_stomp.accumulator = 0;
    rand_state = 1;
    SceneInputs in{};
    in.sim_speed = 1;
    in.frame_delta = 1.0f / 60;
    in.music_time = stretch.music_time;
    std::vector<float> trace;
    for (const Segment& segment : stretch.segments) {
        in.param = segment.param;
        for (int frame = 0; frame < segment.frames; ++frame) {
            scene_update(in);
            in.music_time += in.frame_delta;
            for (int i = 0; i < item_count; ++i) {
                const mat4 m = sim_world->get_transform(BodyID{scene_node(scene_graph, items[i])->body});
                trace.insert(trace.end(), m.m, m.m + 16);
            }
        }
    }
    return trace;
}

class ParallelScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(harness_open(64, 36));
        harness_frame(16666667);  // the load step: the models and the scene part's world
    }
    static void TearDownTestSuite() {
        sim_world->set_worker_count(-1);
        harness_close();
    }
};

TEST_F(ParallelScene, TheStompAndThePileComeOutBitForBitWithAnyWorkerCount) {
    const Stretch stretches[] = {
        // The stomp from row 808, over its first cheese bursts (pulse 406).
        {"stomp", 121.2f, {{15.0, 30}, {15.1, 20}}},
        // The pile: the second bowl, the food pile, cheese on top.
        {"pile", 70.0f, {{3.2, 10}, {5, 20}, {4, 20}}},
    };
    for (const Stretch& stretch : stretches) {
        const std::vector<float> alone = play(stretch, 0);
        EXPECT_GT(item_count, 50) << stretch.name;
        for (int workers : {1, 3}) {
            const std::vector<float> shared = play(stretch, workers);
            ASSERT_EQ(shared.size(), alone.size()) << stretch.name << ", " << workers << " workers";
            size_t first = 0;
            while (first < alone.size() && std::memcmp(&alone[first], &shared[first], sizeof(float)) == 0) ++first;
            EXPECT_EQ(first, alone.size()) << stretch.name << ", " << workers << " workers: first differs in transform "
                                           << first / 16 << " of the trace";
        }
    }
}

}  // namespace
