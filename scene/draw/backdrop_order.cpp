#include "scene/draw/backdrop_order.hpp"

#include <algorithm>

namespace varn::scene {

namespace {

// A draw that writes its depth wherever it writes its colour, so that a backdrop drawn after it
// leaves its pixels as they are.
bool opaque_world(gpu::DrawBatch const& d)
{
    gpu::TextureBinding const& b = d.binding;
    return gpu::is_world(d) && d.after_resolve == 0 && b.depth_test != 0 && b.depth_write != 0 &&
           b.blend == 0 && b.additive == 0 && b.depth_far == 0;
}

} // namespace

std::size_t place_backdrop_behind_opaque(std::vector<gpu::DrawBatch>& draws, std::size_t first,
                                         std::size_t end)
{
    end = std::min(end, draws.size());
    auto const begin = draws.begin() + static_cast<std::ptrdiff_t>(first);
    auto const backdrop_end = draws.begin() + static_cast<std::ptrdiff_t>(end);
    // A backdrop drawn otherwise (a flat sky quad) keeps its place under everything.
    if (first >= end ||
        !std::all_of(begin, backdrop_end, [](gpu::DrawBatch const& d) { return d.binding.depth_far != 0; })) {
        return first;
    }
    auto const wall = std::find_if_not(backdrop_end, draws.end(), opaque_world);
    std::rotate(begin, backdrop_end, wall);
    return first + static_cast<std::size_t>(wall - backdrop_end);
}

} // namespace varn::scene
