// What the world's own files share and nothing outside src/physics/world
// sees: conversions between the show's math and Bullet's, and the arrays a
// static mesh shape reads its triangles from.
#pragma once

#include "physics/world/sim.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <vector>

inline btVector3 to_bt(vec3 v) { return {v.x, v.y, v.z}; }
inline vec3 to_vec3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion to_bt(quat q) { return {q.x, q.y, q.z, q.w}; }
inline quat to_quat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

inline mat4 to_mat4(const btTransform& t) {
    mat4 m = mat4_identity();
    const btMatrix3x3& b = t.getBasis();
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) m.at(column, row) = b[row][column];
    m.at(3, 0) = t.getOrigin().x();
    m.at(3, 1) = t.getOrigin().y();
    m.at(3, 2) = t.getOrigin().z();
    return m;
}

// A mesh shape's sanitised triangles: Bullet's mesh reads them in place, and
// the sweeps read a hit triangle's true face normal from them.
struct shape_s::storage_s {
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    btTriangleIndexVertexArray array;
    btTriangleInfoMap edges;

    btVector3 vertex(int i) const { return {vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]}; }
    // Unit normal of triangle t in the mesh's space (counter-clockwise front).
    btVector3 face_normal(int t) const {
        const int* tri = &indices[3 * t];
        const btVector3 a = vertex(tri[0]);
        return (vertex(tri[1]) - a).cross(vertex(tri[2]) - a).normalized();
    }
};
