// The horizon archives of the sample data, all untextured. Track 0's ("data/donlhor.bfp", also
// track 5's, which shares its routes): an aircraft and a slow ground vehicle as moving actors beside
// a static landmark, a rotorcraft (unused there) and one sky dome per horizon variant. The other
// tracks but track 1 (the finale's) share one: the landmark, a single airship whose fin has four
// frames, so that it fits every track's actor routes, animated or not, and a rotorcraft with four
// rotor frames, over the same skies.
#include "tests/support/bfp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/sample_data.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace varn::test;

constexpr std::int32_t one = 0x10000;

std::int32_t fixed(double units)
{
    return static_cast<std::int32_t>(std::lround(units * one));
}

// A closed box of half sizes (hx, hy, hz) resting on y = 0, in one colour.
Kr3dMeshSpec box(std::string name, double hx, double hy, double hz, std::array<std::uint8_t, 4> colour)
{
    Kr3dMeshSpec mesh;
    mesh.name = std::move(name);
    for (int i = 0; i < 8; ++i) {
        double const x = (i & 1) ? hx : -hx, y = (i & 2) ? 2 * hy : 0, z = (i & 4) ? hz : -hz;
        mesh.vertices.push_back({.x = fixed(x), .y = fixed(y), .z = fixed(z), .ny = one});
    }
    constexpr std::array<std::array<std::uint16_t, 4>, 6> sides{{
        {0, 2, 3, 1},
        {4, 5, 7, 6},
        {0, 1, 5, 4},
        {2, 6, 7, 3},
        {0, 4, 6, 2},
        {1, 3, 7, 5},
    }};
    for (auto const& q : sides) {
        mesh.faces.push_back({.vertex = {q[0], q[1], q[2]}, .color = colour});
        mesh.faces.push_back({.vertex = {q[0], q[2], q[3]}, .color = colour});
    }
    return mesh;
}

// A hemisphere of `radius` seen from inside, its rings shading from `horizon` to `zenith`, over a
// skirt in the horizon colour that reaches below the horizon, so that no gap opens between the sky
// and the far edge of the drawn ground.
Kr3dMeshSpec sky_dome(std::string name, double radius, std::array<std::uint8_t, 4> horizon,
                      std::array<std::uint8_t, 4> zenith)
{
    constexpr int segments = 16, rings = 4;
    Kr3dMeshSpec mesh;
    mesh.name = std::move(name);
    for (int r = -1; r <= rings; ++r) {
        double const elevation = std::numbers::pi / 2 * r / rings;
        for (int s = 0; s < segments; ++s) {
            double const heading = 2 * std::numbers::pi * s / segments;
            double const x = std::cos(elevation) * std::cos(heading), y = std::sin(elevation),
                         z = std::cos(elevation) * std::sin(heading);
            mesh.vertices.push_back({.x = fixed(radius * x),
                                     .y = fixed(radius * y),
                                     .z = fixed(radius * z),
                                     .nx = fixed(-x),
                                     .ny = fixed(-y),
                                     .nz = fixed(-z)});
        }
    }
    for (int r = -1; r < rings; ++r) {
        std::array<std::uint8_t, 4> colour{};
        for (int c = 0; c < 4; ++c) {
            colour[c] = static_cast<std::uint8_t>(horizon[c] +
                                                  (zenith[c] - horizon[c]) * std::max(r, 0) / (rings - 1));
        }
        for (int s = 0; s < segments; ++s) {
            auto const at = [&](int ring, int segment) {
                return static_cast<std::uint16_t>((ring + 1) * segments + segment % segments);
            };
            mesh.faces.push_back({.vertex = {at(r, s), at(r + 1, s), at(r, s + 1)}, .color = colour});
            if (r + 1 < rings) {
                mesh.faces.push_back(
                    {.vertex = {at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)}, .color = colour});
            }
        }
    }
    return mesh;
}

Bytes moving_actors()
{
    Kr3dSpec spec;
    spec.meshes = {box("TOWER", 6, 30, 6, {0xA0, 0xA0, 0x90, 0xFF}),
                   box("PLANE", 8, 1.5, 10, {0xF0, 0xF0, 0xF0, 0xFF}),
                   box("TRUCK", 4, 2, 2, {0xC0, 0x30, 0x20, 0xFF})};
    spec.nodes = {
        {.matrix = kr3d_matrix(fixed(-400), 0, fixed(600)), .id_flags = 998, .variants = {0}},
        {.matrix = kr3d_matrix(fixed(1000), fixed(92), fixed(-100)), .id_flags = 1, .variants = {1}},
        {.matrix = kr3d_matrix(fixed(-200), fixed(58), fixed(-390)), .id_flags = 2, .variants = {2}},
    };
    return write_kr3d(spec);
}

// A landmark and an airship: the ship's body carries its fin in four frames, each turned a little
// further, which an animated route shows in turn.
Bytes airship()
{
    Kr3dSpec spec;
    spec.meshes = {box("TOWER", 6, 30, 6, {0xA0, 0xA0, 0x90, 0xFF}),
                   box("SHIP", 3, 2, 12, {0xE0, 0xD0, 0x40, 0xFF}),
                   box("FIN", 0.2, 2, 1.5, {0x90, 0x20, 0x20, 0xFF})};
    spec.nodes = {
        {.matrix = kr3d_matrix(fixed(-400), 0, fixed(600)), .id_flags = 998, .variants = {0}},
        {.matrix = kr3d_matrix(fixed(800), fixed(90), fixed(300)), .id_flags = 1, .variants = {1}},
    };
    for (std::uint32_t frame = 0; frame < 4; ++frame) {
        spec.nodes.push_back({.parent = 1,
                              .matrix = kr3d_matrix(fixed(0.5 * frame - 0.75), fixed(2), fixed(-12)),
                              .id_flags = 2 + frame,
                              .variants = {2}});
    }
    return write_kr3d(spec);
}

// A rotorcraft whose rotor is drawn in `frames` frames.
Bytes rotorcraft(std::uint32_t frames)
{
    Kr3dSpec spec;
    spec.meshes = {box("HELI", 2, 1.2, 5, {0x30, 0x50, 0x90, 0xFF}),
                   box("ROTOR", 7, 0.05, 0.3, {0x20, 0x20, 0x20, 0xFF})};
    spec.nodes = {{.id_flags = 1, .variants = {0}}};
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        spec.nodes.push_back(
            {.parent = 0, .matrix = kr3d_matrix(0, fixed(2.6), 0), .id_flags = 2 + frame, .variants = {1}});
    }
    return write_kr3d(spec);
}

Bytes sky(int variant)
{
    // From a clear blue sky (0) to a dark overcast one (6).
    auto const shade = [&](int clear, int grey) {
        return static_cast<std::uint8_t>(clear + (grey - clear) * variant / 6);
    };
    Kr3dSpec spec;
    spec.meshes = {sky_dome("SKY" + std::to_string(variant), 3000,
                            {shade(0xC8, 0x90), shade(0xDC, 0x90), shade(0xF0, 0x94), 0xFF},
                            {shade(0x30, 0x60), shade(0x60, 0x60), shade(0xD0, 0x68), 0xFF})};
    spec.nodes = {{.id_flags = 1, .variants = {0}}};
    return write_kr3d(spec);
}

Bytes horizon_archive(Bytes moving, Bytes rotor)
{
    std::vector<BfpMemberSpec> members{{"MOVING", std::move(moving)}, {"ROTOR", std::move(rotor)}};
    for (int variant = 0; variant <= 6; ++variant) {
        members.push_back({"SKY" + std::to_string(variant), sky(variant)});
    }
    return write_bfp(members);
}

} // namespace

VARN_SAMPLE_DATA(horizon)
{
    Bytes const first_track = horizon_archive(moving_actors(), rotorcraft(1));
    write_bytes(root / "data/donlhor.bfp", first_track);
    write_bytes(root / "data/donshor.bfp", first_track);
    Bytes const shared = horizon_archive(airship(), rotorcraft(4));
    for (char const* prefix :
         {"data/thru", "data/bran", "data/oult", "data/crof", "data/knoc", "data/snet", "data/land"}) {
        write_bytes(root / (std::string(prefix) + "hor.bfp"), shared);
    }
}
