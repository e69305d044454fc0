// The step: Bullet's discrete world with every phase of a sub-step that costs
// spread over the world's job system, and the show's own rules added.
//
// A sub-step, in order (each phase a barrier for the next):
//  - velocities damped and transforms predicted, per body in parallel;
//  - the predictive sweeps of fast pieces against the static meshes, in
//    parallel; their contacts made afterwards in body order;
//  - bounds refreshed (computed in parallel, handed to the broad phase in
//    order), the broad phase's new pairs, the narrow phase in parallel
//    (parallel_dispatcher.h);
//  - resting bodies struck hard enough woken, in manifold order; only the
//    manifolds of tested pairs and the predictive ones go on from here;
//  - islands: bodies whose bounds overlap, neither static nor resting,
//    united in pair order; islands merged into batches of a fixed minimum
//    size (never by worker count) and each batch solved on one thread with
//    that thread's own solver, in parallel;
//  - transforms integrated per body in parallel, speculative bounces in order;
//  - sleeping and resting per body; velocities clamped per body in parallel.
// Every list that decides an outcome (pairs, manifolds, islands, batches) is
// built in one canonical order on the calling thread, and every parallel loop
// writes only to what its index owns, so the bodies come out the same, bit
// for bit, on every run and with any number of workers.
//
// The show's rules on top of Bullet's:
//  - resting alone: a body slow for the sleep time lies still as if static,
//    solid for the others, even while its island is awake; one striking it
//    faster than wake_speed wakes it;
//  - pieces moving far in one sub-step are swept against the static meshes
//    and stopped at their front faces.
#pragma once

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/Dynamics/btSimulationIslandManagerMt.h>

#include <memory>
#include <vector>

class job_system;

class dynamics_world : public btDiscreteDynamicsWorld {
public:
    dynamics_world(btDispatcher* dispatcher, btBroadphaseInterface* broad_phase, btConstraintSolver* solver,
                   btCollisionConfiguration* configuration, job_system* jobs);
    ~dynamics_world() override;

    // Swaps the job system (the worker count changed); one solver per thread.
    void set_jobs(job_system* jobs);

    btAlignedObjectArray<btRigidBody*>& moving_bodies() { return m_nonStaticRigidBodies; }
    std::vector<btRigidBody*> meshes;  // static triangle-mesh bodies, swept against
    btScalar cast_threshold = 0.75f;   // of the sweep radius, per sub-step
    btScalar cast_penetration = 0.25f;
    bool rest_alone = true;            // see updateActivationState
    btScalar wake_speed = 2;

    // Resting bodies lie still as if static, with their mass kept here.
    struct resting_s {
        bool resting = false;
        btScalar mass = 0;
        btVector3 inertia{0, 0, 0};
    };
    std::vector<resting_s> rest;  // by body user index (slot)

    bool is_resting(const btCollisionObject* b) const {
        size_t i = static_cast<size_t>(b->getUserIndex());
        return i < rest.size() && rest[i].resting;
    }
    void lay_to_rest(btRigidBody* b);
    // Wakes a dynamic body, resting or asleep.
    void wake(btRigidBody* b);
    void forget(const btCollisionObject* b);

    // Clamps every awake body's speeds to the show's limits (after a sub-step).
    void clamp_velocities(btScalar max_linear, btScalar max_angular);

protected:
    void predictUnconstraintMotion(btScalar step) override;
    void createPredictiveContacts(btScalar step) override;
    void calculateSimulationIslands() override;
    void solveConstraints(btContactSolverInfo& info) override;
    void integrateTransforms(btScalar step) override;
    void updateActivationState(btScalar step) override;

public:
    void updateAabbs() override;
    // Called by the island builder once islands have woken their sleepers.
    void gather_woken_manifolds();

private:
    btRigidBody* struck_body(const btPersistentManifold* manifold) const;
    void gather_live_manifolds();
    static size_t slot_of(const btCollisionObject* b) { return static_cast<uint16_t>(b->getUserIndex()); }
    static void solve_islands(btAlignedObjectArray<btSimulationIslandManagerMt::Island*>* islands,
                              const btSimulationIslandManagerMt::SolverParams& params);

    job_system* jobs_;
    std::vector<std::unique_ptr<btSequentialImpulseConstraintSolver>> solvers_;  // one per thread

    // Per-body results of the parallel phases, by index into the body lists.
    struct sweep_hit {
        const btCollisionObject* mesh = nullptr;
        btScalar fraction = 1;
        btVector3 normal{0, 1, 0};  // the front face's
        btVector3 motion{0, 0, 0};  // of the sweep, whole sub-step
    };
    std::vector<sweep_hit> sweeps_;
    struct bounds {
        btVector3 lo, hi;
        bool fits = true;
    };
    std::vector<bounds> bounds_;
    std::vector<btPersistentManifold*> live_;  // this sub-step's manifolds that can matter
    std::vector<btRigidBody*> struck_;          // per live manifold: the resting body it wakes, or null
    std::vector<uint8_t> woken_;                // by body slot: woken since this sub-step's narrow phase
    std::vector<uint8_t> tested_awake_;         // by body slot: awake in this sub-step's narrow phase
    std::vector<uint8_t> missed_;               // per manifold: a woken body's, not tested
};
