// Height surfaces: the bytes after a u32 length are query points (x, z pairs of i32); every
// query of a surface that parsed answers or says "no ground", and a face it names exists.
#include "data/hpc_surface.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <optional>

namespace {

// Builds a height surface from the first part of the input and puts the same set of queries to it
// at grid positions and at points from the second part. The harness works out the positions and
// the cached face, and this function asks the queries and checks that a face in an answer exists.
// Each height query has its own guard, so one that throws does not keep the later ones from
// running.
void query_everything(varn::HpcSurface const& surface, std::int32_t x, std::int32_t z,
                      std::optional<std::uint16_t> cached)
{
    auto const check = [&](std::optional<varn::HpcSample> const& sample) {
        if (sample) {
            varn::fuzz::require(sample->face() < surface.face_count(), "a sample names a face");
        }
    };
    (void)surface.covers(x, z);
    if (std::optional<std::uint16_t> const face = surface.find_face(x, z)) {
        varn::fuzz::require(*face < surface.face_count(), "a found face exists");
        varn::fuzz::require(surface.face_contains(*face, x, z), "a found face contains the point");
        varn::fuzz::refused_or_read([&] { (void)surface.height_on_face(x, z, *face); });
        varn::fuzz::refused_or_read([&] { (void)surface.prop_height_on_face(x, z, *face); });
    }
    varn::fuzz::refused_or_read([&] { check(surface.query_height(x, z, cached)); });
    varn::fuzz::refused_or_read([&] { check(surface.query_prop_height(x, z, cached)); });
    varn::fuzz::refused_or_read([&] { check(surface.query_height_or_cached(x, z, cached)); });
    varn::fuzz::refused_or_read([&] { check(surface.query_prop_height_or_cached(x, z, cached)); });
}

} // namespace

VARN_FUZZ_HARNESS(data, size)
{
    // A length larger than the rest is cut to it, which leaves no points.
    std::pair<varn::fuzz::Bytes, varn::fuzz::Bytes> const parts = varn::fuzz::split_at_length({data, size});
    varn::fuzz::Bytes const hpc = parts.first;
    varn::fuzz::Bytes const points = parts.second;
    varn::fuzz::refused_or_read([&] {
        varn::HpcSurface const surface(hpc);
        std::int32_t const left = surface.origin_x();
        std::int32_t const top = surface.origin_z();
        // The grid's corners and centre, then the given points.
        std::int64_t const w = std::int64_t{surface.root_width()} << 24;
        // Widened before the shift, since a root size of 128 already gives 2147483648, one more
        // than an int32 holds.
        std::int64_t const h = std::int64_t{surface.root_height()} << 24;
        // Start, middle, last value before the far edge and the edge itself, where rounding and
        // bounds mistakes would show.
        for (std::int64_t const fx : {std::int64_t{0}, w / 2, w - 1, w}) {
            for (std::int64_t const fz : {std::int64_t{0}, h / 2, h - 1, h}) {
                // The sum is taken in 64 bits and then narrowed, so a far edge past the int32
                // range wraps to a valid argument.
                query_everything(surface, static_cast<std::int32_t>(left + fx),
                                 static_cast<std::int32_t>(top + fz), std::nullopt);
            }
        }
        std::optional<std::uint16_t> cached;
        // A point takes ten bytes: x, z and a 16-bit face. A tail shorter than ten is dropped.
        for (std::size_t at = 0; at + 10 <= points.size(); at += 10) {
            auto const x = static_cast<std::int32_t>(varn::fuzz::u32_at(points, at));
            auto const z = static_cast<std::int32_t>(varn::fuzz::u32_at(points, at + 4));
            std::uint16_t const face = static_cast<std::uint16_t>(points[at + 8] | points[at + 9] << 8);
            // 0xFFFF stands for no cached face. Other values go in unchecked, so the cached
            // queries also meet faces the surface does not have.
            cached = face == 0xFFFF ? std::nullopt : std::optional<std::uint16_t>(face);
            query_everything(surface, x, z, cached);
        }
    });
    return 0;
}
