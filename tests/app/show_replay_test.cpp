// The exact replay on the real show: the state it reaches at a frame is the
// same whether it ran there from row 0, came back to it from a state saved at
// a scene's setup, or redid it after keys changed.
#include "app/show_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/frame_driver.h"
#include "app/sync_tracks.h"
#include "audio/spectrum.h"
#include "physics/director.h"
#include "physics/spawner.h"
#include "scene/scene_graph.h"
#include "support/frame_harness.h"

namespace {

int64_t frame_of(double row) { return first_frame_at(60, row / ROWS_PER_SECOND); }

// Everything the next frames read or draw from, as bytes.
std::vector<uint8_t> live_state() {
    std::vector<uint8_t> bytes;
    auto add = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    scene_state_s scene{};
    save_scene_state(&scene);
    scene.director.last_step_seconds = 0;  // a timing, not state
    add(&scene, sizeof scene);
    add(smoothed_spectrum(), sizeof(float) * spectrum_bins());
    add(&current_row, sizeof current_row);
    add(&item_count, sizeof item_count);
    for (int32_t i = 0; i < item_count; ++i) {
        const Node* node = scene_node(scene_graph, items[i]);
        if (node) add(&node->transform, sizeof node->transform);
    }
    return bytes;
}

class ShowReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness_open(64, 36));
        harness_frame(frame_time_ns(60, 1));  // the loading frame
        ASSERT_FALSE(frame_driver.loading);
        replay_start(60);
    }
    void TearDown() override { harness_close(); }

    std::vector<uint8_t> replay_to(int64_t end_frame) {
        replay_set_target(end_frame);
        EXPECT_TRUE(replay_advance(0));
        EXPECT_EQ(replay_next_frame(), end_frame);
        return live_state();
    }
};

// The scene part starts at row 256 and sets up anew at rows 256, 272, 288,
// 296, 304 and 312 ("param" 1.125, 1.75 and 2 with −1 between).
TEST_F(ShowReplayTest, SavedStatesAndTheLiveStateAgreeWithTheRunFromRowZero) {
    const int64_t row_300 = frame_of(300), row_318 = frame_of(318);
    const std::vector<uint8_t> from_zero = replay_to(row_300);
    EXPECT_GT(item_count, 0) << "the scene has pieces by row 300";
    EXPECT_EQ(replay_saved_state_count(), 5u) << "frame 0 and the setups at rows 256, 272, 288 and 296";
    EXPECT_LT(replay_saved_state_bytes(), 5 * 3 * 1024u);

    // On to row 318 and back: from the state saved at row 296's setup.
    const std::vector<uint8_t> at_318 = replay_to(row_318);
    EXPECT_EQ(replay_saved_state_count(), 7u);
    const int64_t before = replay_frames_run();
    EXPECT_TRUE(replay_to(row_300) == from_zero) << "back to row 300 from a saved state";
    EXPECT_EQ(replay_frames_run() - before, row_300 - frame_of(296));

    // Forward from the live state, past saved states it does not need.
    EXPECT_TRUE(replay_to(row_318) == at_318) << "on to row 318 from the live state";

    // Keys changed from row 290 on: what was saved after it goes, the live
    // state too, and the redone replay starts at row 288's setup.
    replay_forget_from_row(290);
    EXPECT_EQ(replay_next_frame(), -1);
    EXPECT_EQ(replay_saved_state_count(), 4u);
    const int64_t redo = replay_frames_run();
    EXPECT_TRUE(replay_to(row_300) == from_zero) << "redone from row 288's setup";
    EXPECT_EQ(replay_frames_run() - redo, row_300 - frame_of(288));

    // Keys changed after the live state leave it alone.
    replay_forget_from_row(310);
    EXPECT_EQ(replay_next_frame(), row_300);
}

// The program's own frames off the grid (velmo-edit playing at the display's
// pace) leave the live state; the next replay starts from a saved one.
TEST_F(ShowReplayTest, AfterLeavingTheGridTheNextReplayStartsFromASavedState) {
    const std::vector<uint8_t> at_260 = replay_to(frame_of(260));
    harness_frame(frame_time_ns(60, 5000), 7);  // a frame of the program's own
    replay_leave();
    EXPECT_EQ(replay_next_frame(), -1);
    EXPECT_TRUE(replay_to(frame_of(260)) == at_260);
}

}  // namespace
