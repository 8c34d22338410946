/*
 * Works out whether a draw can do without its alpha test. One function looks through a batch's
 * corners, and its answer is the kind the other takes for the colours. In doubt, both lean towards
 * keeping the test.
 */
#include "gpu/alpha_test.hpp"

#include "gpu/world_mesh.hpp"

#include <algorithm>
#include <cstddef>

namespace varn::gpu {

bool alpha_test_can_discard(TextureBinding const& binding, bool opaque_texels, bool opaque_colours)
{
    if (binding.alpha_test == 0) {
        return false;
    }
    // Written as a negated comparison so that a cut-off that is not a number also keeps the test.
    return !opaque_texels || !opaque_colours || !(binding.fragment_value < 0.99f);
}

bool batch_colours_opaque(DrawBatch const& batch, Frame const& frame)
{
    auto const opaque = [](DynamicVertex const& v) { return (v.colour >> 24) == 0xFFu; };
    if (batch.dynamic != 0) {
        // Six invocations a stored triangle: two a corner.
        std::uint64_t const first = batch.first / 2;
        // Halving turns invocations into corners: first 12 and count 6 cover corners 6 to 8. The
        // sum is made in 64 bits so it cannot wrap past the range check.
        std::uint64_t const end = (std::uint64_t{batch.first} + batch.count) / 2;
        if (batch.binding.lines != 0 || end > frame.triangle_corners.size()) {
            return false;
        }
        return std::all_of(frame.triangle_corners.begin() + static_cast<std::ptrdiff_t>(first),
                           frame.triangle_corners.begin() + static_cast<std::ptrdiff_t>(end), opaque);
    }
    if (batch.mesh == nullptr || !batch.mesh->opaque_colours) {
        return false;
    }
    // Here -1 means drawn without instances; other negative values are refused below.
    if (batch.first_instance == -1) {
        return true;
    }
    auto const first = static_cast<std::uint64_t>(batch.first_instance);
    if (batch.first_instance < 0 || first + batch.instance_count > frame.instances.size()) {
        return false;
    }
    for (std::uint64_t i = first; i < first + batch.instance_count; ++i) {
        if ((frame.instances[i].flags & instance_half_alpha) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace varn::gpu
