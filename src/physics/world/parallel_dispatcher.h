// The narrow phase on every core: Bullet's collision dispatcher with the
// broad phase's pairs tested in parallel batches on the world's job system.
//
// A step of the dispatcher:
//  1. on the calling thread, in pair order: the pairs that need a test and
//     have no algorithm yet get one (algorithms come from a pool, and some
//     make their manifold as they are made);
//  2. on all threads: every pair that needs it is tested; a test that makes a
//     manifold on the way (a hull pair's first contact) takes the pool's lock;
//  3. on the calling thread: the manifolds made in step 2, which arrived in
//     whatever order the threads ran, are put in the order of their two
//     bodies' slots, so the islands and the solver see the same list on every
//     run and with any number of workers. Each pair owns at most one such
//     manifold, so the order is total.
// Pairs of which neither body is awake are skipped without touching their
// algorithm, as Bullet does. Every list the solver reads thus comes out in one
// canonical order; the concurrency is all ours (Bullet's own locks and
// parallel-for may compile to nothing in the packaged build).
#pragma once

#include <btBulletCollisionCommon.h>

#include <mutex>
#include <vector>

class job_system;

class parallel_dispatcher : public btCollisionDispatcher {
public:
    parallel_dispatcher(btCollisionConfiguration* configuration, job_system* jobs);

    void dispatchAllCollisionPairs(btOverlappingPairCache* pairs, const btDispatcherInfo& info,
                                   btDispatcher* dispatcher) override;

    // Safe while the pairs are being tested in parallel.
    btPersistentManifold* getNewManifold(const btCollisionObject* a, const btCollisionObject* b) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    void* allocateCollisionAlgorithm(int size) override;
    void freeCollisionAlgorithm(void* memory) override;

    void set_jobs(job_system* jobs) { jobs_ = jobs; }

    // The manifolds of the pairs tested by the last dispatch, in pair order:
    // those of pairs with an awake body. The rest lie between bodies that
    // rest or sleep and were left as they were.
    const btManifoldArray& tested_manifolds() const { return tested_; }

    // The two body slots of every manifold, in the order of the manifold
    // list: a compact copy that a pass over all manifolds can read instead
    // of the manifolds themselves (bodies' user indices, body 0 in the low half).
    const std::vector<uint32_t>& manifold_owners() const { return owners_; }

private:
    job_system* jobs_;
    std::mutex pool_lock_;
    bool testing_ = false;         // inside a parallel pass: manifolds may be made, never released
    std::vector<uint8_t> state_;    // per pair: untested, tested, or waiting for its algorithm
    std::vector<int> new_pairs_;    // those waiting, in pair order
    btManifoldArray tested_;
    std::vector<uint32_t> owners_;
};
