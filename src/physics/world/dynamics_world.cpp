#include "physics/world/dynamics_world.h"

#include "physics/world/job_system.h"
#include "physics/world/parallel_dispatcher.h"
#include "physics/world/world_internal.h"

#include <LinearMath/btQuickprof.h>

#include <algorithm>

namespace {

// Bodies per claimed range in the per-body loops: cheap work, so large ranges.
constexpr int body_grain = 128;
constexpr int pair_grain = 512;
constexpr int manifold_grain = 512;

// Finds where a small sphere at a piece's centre of mass, moved by this
// sub-step's velocity, first meets the front face of a static mesh. Back
// faces are passed through: a piece that is inside a mesh leaves it.
struct front_face_sweep : btCollisionWorld::ClosestConvexResultCallback {
    btVector3 motion;
    btVector3 face_normal{0, 1, 0};
    front_face_sweep(const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), motion(to - from) {}

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& hit, bool normal_in_world) override {
        btVector3 normal = hit.m_hitNormalLocal;
        const btCollisionShape* shape = hit.m_hitCollisionObject->getCollisionShape();
        const auto* mesh = static_cast<const shape_s::storage_s*>(shape->getUserPointer());
        if (mesh && hit.m_localShapeInfo) {
            normal = hit.m_hitCollisionObject->getWorldTransform().getBasis() *
                     mesh->face_normal(hit.m_localShapeInfo->m_triangleIndex);
        } else if (!normal_in_world) {
            normal = hit.m_hitCollisionObject->getWorldTransform().getBasis() * normal;
        }
        if (normal.dot(motion) >= 0) return m_closestHitFraction;
        ClosestConvexResultCallback::addSingleResult(hit, normal_in_world);
        face_normal = normal;
        return hit.m_hitFraction;
    }
};

// Islands of bodies whose bounds overlap, as Bullet builds them, with the
// pairs that unite two islands picked out in parallel and united in pair
// order (the union-find's roots depend on the order of its unions).
class island_manager : public btSimulationIslandManagerMt {
public:
    job_system* jobs = nullptr;

    island_manager() {
        unites_.reserve(reserved_pairs);
        island_of_.reserve(reserved_pairs);
    }

    void updateActivationState(btCollisionWorld* world, btDispatcher*) override {
        BT_PROFILE("islandUnions");
        btCollisionObjectArray& objects = world->getCollisionObjectArray();
        int index = 0;
        for (int i = 0; i < objects.size(); ++i) {
            btCollisionObject* object = objects[i];
            if (!object->isStaticOrKinematicObject()) object->setIslandTag(index++);
            object->setCompanionId(-1);
            object->setHitFraction(1);
        }
        initUnionFind(index);

        btOverlappingPairCache* cache = world->getPairCache();
        const int count = cache->getNumOverlappingPairs();
        if (count == 0) return;
        btBroadphasePair* pairs = cache->getOverlappingPairArrayPtr();
        unites_.assign(static_cast<size_t>(count), 0);
        jobs->parallel_for(count, pair_grain, [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                const auto* a = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
                const auto* b = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
                unites_[static_cast<size_t>(i)] = a && b && a->mergesSimulationIslands() && b->mergesSimulationIslands();
            }
        });
        btUnionFind& islands = getUnionFind();
        for (int i = 0; i < count; ++i) {
            if (!unites_[static_cast<size_t>(i)]) continue;
            const auto* a = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
            const auto* b = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
            islands.unite(a->getIslandTag(), b->getIslandTag());
        }
    }

    // The live manifolds (dynamics_world::gather_live_manifolds), each to its
    // island as Bullet does; whether one belongs to an island is tested for
    // all of them in parallel first.
    const std::vector<btPersistentManifold*>* live = nullptr;
    dynamics_world* world = nullptr;

    void addManifoldsToIslands(btDispatcher* dispatcher) override {
        world->gather_woken_manifolds();
        const int count = static_cast<int>(live->size());
        if (count == 0) return;
        btPersistentManifold* const* manifolds = live->data();
        if (island_of_.size() < static_cast<size_t>(count)) island_of_.resize(static_cast<size_t>(count));
        jobs->parallel_for(count, manifold_grain, [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                const btCollisionObject* a = manifolds[i]->getBody0();
                const btCollisionObject* b = manifolds[i]->getBody1();
                const bool awake = a->getActivationState() != ISLAND_SLEEPING || b->getActivationState() != ISLAND_SLEEPING;
                island_of_[static_cast<size_t>(i)] =
                    awake && dispatcher->needsResponse(a, b) ? (a->getIslandTag() >= 0 ? a->getIslandTag() : b->getIslandTag())
                                                             : -1;
            }
        });
        // No body of the show is kinematic, so no manifold wakes its partner here.
        for (int i = 0; i < count; ++i) {
            const int id = island_of_[static_cast<size_t>(i)];
            if (id < 0) continue;
            if (Island* island = getIsland(id)) island->manifoldArray.push_back(manifolds[i]);
        }
    }

private:
    std::vector<uint8_t> unites_;
    std::vector<int> island_of_;
};

// The world whose islands are being solved: the island dispatch Bullet calls
// is a plain function. Only ever set on the frame thread, inside a step.
dynamics_world* solving_world = nullptr;

}  // namespace

dynamics_world::dynamics_world(btDispatcher* dispatcher, btBroadphaseInterface* broad_phase,
                               btConstraintSolver* solver, btCollisionConfiguration* configuration, job_system* jobs)
    : btDiscreteDynamicsWorld(dispatcher, broad_phase, solver, configuration), jobs_(nullptr) {
    if (m_ownsIslandManager) {
        m_islandManager->~btSimulationIslandManager();
        btAlignedFree(m_islandManager);
    }
    void* memory = btAlignedAlloc(sizeof(island_manager), 16);
    auto* islands = new (memory) island_manager();
    // Batches of at least this many bodies and contacts: fixed, so the
    // batches (and so the solver's sums) never depend on the worker count.
    islands->setMinimumSolverBatchSize(m_solverInfo.m_minimumSolverBatchSize);
    islands->setIslandDispatchFunction(solve_islands);
    islands->live = &live_;
    islands->world = this;
    m_islandManager = islands;
    m_ownsIslandManager = true;
    live_.reserve(reserved_pairs);
    struck_.reserve(reserved_pairs);
    missed_.reserve(reserved_pairs);
    sweeps_.reserve(max_bodies);
    bounds_.reserve(max_bodies);
    woken_.assign(1 << 16, 0);
    tested_awake_.assign(1 << 16, 0);
    set_jobs(jobs);
}

dynamics_world::~dynamics_world() = default;

void dynamics_world::set_jobs(job_system* jobs) {
    jobs_ = jobs;
    static_cast<island_manager*>(m_islandManager)->jobs = jobs;
    while (static_cast<int>(solvers_.size()) < jobs->thread_count())
        solvers_.push_back(std::make_unique<btSequentialImpulseConstraintSolver>());
}

// ---- resting ------------------------------------------------------------------

void dynamics_world::lay_to_rest(btRigidBody* b) {
    size_t i = static_cast<size_t>(b->getUserIndex());
    if (rest.size() <= i) rest.resize(i + 1);
    resting_s& r = rest[i];
    r.resting = true;
    r.mass = 1 / b->getInvMass();
    const btVector3& inv = b->getInvInertiaDiagLocal();
    r.inertia = btVector3(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0, inv.z() > 0 ? 1 / inv.z() : 0);
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->setMassProps(0, btVector3(0, 0, 0));
    b->updateInertiaTensor();
    b->forceActivationState(ISLAND_SLEEPING);
}

void dynamics_world::wake(btRigidBody* b) {
    if (is_resting(b)) {
        resting_s& r = rest[static_cast<size_t>(b->getUserIndex())];
        r.resting = false;
        b->setMassProps(r.mass, r.inertia);
        b->updateInertiaTensor();
        b->setGravity(m_gravity);
        b->forceActivationState(ACTIVE_TAG);
    }
    b->activate(true);
    b->setDeactivationTime(0);
}

void dynamics_world::forget(const btCollisionObject* b) {
    size_t i = static_cast<size_t>(b->getUserIndex());
    if (i < rest.size()) rest[i].resting = false;
}

// A body that has been slow for the sleep time goes to rest on its own, even
// while its island is awake: in a busy pile the island never sleeps. A
// resting body is solid for the others until one strikes it.
void dynamics_world::updateActivationState(btScalar step) {
    BT_PROFILE("updateActivationState");
    btDiscreteDynamicsWorld::updateActivationState(step);
    if (!rest_alone || gDisableDeactivation) return;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* b = m_nonStaticRigidBodies[i];
        if (b->isActive() && !b->isStaticOrKinematicObject() && b->getActivationState() != DISABLE_DEACTIVATION &&
            b->getDeactivationTime() > gDeactivationTime)
            lay_to_rest(b);
    }
}

// The manifolds this sub-step's contacts come from: the predictive ones, in
// body order, then those of every pair the narrow phase tested (a pair with
// an awake body), in pair order. Manifolds between bodies that all rest or
// sleep are left out: they change nothing, and a busy scene has tens of
// thousands of them.
void dynamics_world::gather_live_manifolds() {
    live_.clear();
    const btManifoldArray& tested = static_cast<parallel_dispatcher*>(m_dispatcher1)->tested_manifolds();
    for (int i = 0; i < tested.size(); ++i) live_.push_back(tested[i]);
    for (int i = 0; i < m_predictiveManifolds.size(); ++i) live_.push_back(m_predictiveManifolds[i]);
}

// A body woken after the narrow phase (struck while resting, or in an island
// that woke) was not tested against what rests or sleeps beside it, the
// static meshes too: its manifolds with those, left from when they last
// touched and still true as neither has moved, join the live ones. Found
// through the manifolds' owners, only in a sub-step that woke a body.
void dynamics_world::gather_woken_manifolds() {
    bool any = false;
    // Every moving body's flag is written; static bodies' stay 0.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        const btRigidBody* body = m_nonStaticRigidBodies[i];
        const size_t slot = slot_of(body);
        woken_[slot] = body->isActive() && !tested_awake_[slot];
        any = any || woken_[slot];
    }
    if (!any) return;
    const auto* dispatcher = static_cast<parallel_dispatcher*>(m_dispatcher1);
    const std::vector<uint32_t>& owners = dispatcher->manifold_owners();
    const int count = static_cast<int>(owners.size());
    if (missed_.size() < owners.size()) missed_.resize(owners.size());
    jobs_->parallel_for(count, manifold_grain * 8, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const uint32_t a = owners[static_cast<size_t>(i)] & 0xffffu, b = owners[static_cast<size_t>(i)] >> 16;
            missed_[static_cast<size_t>(i)] = (woken_[a] && !tested_awake_[b]) || (woken_[b] && !tested_awake_[a]);
        }
    });
    btPersistentManifold** manifolds = count ? m_dispatcher1->getInternalManifoldPointer() : nullptr;
    for (int i = 0; i < count; ++i)
        if (missed_[static_cast<size_t>(i)]) live_.push_back(manifolds[i]);
}

// Before the islands are built: resting bodies struck faster than wake_speed
// join the simulation again. Which bodies a manifold wakes is found for all
// manifolds in parallel, from the state before any wakes: a body just woken
// is still, so it wakes nothing, and the outcome does not depend on the order.
// The wakes are then made in manifold order. A body woken here meets its
// resting neighbours again from the next sub-step on.
void dynamics_world::calculateSimulationIslands() {
    BT_PROFILE("calculateSimulationIslands");
    gather_live_manifolds();
    // Which bodies the narrow phase tested, before anything wakes others.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        tested_awake_[slot_of(m_nonStaticRigidBodies[i])] = m_nonStaticRigidBodies[i]->isActive();
    if (rest_alone) {
        const int count = static_cast<int>(live_.size());
        if (struck_.size() < live_.size()) struck_.resize(live_.size());
        jobs_->parallel_for(count, manifold_grain, [&](int begin, int end, int) {
            for (int m = begin; m < end; ++m) struck_[static_cast<size_t>(m)] = struck_body(live_[static_cast<size_t>(m)]);
        });
        for (int m = 0; m < count; ++m)
            if (btRigidBody* body = struck_[static_cast<size_t>(m)]) wake(body);
    }
    btDiscreteDynamicsWorld::calculateSimulationIslands();
}

// The resting body of the manifold that its moving partner strikes faster
// than wake_speed, or null.
btRigidBody* dynamics_world::struck_body(const btPersistentManifold* manifold) const {
    const btCollisionObject* a = manifold->getBody0();
    const btCollisionObject* b = manifold->getBody1();
    if (manifold->getNumContacts() == 0) return nullptr;
    const bool rest_a = is_resting(a), rest_b = is_resting(b);
    if (rest_a == rest_b) return nullptr;
    const btRigidBody* mover = btRigidBody::upcast(rest_a ? b : a);
    if (!mover || mover->isStaticOrKinematicObject() || !mover->isActive()) return nullptr;
    for (int p = 0; p < manifold->getNumContacts(); ++p) {
        const btManifoldPoint& point = manifold->getContactPoint(p);
        const btVector3 at =
            (rest_a ? point.getPositionWorldOnB() : point.getPositionWorldOnA()) - mover->getCenterOfMassPosition();
        // The normal points from b to a.
        const btScalar along = mover->getVelocityInLocalPoint(at).dot(point.m_normalWorldOnB);
        if ((rest_a ? along : -along) > wake_speed)
            return btRigidBody::upcast(const_cast<btCollisionObject*>(rest_a ? a : b));
    }
    return nullptr;
}

// ---- the parallel phases ------------------------------------------------------

void dynamics_world::predictUnconstraintMotion(btScalar step) {
    BT_PROFILE("predictUnconstraintMotion");
    btRigidBody** bodies = m_nonStaticRigidBodies.size() ? &m_nonStaticRigidBodies[0] : nullptr;
    jobs_->parallel_for(m_nonStaticRigidBodies.size(), body_grain, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            btRigidBody* body = bodies[i];
            if (body->isStaticOrKinematicObject()) continue;
            // Velocities are integrated by the solver, not here.
            body->applyDamping(step);
            body->predictIntegratedTransform(step, body->getInterpolationWorldTransform());
        }
    });
}

// Pieces that move far in one sub-step get a contact ahead of them where they
// would meet a static mesh, so that none passes through one. Only the few
// static meshes are swept, never the broad phase's thousands of pieces.
void dynamics_world::createPredictiveContacts(btScalar step) {
    BT_PROFILE("createPredictiveContacts");
    releasePredictiveContacts();
    if (meshes.empty()) return;
    const int count = m_nonStaticRigidBodies.size();
    if (sweeps_.size() < static_cast<size_t>(count)) sweeps_.resize(static_cast<size_t>(count));
    btRigidBody** bodies = count ? &m_nonStaticRigidBodies[0] : nullptr;
    jobs_->parallel_for(count, body_grain / 4, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            sweep_hit& hit = sweeps_[static_cast<size_t>(i)];
            hit.mesh = nullptr;
            btRigidBody* body = bodies[i];
            const btScalar radius = body->getCcdSweptSphereRadius();
            if (!body->isActive() || radius <= 0) continue;
            btTransform predicted;
            body->predictIntegratedTransform(step, predicted);
            const btVector3& from = body->getWorldTransform().getOrigin();
            const btVector3 motion = predicted.getOrigin() - from;
            if (motion.length2() <= cast_threshold * cast_threshold * radius * radius) continue;

            btVector3 lo = from, hi = from;
            lo.setMin(predicted.getOrigin());
            hi.setMax(predicted.getOrigin());
            lo -= btVector3(radius, radius, radius);
            hi += btVector3(radius, radius, radius);
            btSphereShape sphere(radius);
            btTransform start(btQuaternion::getIdentity(), from), end_at(btQuaternion::getIdentity(), predicted.getOrigin());
            front_face_sweep sweep(from, predicted.getOrigin());
            for (btRigidBody* mesh : meshes) {
                btVector3 mesh_lo, mesh_hi;
                mesh->getCollisionShape()->getAabb(mesh->getWorldTransform(), mesh_lo, mesh_hi);
                if (!TestAabbAgainstAabb2(lo, hi, mesh_lo, mesh_hi)) continue;
                objectQuerySingle(&sphere, start, end_at, mesh, mesh->getCollisionShape(), mesh->getWorldTransform(),
                                  sweep, cast_penetration * radius);
            }
            if (!sweep.hasHit()) continue;
            hit.mesh = sweep.m_hitCollisionObject;
            hit.fraction = sweep.m_closestHitFraction;
            hit.normal = sweep.face_normal;
            hit.motion = motion;
        }
    });

    // The contacts, in body order.
    for (int i = 0; i < count; ++i) {
        const sweep_hit& hit = sweeps_[static_cast<size_t>(i)];
        if (!hit.mesh) continue;
        btRigidBody* body = bodies[i];
        const btVector3& from = body->getWorldTransform().getOrigin();
        const btVector3 reach = hit.motion * hit.fraction;
        const btScalar distance = reach.dot(-hit.normal);
        btPersistentManifold* manifold = m_dispatcher1->getNewManifold(body, hit.mesh);
        m_predictiveManifolds.push_back(manifold);
        const btVector3 on_mesh = from + reach;
        btManifoldPoint point(btVector3(0, 0, 0), hit.mesh->getWorldTransform().invXform(on_mesh), hit.normal, distance);
        btManifoldPoint& added = manifold->getContactPoint(manifold->addManifoldPoint(point, true));
        added.m_combinedRestitution = 0;
        added.m_combinedFriction = gCalculateCombinedFrictionCallback(body, hit.mesh);
        added.m_positionWorldOnA = from;
        added.m_positionWorldOnB = on_mesh;
    }
}

// Bounds are computed in parallel and handed to the broad phase in object
// order (its tree is not safe to change from several threads).
void dynamics_world::updateAabbs() {
    BT_PROFILE("updateAabbs");
    const int count = m_collisionObjects.size();
    if (bounds_.size() < static_cast<size_t>(count)) bounds_.resize(static_cast<size_t>(count));
    btCollisionObject** objects = count ? &m_collisionObjects[0] : nullptr;
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    const bool swept = getDispatchInfo().m_useContinuous;
    jobs_->parallel_for(count, body_grain, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const btCollisionObject* object = objects[i];
            if (!m_forceUpdateAllAabbs && !object->isActive()) continue;
            bounds& b = bounds_[static_cast<size_t>(i)];
            object->getCollisionShape()->getAabb(object->getWorldTransform(), b.lo, b.hi);
            b.lo -= threshold;
            b.hi += threshold;
            if (swept && object->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
                !object->isStaticOrKinematicObject()) {
                btVector3 lo, hi;
                object->getCollisionShape()->getAabb(object->getInterpolationWorldTransform(), lo, hi);
                b.lo.setMin(lo - threshold);
                b.hi.setMax(hi + threshold);
            }
            b.fits = object->isStaticObject() || (b.hi - b.lo).length2() < btScalar(1e12);
        }
    });
    for (int i = 0; i < count; ++i) {
        btCollisionObject* object = objects[i];
        if (!m_forceUpdateAllAabbs && !object->isActive()) continue;
        const bounds& b = bounds_[static_cast<size_t>(i)];
        if (b.fits)
            m_broadphasePairCache->setAabb(object->getBroadphaseHandle(), b.lo, b.hi, m_dispatcher1);
        else
            updateSingleAabb(object);  // Bullet's own handling of a body gone astray
    }
}

void dynamics_world::solveConstraints(btContactSolverInfo& info) {
    BT_PROFILE("solveConstraints");
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), m_dispatcher1->getNumManifolds());
    btSimulationIslandManagerMt::SolverParams params;
    params.m_solverPool = m_constraintSolver;
    params.m_solverMt = nullptr;
    params.m_solverInfo = &info;
    params.m_debugDrawer = m_debugDrawer;
    params.m_dispatcher = m_dispatcher1;
    solving_world = this;
    static_cast<island_manager*>(m_islandManager)
        ->buildAndProcessIslands(m_dispatcher1, this, m_constraints, params);
    solving_world = nullptr;
    m_constraintSolver->allSolved(info, m_debugDrawer);
}

// Each island (or batch of small ones) is solved whole by one thread with
// that thread's solver; islands share no moving body, so they can go side by
// side. The batches come largest first, which spreads the work well.
void dynamics_world::solve_islands(btAlignedObjectArray<btSimulationIslandManagerMt::Island*>* islands,
                                   const btSimulationIslandManagerMt::SolverParams& params) {
    dynamics_world* world = solving_world;
    btSimulationIslandManagerMt::Island** list = islands->size() ? &(*islands)[0] : nullptr;
    world->jobs_->parallel_for(islands->size(), 1, [&](int begin, int end, int thread) {
        for (int i = begin; i < end; ++i)
            btSimulationIslandManagerMt::solveIsland(world->solvers_[static_cast<size_t>(thread)].get(), *list[i],
                                                     params);
    });
}

void dynamics_world::integrateTransforms(btScalar step) {
    BT_PROFILE("integrateTransforms");
    btRigidBody** bodies = m_nonStaticRigidBodies.size() ? &m_nonStaticRigidBodies[0] : nullptr;
    jobs_->parallel_for(m_nonStaticRigidBodies.size(), body_grain,
                        [&](int begin, int end, int) { integrateTransformsInternal(bodies + begin, end - begin, step); });
    if (!m_applySpeculativeContactRestitution) return;
    // Bounces off the predictive contacts, in their (body) order: two of them
    // may push the same body.
    for (int i = 0; i < m_predictiveManifolds.size(); ++i) {
        btPersistentManifold* manifold = m_predictiveManifolds[i];
        btRigidBody* body0 = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody0()));
        btRigidBody* body1 = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody1()));
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            const btManifoldPoint& pt = manifold->getContactPoint(p);
            const btScalar restitution = gCalculateCombinedRestitutionCallback(body0, body1);
            if (restitution > 0 && pt.m_appliedImpulse != 0) {
                const btVector3 impulse = -pt.m_normalWorldOnB * pt.m_appliedImpulse * restitution;
                if (body0) body0->applyImpulse(impulse, pt.getPositionWorldOnA() - body0->getWorldTransform().getOrigin());
                if (body1) body1->applyImpulse(-impulse, pt.getPositionWorldOnB() - body1->getWorldTransform().getOrigin());
            }
        }
    }
}

void dynamics_world::clamp_velocities(btScalar max_linear, btScalar max_angular) {
    BT_PROFILE("clamp_velocities");
    btRigidBody** bodies = m_nonStaticRigidBodies.size() ? &m_nonStaticRigidBodies[0] : nullptr;
    jobs_->parallel_for(m_nonStaticRigidBodies.size(), body_grain, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            btRigidBody* b = bodies[i];
            if (!b->isActive()) continue;
            const btScalar v2 = b->getLinearVelocity().length2();
            if (v2 > max_linear * max_linear) b->setLinearVelocity(b->getLinearVelocity() * (max_linear / btSqrt(v2)));
            const btScalar w2 = b->getAngularVelocity().length2();
            if (w2 > max_angular * max_angular)
                b->setAngularVelocity(b->getAngularVelocity() * (max_angular / btSqrt(w2)));
        }
    });
}
