// The world and its bodies: body slots and ids, the body operations, and the
// world's construction and fixed-step update over the parallel step.
#include "physics/world/sim.h"

#include "physics/world/dynamics_world.h"
#include "physics/world/job_system.h"
#include "physics/world/mesh_contacts.h"
#include "physics/world/parallel_dispatcher.h"
#include "physics/world/world_internal.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

// Keeps rigid bodies in a slot table addressed by BodyID values, each packing a 16-bit slot index
// with a 16-bit sequence so that an id stops resolving once its slot is freed or reused.
// sim_s::init creates the job system and then the world_s, whose build method assembles the Bullet
// configuration, parallel dispatcher, broad phase, solver and dynamics world around that job
// system. clear_bodies deletes every body and calls build again. Each body call first resolves its
// id through find, then reads or writes the Bullet body, converting between the caller's origin
// frame and Bullet's centre-of-mass frame. The global sim_world is created by the first
// init_sim_world call and emptied by later ones.
sim_s* sim_world = nullptr;
// A negative count lets the job system pick its default; init reads this, so a count set before
// init takes effect.
int32_t sim_worker_threads = -1;

// ---- layers and materials -----------------------------------------------------

bool object_layers_collide(int a, int b) {
    // The rule is symmetric: moving meets moving and non-moving, two non-moving bodies never
    // collide, and any other layer collides with nothing.
    return (a == LAYER_MOVING && (b == LAYER_MOVING || b == LAYER_NON_MOVING)) ||
           (a == LAYER_NON_MOVING && b == LAYER_MOVING);
}

// A non-moving layer only reaches broad phase layer 1; a moving layer reaches 0 and 1; any other
// layer reaches none.
bool object_layer_meets_broad_phase(int layer, int broad_phase_layer) {
    if (layer == LAYER_NON_MOVING) return broad_phase_layer == 1;
    if (layer == LAYER_MOVING) return broad_phase_layer == 0 || broad_phase_layer == 1;
    return false;
}

// Friction is the geometric mean (0.25 with 1 gives 0.5, and a zero on either side gives zero);
// restitution takes the larger value.
float combine_friction(float a, float b) { return std::sqrt(a * b); }
float combine_restitution(float a, float b) { return a > b ? a : b; }

// ---- the world ----------------------------------------------------------------

namespace {

// Adapters installed as Bullet's global combine callbacks in init, so Bullet's contacts use the
// same rules as combine_friction and combine_restitution.
btScalar combined_friction(const btCollisionObject* a, const btCollisionObject* b) {
    return combine_friction(a->getFriction(), b->getFriction());
}
btScalar combined_restitution(const btCollisionObject* a, const btCollisionObject* b) {
    return combine_restitution(a->getRestitution(), b->getRestitution());
}

// Group bit and collision mask of an object layer, from the pair rule.
int layer_group(int layer) { return 1 << layer; }
// One bit for every layer this one collides with; for the non-moving layer only the moving layer's
// bit is set, so the broad phase never pairs two statics.
int layer_mask(int layer) {
    int mask = 0;
    for (int other = 0; other < object_layer_count; ++other)
        if (object_layers_collide(layer, other)) mask |= 1 << other;
    return mask;
}

// A slot owns its btRigidBody, deleted in clear_bodies, and a sphere's shape; shapes taken from
// shape_list are only borrowed.
struct body_slot {
    btRigidBody* body = nullptr;  // null while the slot is free
    uint16_t sequence = 0;        // of the body in the slot, or of the last one
    bool dynamic = false;
    btScalar radius = 0;          // outer radius: the angular sleep threshold is speed / radius
    btTransform frame;            // centre-of-mass frame in the body's origin frame
    std::unique_ptr<btCollisionShape> own_shape;  // a sphere's
};

}  // namespace

// The unique_ptr members are destroyed in reverse order, so the dynamics world goes before the
// solver, broad phase, dispatcher and configuration it refers to, and the job system goes last.
struct sim_s::world_s {
    std::unique_ptr<job_system> jobs;  // first in, last out: the others hold it
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<parallel_dispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broad_phase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<dynamics_world> dynamics;
    std::vector<body_slot> slots;
    // Used as a stack: add pops from the back.
    std::vector<uint16_t> free_slots;
    // Number of occupied slots, capped at max_bodies by add.
    int32_t live = 0;

    // Returns null for an invalid id, an index past the table, a freed slot, or a sequence that no
    // longer matches the slot's current body.
    body_slot* find(BodyID id) {
        if (id.is_invalid() || id.index() >= slots.size()) return nullptr;
        body_slot& s = slots[id.index()];
        return s.body && s.sequence == id.sequence() ? &s : nullptr;
    }
    // Reuses the non-const lookup; the lookup itself changes nothing.
    const body_slot* find(BodyID id) const { return const_cast<world_s*>(this)->find(id); }

    void build(const sim_settings_s& settings);
    BodyID add(btCollisionShape* shape, std::unique_ptr<btCollisionShape> own, bool dynamic, btScalar mass,
               const btVector3& inertia, const btTransform& frame, btScalar radius,
               btScalar sweep_radius, const sim_settings_s& settings);

    // Recomputed by set_gravity, which pushes it to every body only when the value changes.
    btScalar sleep_speed = 0;  // below this a body counts as still

    // The angular threshold is speed / radius, so a point on the outer radius moves at the sleep
    // speed: 0.1 with radius 0.5 gives 0.2 rad/s. A zero radius falls back to the linear value.
    void set_sleep_speed(body_slot& s) const {
        s.body->setSleepingThresholds(sleep_speed, s.radius > 0 ? sleep_speed / s.radius : sleep_speed);
    }

    // Bullet's world transform is the centre-of-mass frame; multiplying by the frame's inverse
    // gives the body origin's transform, and place applies the reverse.
    btTransform origin_transform(const body_slot& s) const {
        return s.body->getWorldTransform() * s.frame.inverse();
    }
    // Also resets the interpolation transform, so it does not start from the old pose. Bounds are
    // refreshed here because build turns off forced bound updates, and only for bodies already in
    // the broad phase.
    void place(body_slot& s, const btTransform& origin) {
        s.body->setWorldTransform(origin * s.frame);
        s.body->setInterpolationWorldTransform(s.body->getWorldTransform());
        if (s.body->getBroadphaseHandle()) dynamics->updateSingleAabb(s.body);
    }
};

sim_s::sim_s() = default;

// The slots hold raw Bullet bodies, so they are deleted through clear_bodies before the members
// unwind.
sim_s::~sim_s() {
    if (world) clear_bodies();
}

// A second call does nothing. The globals are set before the world is built and hold for the whole
// process.
void sim_s::init() {
    if (world) return;
    // Bullet keeps its material rules in globals.
    gCalculateCombinedFrictionCallback = combined_friction;
    gCalculateCombinedRestitutionCallback = combined_restitution;
    use_internal_edge_normals();
    gDeactivationTime = settings.time_before_sleep;
    gContactBreakingThreshold = settings.speculative_contact_distance;

    world = std::make_unique<world_s>();
    world->jobs = std::make_unique<job_system>(sim_worker_threads >= 0 ? sim_worker_threads
                                                                       : job_system::default_worker_count());
    world->build(settings);
    // Going through set_gravity also gives the world its first sleep speed.
    set_gravity({0, -9.81f, 0});
}

// Bullet's objects, new: a world emptied of its bodies is built again, so
// that it holds nothing of its past (the broad phase's proxy numbers, its
// tree, the pair cache's table) and steps exactly as a fresh one would.
void sim_s::world_s::build(const sim_settings_s& settings) {
    // Torn down in reverse order of construction, so nothing outlives what it points at.
    dynamics.reset();
    solver.reset();
    broad_phase.reset();
    dispatcher.reset();
    configuration.reset();
    // The dispatcher's pools are the world's temporary memory: manifolds for
    // the contact constraints, algorithms for the body pairs.
    btDefaultCollisionConstructionInfo memory;
    memory.m_defaultMaxPersistentManifoldPoolSize = 32768;
    memory.m_defaultMaxCollisionAlgorithmPoolSize = 65536;
    // The custom algorithm element size comes from contact_algorithm_size, so the algorithms in
    // mesh_contacts fit the pool's elements.
    memory.m_customCollisionAlgorithmMaxElementSize = contact_algorithm_size();
    configuration = std::make_unique<btDefaultCollisionConfiguration>(memory);
    // The job system must already exist; init creates it before calling build.
    dispatcher = std::make_unique<parallel_dispatcher>(configuration.get(), jobs.get());
    if (settings.check_active_edges) use_hull_mesh_contacts(dispatcher.get());
    if (settings.use_body_pair_contact_cache)
        use_hull_pair_cache(dispatcher.get(), {settings.body_pair_cache_max_delta_position_sq,
                                                      settings.body_pair_cache_cos_max_delta_rotation_div2});
    broad_phase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    dynamics = std::make_unique<dynamics_world>(dispatcher.get(), broad_phase.get(),
                                                        solver.get(), configuration.get(),
                                                        jobs.get());
    // Runs after every internal tick, so the velocity caps hold within each sub-step and not only
    // at the end of step.
    dynamics->setInternalTickCallback(
        [](btDynamicsWorld* dynamics, btScalar) {
            static_cast<dynamics_world*>(dynamics)->clamp_velocities(max_linear_velocity, max_angular_velocity);
        },
        nullptr, true);
    // One rest record per possible slot, indexed by slot index, as get_mass and get_inertia read
    // it.
    dynamics->rest.resize(max_bodies);
    // Sleeping bodies and statics keep their bounds; every call that moves a
    // body updates them itself.
    dynamics->setForceUpdateAllAabbs(false);
    // New overlaps are found once a step, tree against tree, rather than
    // with a query for every body that moved: most of them move.
    broad_phase->m_deferedcollide = true;
    dynamics->cast_threshold = settings.linear_cast_threshold;
    dynamics->cast_penetration = settings.linear_cast_max_penetration;
    // Resting alone in busy piles stays off whenever sleeping is off.
    dynamics->rest_alone = settings.rest_in_busy_piles && settings.allow_sleeping;
    dynamics->wake_speed = settings.wake_speed;
    // Pieces stopped by a predictive contact still bounce.
    dynamics->setApplySpeculativeContactRestitution(true);

    // This local reference hides the solver member for the rest of build.
    btContactSolverInfo& solver = dynamics->getSolverInfo();
    solver.m_numIterations = settings.num_velocity_steps;
    // Split impulse is on when any position steps are asked for.
    solver.m_splitImpulse = settings.num_position_steps > 0;
    solver.m_erp = settings.baumgarte;
    solver.m_erp2 = settings.baumgarte;
    // Bullet's slop also takes slop / step off every bounce (its solver aims
    // at restitution − distance / step), which at four sub-steps leaves a
    // quarter of it; the slop only decides when split impulse takes over.
    solver.m_linearSlop = 0;
    // Negated because Bullet's penetration distances are negative: split impulse acts only on
    // penetration deeper than the slop.
    solver.m_splitImpulsePenetrationThreshold = -settings.penetration_slop;
    solver.m_restitutionVelocityThreshold = settings.min_velocity_for_restitution;
    // Warm starting is set or cleared explicitly, so the result does not depend on the solver's
    // default mode.
    if (settings.constraint_warm_start)
        solver.m_solverMode |= SOLVER_USE_WARMSTARTING;
    else
        solver.m_solverMode &= ~SOLVER_USE_WARMSTARTING;
}

BodyID sim_s::world_s::add(btCollisionShape* shape, std::unique_ptr<btCollisionShape> own, bool dynamic,
                           btScalar mass, const btVector3& inertia, const btTransform& frame, btScalar radius,
                           btScalar sweep_radius, const sim_settings_s& settings) {
    // A full world returns a default BodyID.
    if (live >= max_bodies) return {};
    uint16_t index;
    // Freed slots are reused before the table grows.
    if (!free_slots.empty()) {
        index = free_slots.back();
        free_slots.pop_back();
    } else {
        index = static_cast<uint16_t>(slots.size());
        slots.emplace_back();
    }
    body_slot& s = slots[index];
    // The sequence skips zero when it wraps: 0 becomes 1, 65535 becomes 1, so a live body's
    // sequence is never zero.
    s.sequence = static_cast<uint16_t>(s.sequence + 1 == 0x10000 ? 1 : s.sequence + 1);
    s.frame = frame;
    s.dynamic = dynamic;
    s.own_shape = std::move(own);

    // With no motion state the pose lives on the body itself, which origin_transform and place
    // read and write.
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    // The body starts with its origin at the world origin; set_position and set_rotation move it
    // afterwards.
    info.m_startWorldTransform = frame;
    info.m_friction = default_friction;
    info.m_restitution = default_restitution;
    info.m_linearDamping = default_damping;
    info.m_angularDamping = default_damping;
    s.radius = radius;
    s.body = new btRigidBody(info);
    // The user index holds the slot index, so code that has only the Bullet body can find its
    // slot.
    s.body->setUserIndex(index);
    set_sleep_speed(s);
    dynamics->forget(s.body);
    // The predictive sweep's sphere (see createPredictiveContacts); Bullet's
    // own motion clamping stays off (no motion threshold).
    if (dynamic) s.body->setCcdSweptSphereRadius(sweep_radius);
    const int layer = dynamic ? LAYER_MOVING : LAYER_NON_MOVING;
    // Only static triangle meshes, and only with active edge checks, get this flag, which makes
    // Bullet run its contact-added callback for their contacts.
    if (!dynamic && settings.check_active_edges && shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        s.body->setCollisionFlags(s.body->getCollisionFlags() |
                                  btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    dynamics->addRigidBody(s.body, layer_group(layer), layer_mask(layer));
    // Static meshes are also listed in the dynamics world's meshes.
    if (!dynamic && shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) dynamics->meshes.push_back(s.body);
    // Added without activation: a static body never runs, a dynamic one
    // waits until something wakes it.
    if (dynamic && !settings.allow_sleeping)
        s.body->forceActivationState(DISABLE_DEACTIVATION);
    s.body->forceActivationState(ISLAND_SLEEPING);
    ++live;
    // Index in the low 16 bits, sequence in the high: slot 3 with sequence 2 gives 0x00020003.
    return BodyID{uint32_t(index) | uint32_t(s.sequence) << 16};
}

BodyID sim_s::create_body(int32_t shape, bool dynamic) {
    // Without a world, or with a shape index out of range, a default id is returned.
    if (!world || shape < 0 || shape >= static_cast<int32_t>(shape_list.size())) return {};
    const shape_s& s = *shape_list[shape];
    btScalar mass = 0;
    btVector3 inertia(0, 0, 0);
    btTransform frame = btTransform::getIdentity();
    if (dynamic) {
        // A positive mass uses the shape's precomputed inertia, with the frame placing the centre
        // of mass and principal axes relative to the origin.
        if (s.mass > 0) {
            mass = s.mass;
            inertia = to_bt(s.inertia);
            frame = btTransform(to_bt(s.principal_rotation), to_bt(s.center_of_mass));
        } else {
            // No volume (a triangle mesh): a solid box of density 1 over its bounds.
            btVector3 d = to_bt(s.bounds_max) - to_bt(s.bounds_min);
            // Bounds of 2×1×1 give mass 2 and inertia (2, 5, 5) × 2/12 ≈ (0.33, 0.83, 0.83). The
            // frame stays identity, and flat bounds give zero mass.
            mass = d.x() * d.y() * d.z();
            inertia = btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                d.x() * d.x() + d.y() * d.y()) * (mass / 12);
        }
    }
    // The outer radius sets the angular sleep threshold; the inner radius sizes the predictive
    // sweep sphere.
    return world->add(s.shape, nullptr, dynamic, mass, inertia, frame, s.outer_radius, s.inner_radius, settings);
}

BodyID sim_s::create_sphere(float radius) {
    // The negated test also rejects NaN.
    if (!world || !(radius > 0)) return {};
    auto sphere = std::make_unique<btSphereShape>(radius);
    // Solid sphere: mass 4/3·π·r³·density, moment 2/5·m·r²; radius 1 at density 1 gives about 4.19
    // and 1.68.
    btScalar mass = btScalar(4.0 / 3.0 * SIMD_PI) * radius * radius * radius * hull_density;
    btScalar moment = btScalar(0.4) * mass * radius * radius;
    // The raw pointer is taken before the move, and the slot then owns the shape.
    btCollisionShape* raw = sphere.get();
    return world->add(raw, std::move(sphere), true, mass, btVector3(moment, moment, moment),
                      btTransform::getIdentity(), radius, radius, settings);
}

// Only the origin changes; the rotation is kept. Static bodies are moved but never woken.
void sim_s::set_position(BodyID id, vec3 position, bool activate) {
    body_slot* s = world ? world->find(id) : nullptr;
    if (!s) return;
    btTransform origin = world->origin_transform(*s);
    origin.setOrigin(to_bt(position));
    world->place(*s, origin);
    if (activate && s->dynamic) world->dynamics->wake(s->body);
}

void sim_s::set_rotation(BodyID id, quat rotation, Activation activation) {
    body_slot* s = world ? world->find(id) : nullptr;
    if (!s) return;
    btTransform origin = world->origin_transform(*s);
    btQuaternion q = to_bt(rotation);
    // A zero quaternion is left as it is rather than divided by its zero length.
    if (q.length2() > 0) q.normalize();
    origin.setRotation(q);
    world->place(*s, origin);
    if (activation == Activation::Activate && s->dynamic) world->dynamics->wake(s->body);
}

// No dynamic check: static bodies take new materials too.
void sim_s::set_material(BodyID id, float friction, float restitution) {
    body_slot* s = world ? world->find(id) : nullptr;
    if (!s) return;
    s->body->setFriction(friction);
    s->body->setRestitution(restitution);
}

// A stale or unknown id gives the identity.
mat4 sim_s::get_transform(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    return s ? to_mat4(world->origin_transform(*s)) : mat4_identity();
}

vec3 sim_s::get_position(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    return s ? to_vec3(world->origin_transform(*s).getOrigin()) : vec3{0, 0, 0};
}

quat sim_s::get_rotation(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    return s ? to_quat(world->origin_transform(*s).getRotation()) : quat{0, 0, 0, 1};
}

// Velocity is capped by length: a cap of 100 turns (0, 300, 0) into (0, 100, 0). Waking comes
// before the resting check, and a body still resting after it does not take the velocity.
void sim_s::set_linear_velocity(BodyID id, vec3 velocity) {
    body_slot* s = world ? world->find(id) : nullptr;
    if (!s || !s->dynamic) return;
    btVector3 v = to_bt(velocity);
    if (v.length2() > max_linear_velocity * max_linear_velocity) v *= max_linear_velocity / v.length();
    if (!v.fuzzyZero()) world->dynamics->wake(s->body);
    if (!world->dynamics->is_resting(s->body)) s->body->setLinearVelocity(v);
}

vec3 sim_s::get_linear_velocity(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    return s ? to_vec3(s->body->getLinearVelocity()) : vec3{0, 0, 0};
}

void sim_s::set_gravity(vec3 gravity) {
    if (!world) return;
    world->dynamics->setGravity(to_bt(gravity));
    // Bullet gives the new gravity to awake bodies only; sleepers need it too.
    auto& bodies = world->dynamics->moving_bodies();
    for (int i = 0; i < bodies.size(); ++i)
        if (!world->dynamics->is_resting(bodies[i])) bodies[i]->setGravity(to_bt(gravity));
    // The sleep speed is the larger of the point threshold and sleep time × |g|: 0.03 against 0.05
    // × 9.81 gives 0.49.
    const btScalar speed = std::max(settings.point_velocity_sleep_threshold,
                                    settings.sleep_time_under_gravity * length(gravity));
    if (speed == world->sleep_speed) return;
    world->sleep_speed = speed;
    // Every occupied slot is updated, static bodies included.
    for (body_slot& s : world->slots)
        if (s.body) world->set_sleep_speed(s);
}

vec3 sim_s::get_gravity() const { return world ? to_vec3(world->dynamics->getGravity()) : vec3{0, 0, 0}; }

// Each body leaves the dynamics world before it is deleted, and its slot goes on the free list.
void sim_s::clear_bodies() {
    if (!world) return;
    for (size_t i = 0; i < world->slots.size(); ++i) {
        body_slot& s = world->slots[i];
        if (!s.body) continue;
        world->dynamics->removeRigidBody(s.body);
        world->dynamics->forget(s.body);
        delete s.body;
        s.body = nullptr;
        s.own_shape.reset();
        world->free_slots.push_back(static_cast<uint16_t>(i));
    }
    // Lowest slots first, as a fresh world would hand them out.
    std::sort(world->free_slots.begin(), world->free_slots.end(), std::greater<>());
    world->live = 0;
    // Gravity is saved because the rebuilt dynamics world starts with its own default; sleep_speed
    // stays in world_s.
    const btVector3 gravity = world->dynamics->getGravity();
    world->build(settings);
    world->dynamics->setGravity(gravity);
}

// Runs collision_steps × sub_steps fixed steps, each at least 1: delta 1/60 with 1 and 4 gives
// four steps of 1/240. With max sub-steps 0, each call advances Bullet by exactly that amount.
void sim_s::step(float delta, int32_t sub_steps) {
    // Nothing steps when there is no world, the delta is not positive or NaN, or there are no
    // bodies.
    if (!world || !(delta > 0) || world->live == 0) return;
    const int32_t steps = std::max(1, collision_steps) * std::max(1, sub_steps);
    const float fixed = delta / static_cast<float>(steps);
    for (int32_t i = 0; i < steps; ++i) world->dynamics->stepSimulation(fixed, 0, fixed);
}

void sim_s::set_worker_count(int32_t workers) {
    sim_worker_threads = workers;
    if (!world) return;
    // The new pool is handed to the dispatcher and the dynamics world before the old one is
    // destroyed, so neither is left pointing at a dead pool.
    auto jobs = std::make_unique<job_system>(workers >= 0 ? workers : job_system::default_worker_count());
    world->dispatcher->set_jobs(jobs.get());
    world->dynamics->set_jobs(jobs.get());
    world->jobs = std::move(jobs);  // the old pool's threads are joined here
}

// Reports one less than the job system's thread count.
int32_t sim_s::worker_count() const { return world ? world->jobs->thread_count() - 1 : 0; }

bool sim_s::is_valid(BodyID id) const { return world && world->find(id); }

// True only for a dynamic body that is neither resting nor inactive in Bullet.
bool sim_s::is_active(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    return s && s->dynamic && !world->dynamics->is_resting(s->body) && s->body->isActive();
}

bool sim_s::is_static(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    return s && !s->dynamic;
}

// A resting body's mass comes from the rest record at its slot index; otherwise the inverse mass
// is inverted, and static bodies give 0.
float sim_s::get_mass(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    if (s && world->dynamics->is_resting(s->body)) return world->dynamics->rest[id.index()].mass;
    return s && s->body->getInvMass() > 0 ? 1 / s->body->getInvMass() : 0;
}

// Each inverse inertia component is inverted on its own, and zero stays zero.
vec3 sim_s::get_inertia(BodyID id) const {
    const body_slot* s = world ? world->find(id) : nullptr;
    if (!s) return {0, 0, 0};
    if (world->dynamics->is_resting(s->body)) return to_vec3(world->dynamics->rest[id.index()].inertia);
    const btVector3& inv = s->body->getInvInertiaDiagLocal();
    auto invert = [](btScalar x) { return x > 0 ? 1 / x : 0; };
    return {invert(inv.x()), invert(inv.y()), invert(inv.z())};
}

int32_t sim_s::body_count() const { return world ? world->live : 0; }

// Counts moving bodies Bullet marks active; unlike is_active, resting state is not checked here.
int32_t sim_s::active_body_count() const {
    if (!world) return 0;
    int32_t n = 0;
    auto& bodies = world->dynamics->moving_bodies();
    for (int i = 0; i < bodies.size(); ++i) n += bodies[i]->isActive() ? 1 : 0;
    return n;
}

// A linear scan over all manifolds, matching the pair in either order and ignoring manifolds with
// no points.
bool sim_s::in_contact(BodyID a, BodyID b) const {
    const body_slot* sa = world ? world->find(a) : nullptr;
    const body_slot* sb = world ? world->find(b) : nullptr;
    if (!sa || !sb) return false;
    btDispatcher* d = world->dispatcher.get();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
        const btPersistentManifold* m = d->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0) continue;
        if ((m->getBody0() == sa->body && m->getBody1() == sb->body) ||
            (m->getBody0() == sb->body && m->getBody1() == sa->body))
            return true;
    }
    return false;
}

// Counts manifolds that hold at least one contact point.
int32_t sim_s::contact_pair_count() const {
    if (!world) return 0;
    int32_t n = 0;
    btDispatcher* d = world->dispatcher.get();
    for (int i = 0; i < d->getNumManifolds(); ++i) n += d->getManifoldByIndexInternal(i)->getNumContacts() > 0;
    return n;
}

// Broad phase overlaps, including pairs whose shapes do not touch.
int32_t sim_s::broad_phase_pair_count() const {
    return world ? world->broad_phase->getOverlappingPairCache()->getNumOverlappingPairs() : 0;
}

// The first call creates and initialises the world; later calls only clear the bodies, keeping the
// settings and gravity.
void init_sim_world() {
    if (!sim_world) {
        sim_world = new sim_s;
        sim_world->init();
    } else {
        sim_world->clear_bodies();
    }
}
