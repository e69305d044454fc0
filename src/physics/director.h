// The scene director: what the scene part does with the physics scene. At
// start it makes the world and the graph; every update it reads the timeline
// (through SceneInputs), sets a new scene up when the scene type changes, runs
// the environment's behaviour, steps the physics, copies body transforms into
// the nodes and places the camera, the shadow camera and the four lights.
//
// Contract
// - The scene type is "param" truncated toward zero; its fraction selects
//   variants. Types 4, 5, 8 and 10, and 13, 14 and 15 with a fraction above
//   0.01, add to the running scene; every other setup empties the world and
//   the graph and builds the camera, shadow camera and light nodes anew.
// - A change of type to −1 sets nothing up (updates go on); the next value,
//   even the one before, counts as a change.
// - A setup that resets empties the world, which then steps as a new one
//   would: a scene that starts from nothing can be replayed from its setup.
// - scene_update runs only with the scene models loaded (the scene part checks).
// - Frame thread only.
#pragma once
#include <cstdint>

#include "physics/environments.h"
#include "physics/scene_inputs.h"
#include "physics/spawner.h"
#include "render/math3d.h"

struct director_s {
    int32_t current_scene_type = -1;
    uint32_t camera_node = 0;         // "camera"
    uint32_t shadow_camera_node = 0;  // "shadow camera"
    uint32_t light_nodes[4] = {};     // "light0" to "light3"
    int32_t last_shuffle = 0;
    float light_pitch[4] = {};  // radians
    float light_yaw[4] = {};
    float light_intensity[4] = {};
    double last_step_seconds = 0;  // how long the last physics step took (for the benchmark)
    int64_t resets = 0;            // setups that emptied the world, for saving states at them
    bool lights_unset = false;     // after a jump: light this update's scene from its own row
};
extern director_s director;

// The fixed light colours, by light.
extern const vec3 light_colors[4];

// Seeds the normal generator, makes (or empties) the world and the graph and
// forgets the previous scene.
void scene_init();
void scene_update(const SceneInputs& inputs);
// Sets the given scene type up, keeping or resetting the running scene.
void scene_setup(int32_t scene_type, const SceneInputs& inputs);
// The next update sets its scene up afresh, as the first update does (after
// a jump of the playback position), and lights it with its own row's presets
// rather than the previous frame's.
void scene_request_setup_afresh();

// What the scene part keeps from frame to frame besides the world and the
// graph: the director, both random streams, the environments' and the
// spawner's state. Saved at the start of a frame whose update resets the
// scene, it is all a replay needs to go on from there (the reset empties the
// world, the pieces and the graph).
struct scene_state_s {
    director_s director;
    gauss_rng_s gauss;
    uint32_t rand;
    environment_state_s environment;
    spawn_zone_s zones[4];  // greetings high and low, single greeting, stomp
    float spawn_friction, spawn_restitution;
    float shadow_half_extent, shadow_distance;
};
void save_scene_state(scene_state_s* state);
void restore_scene_state(const scene_state_s& state);
void camera_update(const SceneInputs& inputs);
void light_presets(vec3 eye, vec3 target, const SceneInputs& inputs);

// A direction from pitch and yaw (radians): (cos yaw cos pitch, sin pitch, sin yaw cos pitch).
vec3 light_direction(float pitch, float yaw);
// Sub-steps per update for a piece count: 4 up to 1024, 2 up to 2048, then 1.
int32_t sub_steps_for(int32_t pieces);
