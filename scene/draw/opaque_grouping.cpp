#include "scene/draw/opaque_grouping.hpp"

#include "gpu/batch_merge.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace varn::scene {

namespace {

bool movable_opaque(gpu::DrawBatch const& d)
{
    gpu::TextureBinding const& b = d.binding;
    return d.mesh != nullptr && d.dynamic == 0 && !d.clip && d.after_resolve == 0 && b.depth_test != 0 &&
           b.depth_write != 0 && b.blend == 0 && b.additive == 0 && b.depth_bias == 0 &&
           b.depth_always == 0 && b.lines == 0;
}

// Draws the renderer could merge once next to each other: resident ranges of one state and buffer,
// or instances of one state over one mesh range.
bool one_group(gpu::DrawBatch const& a, gpu::DrawBatch const& b)
{
    if (!gpu::alike(a, b) || (a.first_instance == -1) != (b.first_instance == -1)) {
        return false;
    }
    return a.first_instance == -1 || (gpu::buffer_first(a) == gpu::buffer_first(b) && a.count == b.count);
}

// Each instance of the tail claimed by exactly one instance range; false when two draws' ranges
// overlap without being equal, or a draw reaches outside the tail.
bool exclusive_instances(gpu::Frame const& frame, std::size_t first_draw, std::size_t first_instance)
{
    std::size_t const tail = frame.instances.size() - first_instance;
    std::vector<std::pair<std::int64_t, std::uint32_t>> owner(tail, {-1, 0});
    for (std::size_t i = first_draw; i < frame.draws.size(); ++i) {
        gpu::DrawBatch const& d = frame.draws[i];
        if (d.first_instance == -1) {
            continue;
        }
        auto const first = static_cast<std::size_t>(d.first_instance);
        if (first < first_instance || first + d.instance_count > frame.instances.size()) {
            return false;
        }
        std::pair<std::int64_t, std::uint32_t> const range{d.first_instance, d.instance_count};
        for (std::size_t k = first; k < first + d.instance_count; ++k) {
            auto& claimed = owner[k - first_instance];
            if (claimed.first != -1 && claimed != range) {
                return false;
            }
            claimed = range;
        }
    }
    return true;
}

} // namespace

void group_opaque_draws(gpu::Frame& frame, std::size_t first_draw, std::size_t first_instance)
{
    if (first_draw >= frame.draws.size() || first_instance > frame.instances.size() ||
        !exclusive_instances(frame, first_draw, first_instance)) {
        return;
    }
    std::vector<gpu::DrawBatch>& draws = frame.draws;
    std::vector<gpu::DrawBatch> ordered;
    ordered.reserve(draws.size() - first_draw);
    std::vector<std::vector<std::size_t>> groups;
    std::size_t i = first_draw;
    while (i < draws.size()) {
        if (!movable_opaque(draws[i])) {
            ordered.push_back(std::move(draws[i++]));
            continue;
        }
        // One run of movable draws, each joining the first group it can merge with.
        groups.clear();
        for (; i < draws.size() && movable_opaque(draws[i]); ++i) {
            auto group = groups.begin();
            while (group != groups.end() && !one_group(draws[group->front()], draws[i])) {
                ++group;
            }
            if (group == groups.end()) {
                groups.push_back({i});
            } else {
                group->push_back(i);
            }
        }
        for (std::vector<std::size_t> const& group : groups) {
            for (std::size_t member : group) {
                ordered.push_back(std::move(draws[member]));
            }
        }
    }
    // The instances in the order their draws now take, each range kept whole.
    std::vector<gpu::ModelInstance> instances;
    instances.reserve(frame.instances.size() - first_instance);
    std::vector<std::int64_t> moved_to(frame.instances.size() - first_instance, -1);
    for (gpu::DrawBatch& d : ordered) {
        if (d.first_instance == -1) {
            continue;
        }
        auto const old = static_cast<std::size_t>(d.first_instance) - first_instance;
        if (moved_to[old] == -1) {
            moved_to[old] = static_cast<std::int64_t>(first_instance + instances.size());
            auto const from = frame.instances.begin() + static_cast<std::ptrdiff_t>(first_instance + old);
            instances.insert(instances.end(), from, from + d.instance_count);
        }
        d.first_instance = static_cast<std::int32_t>(moved_to[old]);
    }
    frame.instances.resize(first_instance);
    frame.instances.insert(frame.instances.end(), instances.begin(), instances.end());
    draws.resize(first_draw);
    for (gpu::DrawBatch& d : ordered) {
        draws.push_back(std::move(d));
    }
}

} // namespace varn::scene
