/*
 * Refuses a frame that breaks a drawing rule by throwing the sentence for the first rule broken.
 * validate_frame starts with the shared dynamic geometry, then sends each batch to one of three
 * checks, chosen by its dynamic flag and mesh pointer, and ends with the instances and UI images.
 * The frame is only read.
 */
#include "gpu/frame_validation.hpp"

#include "gpu/world_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace varn::gpu {

namespace {

// The last multiple of 32 below 2^32, so a full array of 32-byte vertices still has a size that
// fits 32 bits.
constexpr std::uint64_t storage_byte_limit = 0xFFFFFFE0u;

// Does not return, so code after a refused condition may rely on that condition being false;
// check_2d, for one, reads indices only after its range test.
[[noreturn]] void refuse(char const* sentence)
{
    throw std::runtime_error(sentence);
}

bool finite_corner(DynamicVertex const& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
           std::isfinite(v.v);
}

template <std::size_t N> bool all_finite(std::array<float, N> const& values)
{
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
}

void check_2d(Frame const& frame, DrawBatch const& batch)
{
    // -1 with a count of 1 marks a draw without instances, the only form a 2-D batch may take.
    if (batch.first_instance != -1 || batch.instance_count != 1) {
        refuse("Model draw requires resident attributes, lighting and a valid instance range");
    }
    // Ranges are checked here so that a producer's mistake cannot read past the uploaded data.
    char const* const range_error = "2-D draw requires an index range and vertices within the frame";
    // Widened before adding: in 32 bits, first 0xFFFFFFFF with count 2 would wrap to 1 and pass
    // the test.
    std::uint64_t const end = static_cast<std::uint64_t>(batch.first) + batch.count;
    if (end > frame.indices.size()) {
        refuse(range_error);
    }
    // On an empty range minmax_element returns the end iterator, which must not be read.
    if (batch.count == 0) {
        return;
    }
    auto const first = frame.indices.begin() + batch.first;
    auto const [low, high] = std::minmax_element(first, first + batch.count);
    // base_vertex may be negative, hence the signed 64-bit sums: index 5 with base -5 reaches
    // vertex 0 and passes, with base -6 it reaches -1 and is refused. Testing the lowest and
    // highest index covers those between.
    std::int64_t const lowest = static_cast<std::int64_t>(*low) + batch.base_vertex;
    std::int64_t const highest = static_cast<std::int64_t>(*high) + batch.base_vertex;
    if (lowest < 0 || highest >= static_cast<std::int64_t>(frame.vertices.size())) {
        refuse(range_error);
    }
}

void check_mesh(Frame const& frame, DrawBatch const& batch, FrameValidationContext const& context)
{
    char const* const mesh_error = "World draw requires a valid resident mesh, projection and triangle range";
    char const* const model_error =
        "Model draw requires resident attributes, lighting and a valid instance range";
    WorldMesh const& mesh = *batch.mesh;
    std::uint64_t const end = static_cast<std::uint64_t>(batch.first) + batch.count;
    // Ranges run over two invocations per stored vertex and must hold whole triangles of six: a
    // mesh of 12 vertices allows an end of up to 24. A count of zero passes.
    if (mesh.device != context.device || batch.projection >= frame.projections.size() ||
        batch.first % 6 != 0 || batch.count % 6 != 0 || end > 2ull * mesh.vertices.size()) {
        refuse(mesh_error);
    }
    // Without instances the mesh must carry no attributes; with them, the test further down wants
    // exactly one attribute entry per vertex.
    if (batch.first_instance == -1) {
        if (batch.instance_count != 1) {
            refuse(model_error);
        }
        if (!mesh.attributes.empty()) {
            refuse(mesh_error);
        }
        return;
    }
    std::uint64_t const instance_end =
        static_cast<std::uint64_t>(batch.first_instance) + batch.instance_count;
    // A first_instance below -1 turns into a huge number in the 64-bit sum, so its sign is tested
    // on its own.
    if (batch.first_instance < 0 || batch.instance_count < 1 ||
        mesh.attributes.size() != mesh.vertices.size() || !context.model_lighting ||
        instance_end > frame.instances.size()) {
        refuse(model_error);
    }
}

// Lines count one per stored end, so 2 a line; triangles count two per corner, so 6 a triangle.
// With 9 corners the limit is 18, and first 12 with count 6 just fits. Unlike the other two
// checks, this one refuses a count of zero.
void check_dynamic(Frame const& frame, DrawBatch const& batch)
{
    bool const lines = batch.binding.lines != 0;
    std::uint32_t const unit = lines ? 2 : 6;
    std::uint64_t const limit = lines ? frame.line_ends.size() : 2ull * frame.triangle_corners.size();
    std::uint64_t const end = static_cast<std::uint64_t>(batch.first) + batch.count;
    if (batch.mesh != nullptr || batch.base_vertex != 0 || batch.projection >= frame.projections.size() ||
        batch.first_instance != -1 || batch.instance_count != 1 || batch.first % unit != 0 ||
        batch.count == 0 || batch.count % unit != 0 || end > limit) {
        refuse("Dynamic world draw requires prelit primitives, a projection and a valid corner range");
    }
}

// Flags may use the six low bits. extra must be finite in each instance, but its second value has
// to be above zero only when bit 8 is set.
bool valid_instance(ModelInstance const& instance)
{
    return all_finite(instance.transform) && all_finite(instance.lighting) && instance.lighting[3] >= 0.0f &&
           std::all_of(instance.levels.begin(), instance.levels.end(),
                       [](std::uint32_t l) { return l <= 255; }) &&
           instance.flags <= 63 && all_finite(instance.extra) &&
           ((instance.flags & 8) == 0 || instance.extra[1] > 0.0f);
}

void check_image(UiImage const& image, char const* sentence)
{
    // An image that is not present passes whatever its other fields hold.
    if (image.present && (image.texture == nullptr || image.width == 0 || image.height == 0)) {
        refuse(sentence);
    }
}

} // namespace

void validate_frame(Frame const& frame, FrameValidationContext const& context)
{
    std::size_t const corners = frame.triangle_corners.size();
    // all_of is true for an empty list, so a frame without dynamic geometry passes this test and
    // the one for lines.
    if (corners % 3 != 0 || corners * sizeof(DynamicVertex) > storage_byte_limit ||
        !std::all_of(frame.triangle_corners.begin(), frame.triangle_corners.end(), finite_corner)) {
        refuse("Dynamic world geometry requires finite complete triangles within GPU byte capacity");
    }
    std::size_t const ends = frame.line_ends.size();
    if (ends % 2 != 0 || ends * sizeof(DynamicVertex) > storage_byte_limit ||
        !std::all_of(frame.line_ends.begin(), frame.line_ends.end(), finite_corner)) {
        refuse("Dynamic world geometry requires finite complete lines within GPU byte capacity");
    }
    // A frame without 2-D vertices or indices is accepted as long as one of its batches is a world
    // draw.
    if ((frame.vertices.empty() || frame.indices.empty()) &&
        std::none_of(frame.draws.begin(), frame.draws.end(), is_world)) {
        refuse("Empty GPU frame");
    }
    for (DrawBatch const& batch : frame.draws) {
        TextureBinding const& b = batch.binding;
        if (context.reference_world && (b.indexed_point != 0 || b.indexed_linear != 0) &&
            (b.mipmapped != 0 || b.anisotropy != 0)) {
            refuse("Reference indexed raster requires explicit level-zero point/linear sampling without "
                   "anisotropy");
        }
        if (batch.dynamic != 0) {
            check_dynamic(frame, batch);
        } else if (batch.mesh != nullptr) {
            check_mesh(frame, batch, context);
        } else {
            check_2d(frame, batch);
        }
    }
    // Limits the frame's own 112-byte records; the copies multiplied out per projection have their
    // own limit in prepare_model_instances.
    if (frame.instances.size() * sizeof(ModelInstance) > storage_byte_limit) {
        refuse("Model instances exceed GPU byte capacity");
    }
    if (!std::all_of(frame.instances.begin(), frame.instances.end(), valid_instance)) {
        refuse("Model instance requires finite transforms, lighting and a valid name row");
    }
    check_image(frame.alternative_ui_image,
                "Alternative UI image requires a texture and positive dimensions");
    check_image(frame.ui_background_image, "UI background image requires a texture and positive dimensions");
}

} // namespace varn::gpu
