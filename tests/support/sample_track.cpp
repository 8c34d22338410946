// A small synthetic track, the keep and free archives of every track ("data/donlkeep.bfp",
// "data/donlfree.bfp" and the other nine pairs): a stadium-shaped circuit on gently rolling ground
// 1024 units square, centred on the origin.
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/prop_writer.hpp"
#include "tests/support/sample_data.hpp"
#include "tests/support/track_writers.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace varn::test;

constexpr std::int32_t one = 0x10000;
constexpr double radius = 250.0;   // of the two bends, and half the distance between the straights
constexpr double straight = 400.0; // length of each straight, centred on z = 0
constexpr int route_records = 128; // a qualifying approach starts up to 123 records before the line

std::int32_t fixed(double units)
{
    return static_cast<std::int32_t>(std::lround(units * one));
}

double ground_units(double x, double z)
{
    return 2.0 * std::sin(x / 97.0) * std::cos(z / 131.0) + 0.004 * x;
}

std::int32_t ground(std::int32_t x, std::int32_t z)
{
    return fixed(ground_units(x / double(one), z / double(one)));
}

Point3 on_ground(double x, double z)
{
    return {fixed(x), fixed(ground_units(x, z)), fixed(z)};
}

// The centre line at distance s from the start line (x = radius, z = 0), driven towards +z first;
// `out` is the unit normal pointing away from the infield.
void centre_line(double s, double& x, double& z, double& out_x, double& out_z)
{
    double const bend = std::numbers::pi * radius;
    double const lap = 2 * straight + 2 * bend;
    s = std::fmod(s + straight / 2, lap); // from the start of the right-hand straight
    if (s < straight) {
        x = radius, z = -straight / 2 + s, out_x = 1, out_z = 0;
    } else if ((s -= straight) < bend) {
        double const a = s / radius;
        out_x = std::cos(a), out_z = std::sin(a);
        x = radius * out_x, z = straight / 2 + radius * out_z;
    } else if ((s -= bend) < straight) {
        x = -radius, z = straight / 2 - s, out_x = -1, out_z = 0;
    } else {
        double const a = std::numbers::pi + (s - straight) / radius;
        out_x = std::cos(a), out_z = std::sin(a);
        x = radius * out_x, z = -straight / 2 + radius * out_z;
    }
}

double lap_length()
{
    return 2 * straight + 2 * std::numbers::pi * radius;
}

// The computer drivers' speed at distance s, in hundredths of a unit per tick: fast on the
// straights, slower through the bends, easing down over the 60 units before each bend.
std::uint32_t route_speed(double s)
{
    constexpr double fast = 170.0, bend_speed = 135.0, easing = 60.0;
    double const bend = std::numbers::pi * radius;
    double const lap = 2 * straight + 2 * bend;
    double const t = std::fmod(s + straight / 2, lap);
    double const into_straight = std::fmod(t, straight + bend); // 0..straight on a straight
    if (into_straight >= straight) {
        return static_cast<std::uint32_t>(bend_speed);
    }
    double const to_bend = straight - into_straight;
    double const speed = to_bend >= easing ? fast : bend_speed + (fast - bend_speed) * to_bend / easing;
    return static_cast<std::uint32_t>(std::lround(speed));
}

RoutePointSpec route_record(double s, double left, double right)
{
    double x, z, ox, oz;
    centre_line(s, x, z, ox, oz);
    RoutePointSpec record;
    record.a = on_ground(x - left * ox, z - left * oz);
    record.b = on_ground(x, z);
    record.c = on_ground(x + right / 2 * ox, z + right / 2 * oz);
    record.d = on_ground(x + right * ox, z + right * oz);
    std::uint32_t const speed = route_speed(s);
    // Start lanes a quarter and three quarters of the way across; the blocked speed 20 lower.
    record.driver = {64, speed, speed - 20, 192};
    return record;
}

Bytes points()
{
    PointsSpec spec;
    double const step = lap_length() / route_records;
    for (int i = 0; i < route_records; ++i)
        spec.route.push_back(route_record(i * step, 8.0, 8.0));
    // Barriers along both edges, one per stretch between route records.
    for (double const side : {-12.0, 12.0}) {
        for (int i = 0; i < route_records; ++i) {
            double x0, z0, x1, z1, ox, oz;
            centre_line(i * step, x0, z0, ox, oz);
            Point3 const start = on_ground(x0 + side * ox, z0 + side * oz);
            centre_line((i + 1) * step, x1, z1, ox, oz);
            spec.barriers.push_back({start, on_ground(x1 + side * ox, z1 + side * oz), 0});
        }
    }
    return write_points(spec);
}

Bytes pits()
{
    // A short lane inside the start straight.
    PitsSpec spec;
    for (int i = 0; i < 4; ++i) {
        RoutePointSpec record;
        double const z = -60.0 + 40.0 * i;
        record.a = on_ground(radius - 26, z);
        record.b = on_ground(radius - 22, z);
        record.c = on_ground(radius - 20, z);
        record.d = on_ground(radius - 18, z);
        spec.segments.push_back(record);
    }
    return write_pits(spec);
}

Bytes start_grid()
{
    std::vector<SgridSlotSpec> slots =
        sample_sgrid_slots(3072); // facing +z, the way the route leaves the line
    for (SgridSlotSpec& slot : slots) {
        slot.x1 += fixed(radius);
        slot.x2 += fixed(radius);
    }
    return write_sgrid(slots);
}

// Leaves of 16 units below 4 x 4 root cells.
Bytes height_surface()
{
    return write_hpc(hpc_uniform_surface(4, 4, 2, fixed(-512), fixed(-512), ground));
}

Bytes grass_bmp()
{
    std::vector<std::uint8_t> palette(1024);
    for (std::size_t i = 0; i < 256; ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(i / 8);          // blue
        palette[4 * i + 1] = static_cast<std::uint8_t>(64 + i / 2); // green
        palette[4 * i + 2] = static_cast<std::uint8_t>(i / 4);      // red
    }
    std::vector<std::uint8_t> pixels(32 * 32);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 37 + (i / 32) * 11) % 256);
    return make_bmp8(32, 32, palette, 256, pixels);
}

// One 64-unit ground square in the sector's own coordinates, 4 x 4 quads following the ground.
Kr3dMeshSpec sector_mesh(int column, int row, double centre_x, double centre_z)
{
    Kr3dMeshSpec mesh;
    mesh.name = "G" + std::to_string(column) + "_" + std::to_string(row);
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            double const lx = -32.0 + 16.0 * i, lz = -32.0 + 16.0 * j;
            mesh.vertices.push_back({fixed(lx), fixed(ground_units(centre_x + lx, centre_z + lz)), fixed(lz),
                                     fixed(i / 4.0), fixed(-j / 4.0), 0, one, 0});
        }
    auto at = [](int i, int j) { return static_cast<std::uint16_t>(j * 5 + i); };
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            mesh.faces.push_back({{at(i, j), at(i, j + 1), at(i + 1, j)}, 0, {0x60, 0xA0, 0x40, 0xFF}});
            mesh.faces.push_back(
                {{at(i + 1, j + 1), at(i + 1, j), at(i, j + 1)}, 0, {0x60, 0xA0, 0x40, 0xFF}});
        }
    return mesh;
}

Bytes terrain()
{
    Kr3dSpec spec;
    spec.nodes.push_back({}); // the root; sectors are nodes 1..
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column) {
            // Row by row from the highest z, each from the lowest x: the order the sector lookups expect.
            double const cx = -480.0 + 64.0 * column, cz = 480.0 - 64.0 * row;
            spec.nodes.push_back({.parent = 0,
                                  .matrix = kr3d_matrix(fixed(cx), 0, fixed(cz)),
                                  .variants = {static_cast<std::uint16_t>(spec.meshes.size())}});
            spec.meshes.push_back(sector_mesh(column, row, cx, cz));
        }
    spec.textures = {{"GRASS", grass_bmp()}};
    return write_kr3d(spec);
}

// A static model: one marked root per placement, each showing `mesh`.
Bytes scenery(Kr3dMeshSpec mesh, std::vector<std::pair<double, double>> const& places)
{
    Kr3dSpec spec;
    spec.meshes = {std::move(mesh)};
    for (auto const& [x, z] : places)
        spec.nodes.push_back({.matrix = kr3d_matrix(fixed(x), fixed(ground_units(x, z)), fixed(z)),
                              .id_flags = 0x20000000u,
                              .variants = {0}});
    return write_kr3d(spec);
}

Kr3dMeshSpec upright_quad(std::string name, double width, double height)
{
    Kr3dMeshSpec mesh;
    mesh.name = std::move(name);
    double const w = width / 2;
    mesh.vertices = {{fixed(-w), 0, 0, 0, -one, one, 0, 0},
                     {fixed(-w), fixed(height), 0, 0, 0, one, 0, 0},
                     {fixed(w), 0, 0, one, -one, one, 0, 0},
                     {fixed(w), fixed(height), 0, one, 0, one, 0, 0}};
    mesh.faces = {{{0, 1, 2}, -1, {0x30, 0x70, 0x20, 0xFF}}, {{3, 2, 1}, -1, {0x30, 0x70, 0x20, 0xFF}}};
    return mesh;
}

Bytes trees()
{
    std::vector<std::pair<double, double>> places;
    for (int i = 0; i < 8; ++i)
        places.emplace_back(-120.0 + 35.0 * i, (i % 2 == 0 ? -60.0 : 60.0));
    return scenery(upright_quad("TREE", 6.0, 9.0), places);
}

Bytes fence()
{
    std::vector<std::pair<double, double>> places;
    for (int i = 0; i < 10; ++i)
        places.emplace_back(radius + 16.0, -180.0 + 40.0 * i);
    return scenery(upright_quad("FENCE", 40.0, 1.5), places);
}

// Three detail variants of the pit building, plainer as the detail drops.
Bytes objects(int level)
{
    Kr3dMeshSpec building = upright_quad("PITBOX" + std::to_string(level), 30.0 - 5.0 * level, 6.0);
    return scenery(building, {{radius + 30.0, -20.0}, {radius + 30.0, 20.0}});
}

Kr3dNodeSpec placed_prop(std::int16_t parent, std::uint32_t id, std::vector<std::uint16_t> variants, double x,
                         double z, double above = 0.0)
{
    Kr3dNodeSpec node = prop_node(parent, id, std::move(variants));
    node.matrix = parent == -1 ? kr3d_matrix(fixed(x), fixed(ground_units(x, z) + above), fixed(z))
                               : kr3d_matrix(fixed(x), fixed(above), fixed(z));
    return node;
}

// Cones in pairs at the braking point of the first bend, and a static grass patch (not a prop).
Bytes cones()
{
    Kr3dSpec spec;
    spec.meshes = {upright_quad("CONE", 0.6, 0.8), upright_quad("PATCH", 4.0, 0.1)};
    for (int i = 0; i < 6; ++i)
        spec.nodes.push_back(
            placed_prop(-1, 10, {0}, radius + (i % 2 == 0 ? -9.0 : 9.0), 120.0 + 8.0 * (i / 2)));
    spec.nodes.push_back(placed_prop(-1, 0x20000000u, {1}, radius - 40.0, 0.0));
    return write_kr3d(spec);
}

// Distance posts along the start straight.
Bytes posts()
{
    Kr3dSpec spec;
    spec.meshes = {upright_quad("POST", 0.3, 1.2)};
    for (int i = 0; i < 4; ++i)
        spec.nodes.push_back(placed_prop(-1, 20, {0}, radius + 10.0, 150.0 - 25.0 * i));
    return write_kr3d(spec);
}

// Advertising boards on two legs each.
Bytes signs()
{
    Kr3dSpec spec;
    spec.meshes = {upright_quad("BOARD", 6.0, 2.0), upright_quad("LEG", 0.2, 1.0)};
    for (int i = 0; i < 3; ++i) {
        auto const root = static_cast<std::int16_t>(spec.nodes.size());
        spec.nodes.push_back(placed_prop(-1, 30, {0}, -radius - 14.0, -100.0 + 60.0 * i, 1.0));
        spec.nodes.push_back(placed_prop(root, 31, {1}, -2.5, 0.0, -1.0));
        spec.nodes.push_back(placed_prop(root, 31, {1}, 2.5, 0.0, -1.0));
    }
    return write_kr3d(spec);
}

// Flag poles by the start line, each with a cloth of three wave meshes (id 1).
Bytes flags()
{
    Kr3dSpec spec;
    spec.meshes = {upright_quad("POLE", 0.1, 5.0), upright_quad("WAVE0", 1.5, 1.0),
                   upright_quad("WAVE1", 1.4, 1.0), upright_quad("WAVE2", 1.3, 1.0)};
    for (int i = 0; i < 2; ++i) {
        auto const root = static_cast<std::int16_t>(spec.nodes.size());
        spec.nodes.push_back(placed_prop(-1, 40, {0}, radius + 14.0, -4.0 + 8.0 * i));
        spec.nodes.push_back(placed_prop(root, 1, {1, 2, 3}, 0.75, 0.0, 4.0));
    }
    return write_kr3d(spec);
}

Bytes finish_cameras()
{
    return write_finish_cameras({kr3d_matrix(fixed(radius + 30), fixed(6), fixed(10)),
                                 kr3d_matrix(fixed(radius - 30), fixed(8), fixed(-40))});
}

} // namespace

VARN_SAMPLE_DATA(track)
{
    Bytes const route = points();
    Bytes const keep =
        write_bfp({{"HPC", height_surface()}, {"POINTS", route}, {"PITS", pits()}, {"SGRID", start_grid()}});
    Bytes const free = write_bfp({{"POINTS", route},
                                  {"TERRAIN", terrain()},
                                  {"TREES", trees()},
                                  {"FENCE", fence()},
                                  {"CAMERAS", finish_cameras()},
                                  {"OBJECTS", objects(0)},
                                  {"OBJECTSMED", objects(1)},
                                  {"OBJECTSLOW", objects(2)},
                                  {"CONES", cones()},
                                  {"POSTS", posts()},
                                  {"SIGNS", signs()},
                                  {"FLAGS", flags()}});
    // Every track the menus offer is laid out on the same ground.
    for (char const* prefix : {"data/donl", "data/silv", "data/thru", "data/bran", "data/oult", "data/dons",
                               "data/crof", "data/knoc", "data/snet", "data/land"}) {
        write_bytes(root / (std::string(prefix) + "keep.bfp"), keep);
        write_bytes(root / (std::string(prefix) + "free.bfp"), free);
    }
}
