// Loading GLB files into Models: image slots, packed buffers and offsets,
// materials, mesh lookup, names, and files the loader must refuse cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "glb_builder.h"
#include "physics/world/sim.h"
#include "platform/fetch.h"
#include "render/render_targets.h"
#include "render_window.h"
#include "scene/model.h"

using nlohmann::json;

namespace {

// Each load test needs a live GL 4.5 context, so the fixture opens a 64 x 36 window or skips the
// test, then turns off antialiasing and sizes the render targets to that window before any model
// is loaded.
class ModelLoad : public testing::Test {
protected:
    void SetUp() override {
        if (!open_render_window(64, 36)) GTEST_SKIP() << "no GL 4.5 context (run under Xvfb)";
        antialias_requested = false;
        resize_targets(64, 36);
    }
};

// Loads and returns what the loader printed.
ModelPtr load_printing(const std::vector<uint8_t>& glb, int32_t mode, std::string& printed,
                     const char* name = "test.glb") {
    // Capturing starts before the load so that everything the loader writes to stdout lands in
    // `printed`, including the plane-count lines from hull building that some tests strip with
    // without_plane_lines.
    testing::internal::CaptureStdout();
    ModelPtr model(load_model(glb.data(), glb.size(), mode, name));
    printed = testing::internal::GetCapturedStdout();
    return model;
}

// Hull prints go to stdout too; keep only the loader's own lines.
std::string without_plane_lines(const std::string& text) {
    // Builds each line one character at a time and, at its newline, keeps it unless it mentions
    // "convex planes"; a last line with no newline is appended unfiltered. Example: "a\nconvex
    // planes 6\nb" gives "a\nb".
    std::string out, line;
    for (char c : text) {
        line += c;
        if (c != '\n') continue;
        if (line.find("convex planes") == std::string::npos) out += line;
        line.clear();
    }
    return out + line;
}

// A one-unit quad in the XY plane facing +Z; make_quad gives it the 4 vertices and 6 indices that
// the offset test counts on.
Quad unit_quad() {
    const float c[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, -1, 0}, n[3] = {0, 0, 1};
    return make_quad(c, u, v, n);
}

// The chain halves both sides until the shorter one reaches 1, so levels = log2(shorter side) + 1.
// For 1024 x 256 that is 9 levels ending at 4 x 1; a 1 x 8 picture already has a side of 1 and
// gets only its base.
TEST(MipChain, LevelCountsAndLastLevel) {
    struct Case {
        int w, h, levels, last_w, last_h;
    };
    const Case cases[] = {
        {1024, 1024, 11, 1, 1}, {1, 1, 1, 1, 1}, {1, 8, 1, 1, 8}, {1024, 256, 9, 4, 1}, {4096, 4096, 13, 1, 1},
    };
    for (const Case& c : cases) {
        // RGBA, 4 bytes per pixel, every byte 200.
        std::vector<uint8_t> base(static_cast<size_t>(c.w) * c.h * 4, 200);
        gfx::ImageDesc desc{};
        desc.width = c.w;
        desc.height = c.h;
        desc.data.mip[0] = {base.data(), base.size()};
        generate_mipmaps(desc);
        EXPECT_EQ(desc.num_mipmaps, c.levels) << c.w << " x " << c.h;
        // The last level's byte size must match its pixel count times 4; 1024 x 256 ends at 4 * 1
        // * 4 = 16 bytes.
        EXPECT_EQ(desc.data.mip[desc.num_mipmaps - 1].size, static_cast<size_t>(c.last_w) * c.last_h * 4)
            << c.w << " x " << c.h;
        // A flat picture stays flat at every level.
        const uint8_t* last = static_cast<const uint8_t*>(desc.data.mip[desc.num_mipmaps - 1].ptr);
        // Averaging equal values cannot change them, so any level keeps 200 in its first byte.
        EXPECT_EQ(last[0], 200) << c.w << " x " << c.h;
        free_mipmaps(desc);
    }
}

TEST(MipChain, EachLevelComesFromTheOneAbove) {
    // A 4 x 2 picture: left half black, right half white. Level 1 (2 x 1) keeps
    // the halves apart; level 1 made from the base and level 2 only exists if
    // the chain stops at the shorter side.
    std::vector<uint8_t> base(4 * 2 * 4, 0);
    // Columns 2 and 3 of both rows get 255 in all four channels, alpha included.
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            for (int k = 0; k < 4; ++k) base[(y * 4 + x) * 4 + k] = 255;
    gfx::ImageDesc desc{};
    desc.width = 4;
    desc.height = 2;
    desc.data.mip[0] = {base.data(), base.size()};
    generate_mipmaps(desc);
    // The shorter side is 2, so the chain is the base plus one 2 x 1 level.
    ASSERT_EQ(desc.num_mipmaps, 2);
    // level[0] is the left pixel's red and level[4] the right pixel's red; the loose 64 and 191
    // bounds allow some blending at the seam.
    const uint8_t* level = static_cast<const uint8_t*>(desc.data.mip[1].ptr);
    EXPECT_LT(level[0], 64);
    EXPECT_GT(level[4], 191);
    free_mipmaps(desc);
}

// Image i is solid red 60 * i, so each slot's image can be told apart by id.
TEST_F(ModelLoad, TexturesResolveThroughTheirSourceImage) {
    // Textures 0 and 3 share image 0, so texture 4 names image 3, as in the mill.
    GlbBuilder b;
    for (int i = 0; i < 4; ++i) b.add_image(solid_png(4, 4, static_cast<uint8_t>(60 * i), 0, 0));
    for (int image : {0, 1, 2, 0, 3}) b.add_texture(image);
    // Through the texture-to-image map {0, 1, 2, 0, 3}: base colour texture 4 is image 3,
    // metallic-roughness texture 2 is image 2, normal texture 3 is image 0, and emissive texture 1
    // is image 1.
    int material = b.add_material({{"pbrMetallicRoughness",
                                    {{"baseColorTexture", {{"index", 4}}}, {"metallicRoughnessTexture", {{"index", 2}}}}},
                                   {"normalTexture", {{"index", 3}}},
                                   {"emissiveTexture", {{"index", 1}}}});
    Quad q = unit_quad();
    b.add_node("helix", b.add_mesh("helix", q.vertices, q.indices, material));
    std::string printed;
    ModelPtr m = load_printing(b.build(), 0, printed);
    // A load that succeeds prints nothing.
    EXPECT_EQ(printed, "");
    ASSERT_EQ(m->entry_count, 1);
    const gfx::Bindings& bind = m->entries[0].primitives[0].bindings;
    EXPECT_EQ(bind.fs_images[SLOT_NORMAL].id, m->images[0].id);
    EXPECT_EQ(bind.fs_images[SLOT_METALLIC_ROUGHNESS].id, m->images[2].id);
    EXPECT_EQ(bind.fs_images[SLOT_BASE_COLOR].id, m->images[3].id);
    EXPECT_EQ(bind.fs_images[SLOT_EMISSIVE].id, m->images[1].id);
    // The loaded model leaves the shadow-map slot unbound (id 0).
    EXPECT_EQ(bind.fs_images[SLOT_SHADOW_MAP].id, 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gfx::query_image_state(m->images[i]), gfx::ResourceState::Valid) << i;
        // Each 4 x 4 image gets levels 4, 2 and 1, hence 3.
        EXPECT_EQ(gfx::query_image_info(m->images[i]).num_mipmaps, 3) << i;
    }
    // Only four images exist, so the fifth slot stays empty.
    EXPECT_EQ(m->images[4].id, 0u);
}

// The Light and Camera nodes carry no mesh and make no entry, so three entries remain, all sharing
// one buffer per attribute.
TEST_F(ModelLoad, PrimitiveOffsetsCountEverythingBeforeThem) {
    GlbBuilder b;
    Quad q = unit_quad();
    Quad box = make_box(1, 1, 1);
    b.add_node("Light");
    b.add_node("first", b.add_mesh("first", q.vertices, q.indices, -1));                  // 4 vertices, 6 indices
    b.add_node("second", b.add_mesh("second", box.vertices, box.indices, -1));            // 8, 36
    b.add_node("third", b.add_mesh("third", q.vertices, {0, 1, 2}, -1));                  // 4, 3
    b.add_node("Camera");
    std::string printed;
    ModelPtr m = load_printing(b.build(), 0, printed);
    ASSERT_EQ(m->entry_count, 3);
    struct Expected {
        int vertices_before, indices_before, index_count;
    };
    // Running totals of the earlier meshes: the third starts after 4 + 8 = 12 vertices and 6 + 36
    // = 42 indices.
    const Expected expected[] = {{0, 0, 6}, {4, 6, 36}, {12, 42, 3}};
    for (int k = 0; k < 3; ++k) {
        const Primitive& p = m->entries[k].primitives[0];
        // Positions and normals take 12 bytes per vertex (three floats), texcoords 8 (two floats),
        // and indices 2 (16-bit); so the third primitive's position offset is 12 * 12 = 144 and
        // its index offset 2 * 42 = 84.
        EXPECT_EQ(p.bindings.vertex_buffer_offsets[0], 12 * expected[k].vertices_before) << k;
        EXPECT_EQ(p.bindings.vertex_buffer_offsets[1], 12 * expected[k].vertices_before) << k;
        EXPECT_EQ(p.bindings.vertex_buffer_offsets[2], 8 * expected[k].vertices_before) << k;
        EXPECT_EQ(p.bindings.index_buffer_offset, 2 * expected[k].indices_before) << k;
        EXPECT_EQ(p.index_count, expected[k].index_count) << k;
        EXPECT_EQ(p.bindings.vertex_buffers[0].id, m->position_buffer.id);
        EXPECT_EQ(p.bindings.vertex_buffers[1].id, m->normal_buffer.id);
        EXPECT_EQ(p.bindings.vertex_buffers[2].id, m->texcoord_buffer.id);
        EXPECT_EQ(p.bindings.index_buffer.id, m->index_buffer.id);
    }
    for (gfx::Buffer buffer : {m->index_buffer, m->position_buffer, m->normal_buffer, m->texcoord_buffer})
        EXPECT_EQ(gfx::query_buffer_state(buffer), gfx::ResourceState::Valid);
}

// Each case checks which parameter values and which images a material gets when parts of its
// description are absent.
TEST_F(ModelLoad, MaterialsTakeTheDefaultsOfTheirBlock) {
    struct Case {
        const char* what;
        json material;  // null: no material at all
        metallic_params params;
        bool own_base_color;
    };
    // Without a metallic-roughness block, or without any material, the parameters stay all zero; a
    // block, even an empty one, brings base colour 1,1,1,1, emissive 0, metallic 1 and roughness 1
    // unless factors are given.
    const Case cases[] = {
        {"no metallic-roughness block", {{"normalTexture", {{"index", 0}}}}, {}, false},
        {"block without factors", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
         {{1, 1, 1, 1}, {0, 0, 0}, 1, 1, {}}, true},
        {"empty block", {{"pbrMetallicRoughness", json::object()}}, {{1, 1, 1, 1}, {0, 0, 0}, 1, 1, {}}, false},
        {"factors given",
         {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.25, 1, 0.75}}, {"metallicFactor", 0.1},
                                    {"roughnessFactor", 0.7}}},
          {"emissiveFactor", {0.2, 0.3, 0.4}}},
         {{0.5f, 0.25f, 1, 0.75f}, {0.2f, 0.3f, 0.4f}, 0.1f, 0.7f, {}}, false},
        {"no material", nullptr, {}, false},
    };
    for (const Case& c : cases) {
        GlbBuilder b;
        b.add_texture(b.add_image(solid_png(2, 2, 9, 9, 9)));
        int material = c.material.is_null() ? -1 : b.add_material(c.material);
        Quad q = unit_quad();
        b.add_node("piece", b.add_mesh("piece", q.vertices, q.indices, material));
        std::string printed;
        ModelPtr m = load_printing(b.build(), 0, printed);
        ASSERT_EQ(m->entry_count, 1) << c.what;
        const Primitive& p = m->entries[0].primitives[0];
        // Compared byte for byte, so every field of the parameters, the trailing one included,
        // must equal the expected value.
        EXPECT_EQ(std::memcmp(&p.params, &c.params, sizeof p.params), 0) << c.what;
        // Slots the material does not fill get the shared fallbacks: grey for normals, black for
        // metallic-roughness, and white for base colour and emissive.
        EXPECT_EQ(p.bindings.fs_images[SLOT_NORMAL].id, fallback_grey_image.id) << c.what;
        EXPECT_EQ(p.bindings.fs_images[SLOT_METALLIC_ROUGHNESS].id, fallback_black_image.id) << c.what;
        EXPECT_EQ(p.bindings.fs_images[SLOT_BASE_COLOR].id,
                  c.own_base_color ? m->images[0].id : fallback_white_image.id)
            << c.what;
        EXPECT_EQ(p.bindings.fs_images[SLOT_EMISSIVE].id, fallback_white_image.id) << c.what;
    }
    // The fallbacks and the scene pipeline exist once the loader has run.
    for (gfx::Image fallback : {fallback_white_image, fallback_black_image, fallback_grey_image}) {
        EXPECT_EQ(gfx::query_image_state(fallback), gfx::ResourceState::Valid);
        EXPECT_EQ(gfx::query_image_info(fallback).width, 8);
    }
    EXPECT_EQ(gfx::query_pipeline_state(scene_pipeline), gfx::ResourceState::Valid);
}

// Mode 1 builds a convex hull per mesh, each of which prints its plane count.
TEST_F(ModelLoad, EntriesCarryNamesTransformsAndShapes) {
    if (!sim_world) init_sim_world();
    GlbBuilder b;
    Quad box = make_box(0.5f, 0.5f, 0.5f);
    const std::string long_name = "a_node_name_that_runs_past_thirty_one_characters";
    for (const char* name : {"chip001", "chip002", "chip003", "chip004"})
        b.add_node(name, b.add_mesh(name, box.vertices, box.indices, -1));
    b.add_node(long_name, b.add_mesh("long", box.vertices, box.indices, -1));
    // Node 1 gets a translation and a unit quaternion (x, y, z, w) = (0, 0.6, 0, 0.8), since 0.36
    // + 0.64 = 1; node 0 keeps the identity.
    b.doc["nodes"][1]["translation"] = {1, 2, 3};
    b.doc["nodes"][1]["rotation"] = {0, 0.6, 0, 0.8};
    std::string printed;
    ModelPtr m = load_printing(b.build(), 1, printed);
    ASSERT_EQ(m->entry_count, 5);

    // Entry names hold at most 31 characters; longer node names are cut to that length.
    EXPECT_STREQ(m->entries[4].name, long_name.substr(0, 31).c_str());
    const float still[7] = {0, 0, 0, 0, 0, 0, 1};
    const float moved[7] = {1, 2, 3, 0, 0.6f, 0, 0.8f};
    for (int e : {0, 1}) {
        const float* want = e == 0 ? still : moved;
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m->entries[e].translation[i], want[i]) << e;
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m->entries[e].rotation[i], want[3 + i]) << e;
    }
    for (int e = 0; e < 5; ++e) EXPECT_GE(m->entries[e].primitives[0].shape, 0) << e;

    struct Lookup {
        std::string name;
        int entry;  // -1: no shape
    };
    // Lookup is by exact stored name: a prefix such as "chip" fails, the full long name fails
    // because only its 31-character cut is stored, and the empty name finds nothing.
    const Lookup lookups[] = {
        {"chip003", 2}, {"chip", -1}, {"guacamole", -1}, {long_name, -1}, {long_name.substr(0, 31), 4}, {"", -1},
    };
    for (const Lookup& l : lookups)
        EXPECT_EQ(find_mesh_shape(m.get(), l.name.c_str()), l.entry < 0 ? -1 : m->entries[l.entry].primitives[0].shape)
            << l.name;
    // Convex hulls in mode 1 print their plane count; mode 2 builds triangle meshes.
    EXPECT_NE(printed.find("convex planes"), std::string::npos);
    // The same file in mode 2 builds triangle-mesh shapes, which print no plane count.
    ModelPtr mesh_model = load_printing(b.build(), 2, printed);
    EXPECT_EQ(printed.find("convex planes"), std::string::npos);
    EXPECT_GE(find_mesh_shape(mesh_model.get(), "chip001"), 0);
    EXPECT_TRUE(shape_list[find_mesh_shape(mesh_model.get(), "chip001")]->is_mesh);
}

TEST_F(ModelLoad, UndecodableImageLeavesItsSlotEmptyAndLoadingGoesOn) {
    GlbBuilder b;
    // Bytes that are no image format, placed as image 0, while image 1 is a valid PNG.
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    b.add_image(junk);
    b.add_image(solid_png(2, 2, 1, 2, 3));
    Quad q = unit_quad();
    b.add_node("piece", b.add_mesh("piece", q.vertices, q.indices, -1));
    std::string printed;
    ModelPtr m = load_printing(b.build(), 0, printed);
    // A failed decode prints one line, leaves that image allocated but without data, and does not
    // stop the rest of the model from loading.
    EXPECT_EQ(printed, "Error decoding image!\n");
    EXPECT_EQ(gfx::query_image_state(m->images[0]), gfx::ResourceState::Alloc);
    EXPECT_EQ(gfx::query_image_state(m->images[1]), gfx::ResourceState::Valid);
    EXPECT_EQ(m->entry_count, 1);
}

// Images named by URI are read through the platform fetcher, so they arrive after load_model
// returns: at first the image is only allocated and nothing is printed.
TEST_F(ModelLoad, ExternalImagesArriveThroughTheFetcher) {
    platform::fetch_setup({});
    std::string present = testing::TempDir() + "velmo_model_texture.png";
    std::vector<uint8_t> png = solid_png(16, 8, 10, 20, 30);
    std::FILE* f = std::fopen(present.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    std::string missing = testing::TempDir() + "velmo_no_such_texture.png";

    GlbBuilder b;
    b.add_image_uri(present);
    b.add_image_uri(missing);
    Quad q = unit_quad();
    b.add_node("piece", b.add_mesh("piece", q.vertices, q.indices, -1));
    std::string printed;
    ModelPtr m = load_printing(b.build(), 0, printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(gfx::query_image_state(m->images[0]), gfx::ResourceState::Alloc);

    testing::internal::CaptureStdout();
    // Pumps the fetcher until the present image becomes valid, at most 500 rounds with 2 ms
    // sleeps, about a second.
    for (int i = 0; i < 500 && gfx::query_image_state(m->images[0]) != gfx::ResourceState::Valid; ++i) {
        platform::fetch_dowork();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Further rounds give the missing file's failure time to be reported before the output is
    // read.
    for (int i = 0; i < 20; ++i) platform::fetch_dowork();
    printed = testing::internal::GetCapturedStdout();
    platform::fetch_shutdown();
    EXPECT_EQ(gfx::query_image_state(m->images[0]), gfx::ResourceState::Valid);
    // 16 x 8 gives levels 16 x 8, 8 x 4, 4 x 2 and 2 x 1, hence 4.
    EXPECT_EQ(gfx::query_image_info(m->images[0]).num_mipmaps, 4);
    // The missing file prints one failure line and its image stays allocated without data.
    EXPECT_EQ(printed, "Failed to load " + missing + "!\n");
    EXPECT_EQ(gfx::query_image_state(m->images[1]), gfx::ResourceState::Alloc);
}

// ---- files the loader refuses ----

std::vector<uint8_t> good_file() {
    // One image, one texture and a material using it as base colour, so the refusal cases also
    // cover a file with images.
    GlbBuilder b;
    b.add_texture(b.add_image(solid_png(2, 2, 5, 5, 5)));
    int material = b.add_material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    Quad q = unit_quad();
    b.add_node("piece", b.add_mesh("piece", q.vertices, q.indices, material));
    return b.build();
}

// No image or material; as the expected messages show, accessor 0 holds the indices and accessor 1
// the positions.
GlbBuilder good_builder() {
    GlbBuilder b;
    Quad q = unit_quad();
    b.add_node("piece", b.add_mesh("piece", q.vertices, q.indices, -1));
    return b;
}

// Starts from good_builder and applies one edit to its JSON or binary data before building, so
// each case differs from a loadable file in one place.
std::vector<uint8_t> edited(const std::function<void(GlbBuilder&)>& edit) {
    GlbBuilder b = good_builder();
    edit(b);
    return b.build();
}

TEST_F(ModelLoad, BrokenFilesGiveOneLineAndAnEmptyModel) {
    std::vector<uint8_t> good = good_file();
    // Half the file: the header still declares the full length, so the refusal names what it
    // declares.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> bad_magic = good;
    bad_magic[0] = 'X';
    std::vector<uint8_t> bad_json = good;
    // The JSON text starts at byte 20, after the 12-byte file header and the 8-byte JSON chunk
    // header; 16 bytes of '{' make it unparsable.
    std::memset(bad_json.data() + 20, '{', 16);
    std::vector<uint8_t> long_bin_chunk = good;
    {
        uint32_t json_length;
        // The JSON chunk's length sits at byte 12, so the binary chunk header starts at 20 +
        // json_length with its own length first; that length is set far past the file's end.
        std::memcpy(&json_length, good.data() + 12, 4);
        uint32_t huge = 0x7ffffff0;
        std::memcpy(long_bin_chunk.data() + 20 + json_length, &huge, 4);
    }
    std::vector<uint8_t> long_header = good;
    {
        // Byte 8 of the header holds the file's total length; it is set to 100 bytes more than the
        // data holds.
        uint32_t length = static_cast<uint32_t>(good.size() + 100);
        std::memcpy(long_header.data() + 8, &length, 4);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    // An empty expected text matches any message, so the corrupt-JSON case checks only the prefix
    // and the single line.
    const Case cases[] = {
        {"empty", {}, "no data"},
        {"truncated", truncated, "declares"},
        {"bad magic", bad_magic, "not a binary glTF file"},
        {"corrupt JSON", bad_json, ""},
        {"binary chunk past the end", long_bin_chunk, "binary chunk reaches past the end"},
        {"declared length past the data", long_header, "declares"},
        {"accessor past its view", edited([](GlbBuilder& b) { b.doc["accessors"][1]["count"] = 5; }),
         "POSITION accessor 1 reaches past its buffer view"},
        {"accessor offset past its view", edited([](GlbBuilder& b) { b.doc["accessors"][0]["byteOffset"] = 4; }),
         "index accessor 0 reaches past its buffer view"},
        {"view past the buffer", edited([](GlbBuilder& b) { b.doc["bufferViews"][2]["byteLength"] = 4096; }),
         "buffer view 2 reaches past its buffer"},
        {"view offset past the buffer",
         edited([](GlbBuilder& b) { b.doc["bufferViews"][3]["byteOffset"] = 0x7fffffff; }),
         "buffer view 3 reaches past its buffer"},
        {"missing index accessor",
         edited([](GlbBuilder& b) { b.doc["meshes"][0]["primitives"][0].erase("indices"); }),
         "mesh \"piece\" primitive 0 has no index accessor"},
        {"32-bit indices", edited([](GlbBuilder& b) { b.doc["accessors"][0]["componentType"] = 5125; }),
         "index accessor 0 is not 16-bit unsigned"},
        {"index accessor that does not exist",
         edited([](GlbBuilder& b) { b.doc["meshes"][0]["primitives"][0]["indices"] = 40; }),
         "indices accessor out of bounds"},
        {"index past the vertices",
         edited([](GlbBuilder& b) {
             // The quad's vertices are 0 to 3, so index 4 reaches past them.
             uint16_t far = 4;
             std::memcpy(b.bin.data(), &far, 2);
         }),
         "has index 4 past its 4 vertices"},
        {"no positions",
         edited([](GlbBuilder& b) { b.doc["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); }),
         "has no POSITION attribute"},
        {"positions of two floats", edited([](GlbBuilder& b) { b.doc["accessors"][1]["type"] = "VEC2"; }),
         "POSITION accessor 1 has the wrong element type"},
        {"65 images",
         edited([](GlbBuilder& b) {
             std::vector<uint8_t> png = solid_png(1, 1, 0, 0, 0);
             for (int i = 0; i < 65; ++i) b.add_image(png);
         }),
         "65 images, more than 64"},
        {"texture of an image that does not exist",
         edited([](GlbBuilder& b) {
             b.add_texture(7);
             b.add_material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
         }),
         "texture 0 names image 7"},
        {"node of a mesh that does not exist", edited([](GlbBuilder& b) { b.add_node("ghost", 9); }),
         "names mesh 9"},
        {"interleaved view", edited([](GlbBuilder& b) { b.doc["bufferViews"][1]["byteStride"] = 24; }),
         "is not tightly packed"},
        {"not whole triangles", edited([](GlbBuilder& b) { b.doc["accessors"][0]["count"] = 4; }),
         "not whole triangles"},
    };
    // Every case must still return a Model, with no entries, images, buffers or shapes created,
    // and exactly one line starting "Model broken.glb: ".
    for (const Case& c : cases) {
        std::string printed;
        ModelPtr m = load_printing(c.bytes, 2, printed, "broken.glb");
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(m->entry_count, 0) << c.what;
        EXPECT_EQ(m->entries, nullptr) << c.what;
        EXPECT_EQ(m->images[0].id, 0u) << c.what;
        EXPECT_EQ(m->index_buffer.id, 0u) << c.what;
        std::string line = without_plane_lines(printed);
        EXPECT_EQ(line.rfind("Model broken.glb: ", 0), 0u) << c.what << ": " << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << c.what << ": " << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.what << ": " << line;
        EXPECT_EQ(find_mesh_shape(m.get(), "piece"), -1) << c.what;
    }
    // Every prefix of a good file is refused without reading past it.
    for (size_t n = 0; n < good.size(); n += 7) {
        std::vector<uint8_t> prefix(good.begin(), good.begin() + n);
        std::string printed;
        ModelPtr m = load_printing(prefix, 2, printed, "prefix.glb");
        EXPECT_EQ(m->entry_count, 0) << n;
    }
}

// Mode 0 loads meshes and images but builds no collision shapes, so every primitive's shape stays
// -1.
TEST_F(ModelLoad, ShapeModeZeroBuildsNoShapes) {
    std::string printed;
    ModelPtr m = load_printing(good_file(), 0, printed);
    ASSERT_EQ(m->entry_count, 1);
    EXPECT_EQ(m->entries[0].primitives[0].shape, -1);
}

}  // namespace
