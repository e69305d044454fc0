// The collision shapes: convex hulls reduced to a few points with their mass
// properties, and sanitised static triangle meshes; the process-wide list
// that names them by index.
#include "physics/world/sim.h"
#include "physics/world/world_internal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

// Owns every built shape. A shape's index here is the handle the build functions return, and they
// only ever append.
std::vector<std::unique_ptr<shape_s>> shape_list;

namespace {

// How far the faces are moved in before Bullet's margin rounds them back out.
constexpr float hull_margin = 0.05f;  // the hull's convex radius, kept inside its faces

// ---- hulls --------------------------------------------------------------------

struct plane_s {
    btVector3 normal;  // outward, unit length
    btScalar offset;   // normal · x = offset on the plane
};

// The face polygons of a computed hull, as vertex index lists.
std::vector<std::vector<int>> hull_faces(const btConvexHullComputer& hull) {
    std::vector<std::vector<int>> faces;
    faces.reserve(hull.faces.size());
    for (int f = 0; f < hull.faces.size(); ++f) {
        std::vector<int> polygon;
        // Walks the face's ring of edges, taking each edge's source vertex. The size guard ends
        // the walk once it has more corners than the hull has vertices.
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btConvexHullComputer::Edge* edge = first;
        do {
            polygon.push_back(edge->getSourceVertex());
            edge = edge->getNextEdgeOfFace();
        } while (edge != first && polygon.size() <= static_cast<size_t>(hull.vertices.size()));
        faces.push_back(std::move(polygon));
    }
    return faces;
}

// Each plane passes through the mean of its polygon's corners. Faces whose normal comes out zero
// are dropped, so there can be fewer planes than faces.
std::vector<plane_s> hull_planes(const btConvexHullComputer& hull,
                                 const std::vector<std::vector<int>>& faces) {
    std::vector<plane_s> planes;
    for (const auto& polygon : faces) {
        // Newell's normal: robust for polygons with nearly collinear corners.
        btVector3 normal(0, 0, 0), centre(0, 0, 0);
        for (size_t i = 0; i < polygon.size(); ++i) {
            const btVector3& a = hull.vertices[polygon[i]];
            const btVector3& b = hull.vertices[polygon[(i + 1) % polygon.size()]];
            normal += btVector3((a.y() - b.y()) * (a.z() + b.z()), (a.z() - b.z()) * (a.x() + b.x()),
                                (a.x() - b.x()) * (a.y() + b.y()));
            centre += a;
        }
        if (normal.length2() <= 0) continue;
        normal.normalize();
        centre /= btScalar(polygon.size());
        planes.push_back({normal, normal.dot(centre)});
    }
    return planes;
}

// Picks at most limit of the hull's vertices that keep its shape best: a
// spanning tetrahedron first, then always the vertex farthest outside the hull
// of those picked so far. Returns fewer than four points for flat input.
std::vector<btVector3> reduce_points(const btConvexHullComputer& full, int limit) {
    const auto& v = full.vertices;
    const int n = v.size();
    std::vector<btVector3> picked;
    auto farthest = [&](auto distance) {
        int best = 0;
        btScalar best_d = -1;
        for (int i = 0; i < n; ++i) {
            btScalar d = distance(v[i]);
            if (d > best_d) best_d = d, best = i;
        }
        return std::pair{best, best_d};
    };
    // Starts from the vertex with the smallest x, a point surely on the hull.
    int i0 = 0;
    for (int i = 1; i < n; ++i)
        if (v[i].x() < v[i0].x()) i0 = i;
    // Then the vertex farthest from it, the vertex farthest from the line through both, and the
    // one farthest from the plane through all three.
    auto [i1, d1] = farthest([&](const btVector3& p) { return (p - v[i0]).length(); });
    btVector3 axis = (v[i1] - v[i0]).normalized();
    auto [i2, d2] = farthest([&](const btVector3& p) {
        btVector3 r = p - v[i0];
        return (r - axis * axis.dot(r)).length();
    });
    btVector3 normal = (v[i1] - v[i0]).cross(v[i2] - v[i0]).normalized();
    auto [i3, d3] = farthest([&](const btVector3& p) { return btFabs(normal.dot(p - v[i0])); });
    // A zero distance means all points coincide, lie on a line or lie in a plane: no tetrahedron
    // exists, so nothing is returned.
    if (d1 <= 0 || d2 <= 0 || d3 <= 0) return picked;
    picked = {v[i0], v[i1], v[i2], v[i3]};
    // The hull of the picked points is recomputed on each round. The outside measure of a point is
    // its largest signed distance over that hull's planes, so a point inside every plane scores
    // below zero.
    while (static_cast<int>(picked.size()) < limit) {
        btConvexHullComputer part;
        part.compute(&picked[0].x(), sizeof(btVector3), static_cast<int>(picked.size()), 0, 0);
        std::vector<plane_s> planes = hull_planes(part, hull_faces(part));
        auto [next, outside] = farthest([&](const btVector3& p) {
            btScalar d = -BT_LARGE_FLOAT;
            for (const plane_s& plane : planes) d = std::max(d, plane.normal.dot(p) - plane.offset);
            return d;
        });
        // No vertex lies more than 1e-6 outside: the picked hull already holds them all.
        if (outside <= btScalar(1e-6)) break;
        picked.push_back(v[next]);
    }
    return picked;
}

// Volume, centre of mass and inertia tensor (density 1) of a closed hull,
// summed over tetrahedra from a point inside to each face triangle.
struct mass_s {
    btScalar volume = 0;
    btVector3 center{0, 0, 0};
    btMatrix3x3 inertia;
};

mass_s hull_mass(const btConvexHullComputer& hull, const std::vector<std::vector<int>>& faces) {
    // The mean of the vertices lies inside the convex hull, so every fan tetrahedron from it has
    // its sign set by the face winding.
    btVector3 ref(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i) ref += hull.vertices[i];
    ref /= btScalar(hull.vertices.size());
    double volume = 0;
    double first[3] = {0, 0, 0};
    double second[3][3] = {};  // ∫ x_i x_j dV about ref
    for (const auto& polygon : faces) {
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            btVector3 a = hull.vertices[polygon[0]] - ref;
            btVector3 b = hull.vertices[polygon[k]] - ref;
            btVector3 c = hull.vertices[polygon[k + 1]] - ref;
            // det is six times the signed volume of the tetrahedron (ref, a, b, c).
            double det = a.dot(b.cross(c));
            volume += det / 6.0;
            // First moment: volume times the tetrahedron's centroid, (a + b + c) / 4, which is det
            // / 24 · (a + b + c).
            for (int i = 0; i < 3; ++i) first[i] += det / 24.0 * (a[i] + b[i] + c[i]);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    second[i][j] += det / 120.0 *
                                    (2 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j]) + a[i] * b[j] +
                                     a[j] * b[i] + a[i] * c[j] + a[j] * c[i] + b[i] * c[j] + b[j] * c[i]);
        }
    }
    mass_s m;
    // A zero, negative or NaN volume gives a mass_s with zero volume; make_hull rejects that.
    if (!(volume > 0)) return m;
    btVector3 centre(first[0] / volume, first[1] / volume, first[2] / volume);
    double about_com[3][3];
    // Parallel axis shift from ref to the centre of mass: second minus V·c·cᵀ.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) about_com[i][j] = second[i][j] - volume * centre[i] * centre[j];
    double trace = about_com[0][0] + about_com[1][1] + about_com[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.inertia[i][j] = btScalar((i == j ? trace : 0) - about_com[i][j]);
    m.volume = btScalar(volume);
    m.center = centre + ref;
    return m;
}

std::unique_ptr<shape_s> make_hull(int32_t count, const float* points, int max_points, int32_t& planes_out) {
    planes_out = 0;
    if (count < 4 || !points) return nullptr;
    // Widened to 64 bits so that count × 3 cannot overflow.
    for (int64_t i = 0; i < int64_t(count) * 3; ++i)
        if (!std::isfinite(points[i])) return nullptr;

    btConvexHullComputer full;
    full.compute(points, 3 * sizeof(float), count, 0, 0);
    if (full.vertices.size() < 4 || full.faces.size() < 4) return nullptr;
    std::vector<btVector3> reduced = reduce_points(full, max_points);
    if (reduced.size() < 4) return nullptr;

    // Faces, mass and planes all come from the hull of the reduced points, so the mass describes
    // the shape that is kept.
    btConvexHullComputer hull;
    hull.compute(&reduced[0].x(), sizeof(btVector3), static_cast<int>(reduced.size()), 0, 0);
    std::vector<std::vector<int>> faces = hull_faces(hull);
    mass_s mass = hull_mass(hull, faces);
    if (!(mass.volume > 0) || hull.faces.size() < 4) return nullptr;
    // Counts the hull's faces, which may be more than the planes hull_planes keeps.
    planes_out = hull.faces.size();

    // Principal axes: old = rot × diagonal × rotᵀ.
    btMatrix3x3 diagonal = mass.inertia;
    btMatrix3x3 rot;
    rot.setIdentity();
    diagonal.diagonalize(rot, btScalar(1e-9), 32);
    // Negating the first column keeps it an eigenbasis and makes rot a proper rotation, which a
    // quaternion can hold.
    if (rot.determinant() < 0) rot.setValue(-rot[0][0], rot[0][1], rot[0][2], -rot[1][0], rot[1][1],
                                            rot[1][2], -rot[2][0], rot[2][1], rot[2][2]);
    btTransform frame(rot, mass.center);
    btTransform to_frame = frame.inverse();

    std::vector<btVector3> local(reduced.size());
    // Points in the principal frame: centre of mass at the origin, axes along the inertia's
    // eigenvectors.
    for (size_t i = 0; i < reduced.size(); ++i) local[i] = to_frame * reduced[i];
    // The margin sits inside the faces, so the rounded hull keeps the input's size.
    btConvexHullComputer shrunk;
    btScalar margin = shrunk.compute(&local[0].x(), sizeof(btVector3), static_cast<int>(local.size()),
                                     hull_margin, btScalar(0.25));
    // When the shrink fails or leaves fewer than four vertices, the unshrunk hull is used with no
    // margin.
    if (margin < 0 || shrunk.vertices.size() < 4) {
        margin = 0;
        shrunk.compute(&local[0].x(), sizeof(btVector3), static_cast<int>(local.size()), 0, 0);
    }
    // Moving the faces in splits every corner where more than three faces
    // meet: a 16-point hull shrinks to about 50 points, and every contact test
    // and support query walks them all. Its best max_points of them keep the
    // core within a few hundredths of it, under the margin's rounding.
    std::vector<btVector3> core;
    if (shrunk.vertices.size() > max_points) core = reduce_points(shrunk, max_points);
    // Also taken when no reduction was needed, or when the reduction came out flat.
    if (core.size() < 4) core.assign(&shrunk.vertices[0], &shrunk.vertices[0] + shrunk.vertices.size());
    auto* convex = new btConvexHullShape(&core[0].x(), static_cast<int>(core.size()), sizeof(btVector3));
    convex->setMargin(margin);

    auto s = std::make_unique<shape_s>();
    s->shape = convex;
    // Everything above assumed density 1 and scales linearly with it, so mass and inertia are both
    // multiplied by hull_density.
    s->mass = mass.volume * hull_density;
    s->inertia = {diagonal[0][0] * hull_density, diagonal[1][1] * hull_density, diagonal[2][2] * hull_density};
    s->center_of_mass = to_vec3(mass.center);
    s->principal_rotation = to_quat(frame.getRotation());
    // The bounds are in the input's coordinates, not the principal frame.
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    for (const btVector3& p : reduced) lo.setMin(p), hi.setMax(p);
    s->bounds_min = to_vec3(lo);
    s->bounds_max = to_vec3(hi);
    btScalar inner = BT_LARGE_FLOAT, outer = 0;
    // Inner radius: the smallest distance from the centre of mass to a face plane. Outer radius:
    // the largest distance to a reduced point.
    for (const plane_s& plane : hull_planes(hull, faces))
        inner = std::min(inner, plane.offset - plane.normal.dot(mass.center));
    for (const btVector3& p : reduced) outer = std::max(outer, (p - mass.center).length());
    s->inner_radius = inner;
    s->outer_radius = outer;
    s->planes = planes_out;
    s->points = static_cast<int32_t>(reduced.size());
    return s;
}

}  // namespace

// ---- shapes -----------------------------------------------------------------

shape_s::shape_s() = default;
// The Bullet shape is owned here and freed with its shape_s.
shape_s::~shape_s() { delete shape; }

int32_t build_convex_hull_shape(int32_t count, const float* points, int32_t max_points) {
    int32_t planes = 0;
    // The point limit is clamped into range, so a request for 2 points builds with 4.
    std::unique_ptr<shape_s> s = make_hull(count, points, std::clamp(max_points, 4, max_hull_points), planes);
    // Printed on failure too, with 0 planes.
    std::printf("  %d convex planes\n", planes);
    if (!s) return -1;
    shape_list.push_back(std::move(s));
    return static_cast<int32_t>(shape_list.size() - 1);
}

int32_t build_mesh_shape(int32_t vertex_count, const float* vertices, int32_t index_count,
                         const uint16_t* indices) {
    // An index_count that is not a multiple of 3 leaves its trailing indices unused.
    if (vertex_count <= 0 || index_count < 3 || !vertices || !indices) return -1;
    auto storage = std::make_unique<shape_s::storage_s>();
    // The coordinates are copied into storage, which the Bullet mesh points into for the shape's
    // whole life.
    storage->vertices.assign(vertices, vertices + int64_t(vertex_count) * 3);
    for (float x : storage->vertices)
        if (!std::isfinite(x)) {
            std::fprintf(stderr, "mesh shape: vertex coordinate is not a finite number\n");
            return -1;
        }
    auto point = [&](int i) { return storage->vertex(i); };
    std::set<std::array<int, 3>> seen;
    const int32_t triangles = index_count / 3;
    for (int32_t t = 0; t < triangles; ++t) {
        std::array<int, 3> tri = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
        for (int k = 0; k < 3; ++k)
            if (tri[k] >= vertex_count) {
                std::fprintf(stderr, "mesh shape: index %d of triangle %d names no vertex (%d vertices)\n",
                             tri[k], t, vertex_count);
                return -1;
            }
        // Triangles with a repeated corner, or with a doubled area under 1e-6 (squared 1e-12), are
        // dropped silently.
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
        btVector3 area = (point(tri[1]) - point(tri[0])).cross(point(tri[2]) - point(tri[0]));
        if (!(area.length2() > btScalar(1e-12))) continue;
        // The same triangle in another rotation is a duplicate; reversed it is not.
        std::array<int, 3> key = tri;
        // Puts the smallest index first: (5, 2, 9) and (9, 5, 2) both become (2, 9, 5), so they
        // match. Reversed, (2, 5, 9) keeps its own key.
        std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
        if (!seen.insert(key).second) continue;
        storage->indices.insert(storage->indices.end(), tri.begin(), tri.end());
    }
    // Every triangle was dropped.
    if (storage->indices.empty()) return -1;

    // The mesh points into storage's arrays. They stay in place when storage moves into shape_s
    // below, because only the owning pointer moves.
    btIndexedMesh mesh;
    mesh.m_numTriangles = static_cast<int>(storage->indices.size() / 3);
    mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(storage->indices.data());
    mesh.m_triangleIndexStride = 3 * sizeof(int);
    mesh.m_numVertices = vertex_count;
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(storage->vertices.data());
    mesh.m_vertexStride = 3 * sizeof(btScalar);
    storage->array.addIndexedMesh(mesh, PHY_INTEGER);
    // true builds the tree with quantized bounds.
    auto* shape = new btBvhTriangleMeshShape(&storage->array, true);
    shape->setUserPointer(storage.get());
    // Fills storage's edge table, which btAdjustInternalEdgeContacts reads for contacts of other
    // shapes with this mesh.
    btGenerateInternalEdgeInfo(shape, &storage->edges);

    auto s = std::make_unique<shape_s>();
    s->shape = shape;
    s->is_mesh = true;
    s->triangles = static_cast<int32_t>(storage->indices.size() / 3);
    // Only vertices that a kept triangle uses count towards the bounds.
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    for (size_t i = 0; i < storage->indices.size(); ++i) {
        lo.setMin(point(storage->indices[i]));
        hi.setMax(point(storage->indices[i]));
    }
    s->bounds_min = to_vec3(lo);
    s->bounds_max = to_vec3(hi);
    // The larger of the two box corners' distances from the mesh's origin.
    s->outer_radius = std::max(lo.length(), hi.length());
    s->storage = std::move(storage);
    shape_list.push_back(std::move(s));
    return static_cast<int32_t>(shape_list.size() - 1);
}
