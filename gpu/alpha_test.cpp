#include "gpu/alpha_test.hpp"

#include "gpu/world_mesh.hpp"

namespace varn::gpu {

bool alpha_test_can_discard(TextureBinding const& binding, bool opaque_texels, bool opaque_colours)
{
    if (binding.alpha_test == 0) {
        return false;
    }
    return !opaque_texels || !opaque_colours || !(binding.fragment_value < 0.99f);
}

bool batch_colours_opaque(DrawBatch const& batch, std::span<ModelInstance const> instances)
{
    if (batch.mesh == nullptr || batch.dynamic != 0 || !batch.mesh->opaque_colours) {
        return false;
    }
    if (batch.first_instance == -1) {
        return true;
    }
    auto const first = static_cast<std::uint64_t>(batch.first_instance);
    if (batch.first_instance < 0 || first + batch.instance_count > instances.size()) {
        return false;
    }
    for (std::uint64_t i = first; i < first + batch.instance_count; ++i) {
        if ((instances[i].flags & instance_half_alpha) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace varn::gpu
