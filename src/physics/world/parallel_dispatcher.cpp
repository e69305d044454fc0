/*
 * Runs the narrow phase in three passes over the broad phase's pair array. A parallel pass tests
 * every pair that needs a test and already has an algorithm, and marks the rest as waiting. The
 * caller then gives each waiting pair its algorithm in pair order, and a second parallel pass
 * tests those. Last, the manifolds appended during the dispatch are sorted by their bodies' slots
 * and renumbered. The manifold and algorithm overrides share one mutex over the dispatcher's pools
 * and keep owners_ aligned, index for index, with the manifold list.
 */
#include "physics/world/parallel_dispatcher.h"

#include "physics/world/job_system.h"

#include <LinearMath/btQuickprof.h>

#include <algorithm>
#include <cassert>

namespace {

// Pairs per claimed range: big enough that the cursor is not contended,
// small enough that a few expensive hull–mesh pairs spread over the threads.
constexpr int pair_grain = 64;

// untested: needsCollision said no, so the algorithm was not touched; tested: its algorithm ran in
// this dispatch; waiting: it needs a test but has no algorithm yet.
enum pair_state : uint8_t { untested, tested, waiting };

// Body 0's slot in the low 16 bits and body 1's in the high 16; each user index keeps only its low
// 16 bits.
uint32_t owners(const btPersistentManifold* m) {
    return static_cast<uint16_t>(m->getBody0()->getUserIndex()) |
           uint32_t(static_cast<uint16_t>(m->getBody1()->getUserIndex())) << 16;
}

// Independent of which body is body 0: slots 7 and 3 give 3 << 16 | 7 either way. Sorting by it
// orders manifolds by their lower slot, then their higher.
uint32_t pair_key(const btPersistentManifold* m) {
    const uint32_t a = static_cast<uint16_t>(m->getBody0()->getUserIndex());
    const uint32_t b = static_cast<uint16_t>(m->getBody1()->getUserIndex());
    return a < b ? a << 16 | b : b << 16 | a;
}

// One pair through its algorithm, as Bullet's own near callback does it.
void test_pair(btBroadphasePair& pair, const btDispatcherInfo& info) {
    auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // Top-level wrappers: no parent, and part and index -1, since these are whole objects rather
    // than children of a compound.
    btCollisionObjectWrapper wrap_a(nullptr, a->getCollisionShape(), a, a->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrap_b(nullptr, b->getCollisionShape(), b, b->getWorldTransform(), -1, -1);
    btManifoldResult result(&wrap_a, &wrap_b);
    pair.m_algorithm->processCollision(&wrap_a, &wrap_b, info, &result);
}

}  // namespace

parallel_dispatcher::parallel_dispatcher(btCollisionConfiguration* configuration, job_system* jobs)
    : btCollisionDispatcher(configuration), jobs_(jobs) {
    // Reserved up front so that ordinary steps do not grow these lists.
    state_.reserve(reserved_pairs);
    new_pairs_.reserve(reserved_pairs);
    tested_.reserve(static_cast<int>(reserved_pairs));
    owners_.reserve(reserved_pairs);
}

void parallel_dispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pair_cache, const btDispatcherInfo& info,
                                                    btDispatcher*) {
    BT_PROFILE("narrow phase");
    const int count = pair_cache->getNumOverlappingPairs();
    // Cleared before the early return, so a step with no pairs reports no tested manifolds.
    tested_.resize(0);
    if (count == 0) return;
    btBroadphasePair* pairs = pair_cache->getOverlappingPairArrayPtr();
    // Manifolds made during this dispatch are appended after this point; only they are reordered
    // below.
    const int manifolds_before = m_manifoldsPtr.size();
    state_.assign(static_cast<size_t>(count), untested);

    // Every pair that already has its algorithm is tested at once; the others
    // are marked and get theirs afterwards, in pair order.
    testing_ = true;
    // Each index of state_ is written only by the thread that claimed it, so the pass needs no
    // lock on it. A pair whose bodies need no collision stays untested.
    jobs_->parallel_for(count, pair_grain, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            btBroadphasePair& pair = pairs[i];
            auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
            auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
            if (!needsCollision(a, b)) continue;
            if (pair.m_algorithm) {
                test_pair(pair, info);
                state_[static_cast<size_t>(i)] = tested;
            } else {
                state_[static_cast<size_t>(i)] = waiting;
            }
        }
    });
    testing_ = false;

    new_pairs_.clear();
    // On the caller and in pair order, because findAlgorithm takes memory from the shared pool and
    // a hull–mesh algorithm makes its manifold as it is built; done serially, that order does not
    // depend on the threads.
    for (int i = 0; i < count; ++i) {
        if (state_[static_cast<size_t>(i)] != waiting) continue;
        btBroadphasePair& pair = pairs[i];
        auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        btCollisionObjectWrapper wrap_a(nullptr, a->getCollisionShape(), a, a->getWorldTransform(), -1, -1);
        btCollisionObjectWrapper wrap_b(nullptr, b->getCollisionShape(), b, b->getWorldTransform(), -1, -1);
        pair.m_algorithm = findAlgorithm(&wrap_a, &wrap_b, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        // A pair for which no algorithm is found stays waiting: it is neither tested nor reported.
        if (!pair.m_algorithm) continue;
        new_pairs_.push_back(i);
        state_[static_cast<size_t>(i)] = tested;
    }
    testing_ = true;
    jobs_->parallel_for(static_cast<int>(new_pairs_.size()), pair_grain, [&](int begin, int end, int) {
        for (int k = begin; k < end; ++k) test_pair(pairs[new_pairs_[static_cast<size_t>(k)]], info);
    });
    testing_ = false;

    // The manifolds made above, in the order of their bodies' slots.
    if (m_manifoldsPtr.size() > manifolds_before) {
        // Earlier manifolds keep their places. Each new one gets its new place in m_index1a, which
        // the release below reads, and its owners_ entry is rewritten to match.
        btPersistentManifold** made = &m_manifoldsPtr[manifolds_before];
        std::sort(made, made + (m_manifoldsPtr.size() - manifolds_before),
                  [](const btPersistentManifold* x, const btPersistentManifold* y) { return pair_key(x) < pair_key(y); });
        for (int i = manifolds_before; i < m_manifoldsPtr.size(); ++i) {
            m_manifoldsPtr[i]->m_index1a = i;
            owners_[static_cast<size_t>(i)] = owners(m_manifoldsPtr[i]);
        }
    }

    tested_.resize(0);
    // Cached pairs that skipped their test still report their manifold here, because their state
    // is tested.
    for (int i = 0; i < count; ++i)
        if (state_[static_cast<size_t>(i)] == tested) pairs[i].m_algorithm->getAllContactManifolds(tested_);
}

btPersistentManifold* parallel_dispatcher::getNewManifold(const btCollisionObject* a, const btCollisionObject* b) {
    // Hull pairs make their first manifold inside processCollision on worker threads. owners_
    // grows under the same lock and in the same order as the base list, so the two stay aligned.
    std::lock_guard<std::mutex> lock(pool_lock_);
    btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(a, b);
    owners_.push_back(owners(manifold));
    return manifold;
}

void parallel_dispatcher::releaseManifold(btPersistentManifold* manifold) {
    // A release moves the last manifold into the freed place: while threads
    // are adding manifolds that order is theirs, not ours.
    assert(!testing_);
    std::lock_guard<std::mutex> lock(pool_lock_);
    // Bullet moves the last manifold into the freed place; so do the owners.
    const size_t place = static_cast<size_t>(manifold->m_index1a);
    owners_[place] = owners_.back();
    owners_.pop_back();
    btCollisionDispatcher::releaseManifold(manifold);
}

void* parallel_dispatcher::allocateCollisionAlgorithm(int size) {
    // Algorithms share the dispatcher's pool with other threads, so allocation and freeing take
    // the same lock as manifolds.
    std::lock_guard<std::mutex> lock(pool_lock_);
    return btCollisionDispatcher::allocateCollisionAlgorithm(size);
}

void parallel_dispatcher::freeCollisionAlgorithm(void* memory) {
    std::lock_guard<std::mutex> lock(pool_lock_);
    btCollisionDispatcher::freeCollisionAlgorithm(memory);
}
