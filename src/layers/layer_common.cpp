/*
 * Builds the camera shared by the flat effects and the pipeline description every 2D layer starts
 * from. Only the shader and the blending choice vary by caller.
 */
#include "layers/layer_common.h"

#include "render/render_targets.h"

mat4 flat_camera(float aspect) {
    return perspective(90.0f, aspect, 0.0625f, 16.0f) * look_at({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
}

gfx::PipelineDesc layer_pipeline_desc(gfx::Shader shader, bool alpha_blended) {
    gfx::PipelineDesc pd{};
    pd.shader = shader;
    pd.layout.attrs[0] = {0, 0, gfx::VertexFormat::Float2};
    pd.color.pixel_format = gfx::PixelFormat::BGRA8;
    if (alpha_blended) pd.color.blend = gfx::alpha_blending();
    pd.depth = {gfx::PixelFormat::DepthStencil, gfx::CompareFunc::Always, false};
    pd.cull_mode = gfx::CullMode::None;
    pd.index_type = gfx::IndexType::Uint16;
    // Read when the description is built, so the off-screen targets must already have their sample
    // count.
    pd.sample_count = render_targets.target_sample_count;
    return pd;
}
