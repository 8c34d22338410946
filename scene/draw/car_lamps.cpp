/*
 * Builds the lit lamp triangles of a car from fixed-point tables, and cuts matching pieces out of
 * the car model's own faces. A table holds one side of the car; the other side is the same points
 * with z negated. build_car_lamps picks points and a triangle rule by car, detail and end, then
 * emits the sides that are not broken. build_car_lamp_models calls it with the lamps lit and uses
 * the resulting triangles as cutters, seen along x, on the faces of the lamp nodes. The cut pieces
 * keep interpolated normals and texture coordinates and are lifted slightly off the surface.
 */
#include "scene/draw/car_lamps.hpp"

#include "data/fixed_point_float.hpp"
#include "simulation/car_roster.hpp"
#include "track/model_node_kind.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace varn::scene {
namespace {

using Point = std::array<std::int32_t, 3>; // 16.16
using Points = std::span<Point const>;
using Rule = std::span<std::array<std::uint8_t, 3> const>;

// Rows are indexed by car and hold x, y, z in 16.16, so -37879 is about -0.578. Shorter rows are
// padded with zero points, which is why a rule may only index the points its row really lists.
// Rows 0 to 7 lie at negative z, row 9 at positive z.
constexpr Point rear_high[10][6] = {
    {{-148045, 9109, -37879},
     {-148503, 5111, -37552},
     {-146931, 9175, -46137},
     {-147389, 5111, -46333},
     {-140377, 9175, -50069},
     {-140639, 5111, -50987}},
    {{-129432, 10223, -49545},
     {-129629, 13238, -49086},
     {-132578, 10616, -47906},
     {-131923, 13631, -47710},
     {-135986, 10616, -39976},
     {-134544, 13631, -41680}},
    {{-137231, 12124, -34471},
     {-137755, 7864, -33554},
     {-132709, 12255, -43712},
     {-133102, 7798, -43450},
     {-132250, 12255, -43974},
     {-129891, 7798, -45219}},
    {{-140836, 16777, -40697}, {-140901, 13303, -38993}, {-137887, 17039, -51970}, {-137887, 13697, -52101}},
    {{-140115, 20381, -40763},
     {-141229, 13434, -38141},
     {-140639, 13303, -42336},
     {-133889, 14876, -47513},
     {-137297, 11141, -45613}},
    {{-141294, 7077, -38600},
     {-141753, 655, -36831},
     {-140770, 7208, -47382},
     {-141163, 655, -48037},
     {-133037, 7012, -49676},
     {-135920, 655, -49610}},
    {{-141426, 6946, -44040}, {-142605, 2686, -42467}, {-140442, 7340, -50331}, {-141753, 2686, -49283}},
    {{-139198, 9502, -40042}, {-139787, 3801, -39649}, {-132972, 9568, -45416}, {-134282, 3997, -45809}},
    {},
    {{-182386, 27721, 66715},
     {-173210, 22872, 65011},
     {-171900, 27852, 71237},
     {-173014, 32571, 64487},
     {-173079, 27721, 62193}},
};

// Detail 0..1 where it differs from rear_high (cars 0, 2, 3, 5, 6, 7).
constexpr Point rear_low[10][4] = {
    {{-147062, 9436, -37879}, {-147520, 5438, -37552}, {-145948, 9502, -46137}, {-146406, 5438, -46333}},
    {},
    {{-135921, 14745, -33161}, {-135921, 10485, -32244}, {-135921, 14876, -39125}, {-135921, 10419, -40174}},
    {{-138215, 16777, -39059}, {-138280, 13303, -37355}, {-138280, 17039, -50332}, {-138215, 13697, -50463}},
    {},
    {{-141621, 7404, -38273}, {-142080, 982, -36504}, {-141097, 7535, -47055}, {-141490, 982, -47710}},
    {{-141426, 7929, -45678}, {-142605, 3669, -44105}, {-140442, 8323, -51969}, {-141753, 3669, -50921}},
    {{-138871, 10485, -33489}, {-139460, 4784, -33096}, {-139460, 10551, -38863}, {-139460, 4980, -39256}},
    {},
    {},
};

// Rows 2 and 7 list five points and need front_three; the other filled rows list four and use
// one_quad.
constexpr Point front_points[10][5] = {
    {{142409, -1441, 24641}, {145555, -7471, 21430}, {134282, -1179, 43515}, {137625, -7405, 43581}},
    {{139001, -720, 26017}, {140377, -6225, 24248}, {132447, -262, 42991}, {134676, -5832, 42467}},
    {{141753, -589, 28049},
     {143457, -5111, 25952},
     {140312, -4784, 35061},
     {132382, 458, 44105},
     {134676, -4390, 45088}},
    {{134741, 1966, 33030}, {137100, -6291, 30736}, {127336, 2949, 49872}, {130809, -5701, 50003}},
    {{141032, 1114, 27656}, {142802, -4194, 28573}, {131071, 4849, 44171}, {135659, -4063, 44695}},
    {{136707, -2162, 25362}, {138673, -6356, 22675}, {130350, -1376, 42926}, {132775, -6488, 43188}},
    {{144178, 2031, 28114}, {147127, -1900, 25296}, {135003, -393, 46202}, {141884, -2424, 44826}},
    {{141032, 1245, 28311},
     {140967, -4259, 26935},
     {136576, -4325, 41091},
     {130743, 2359, 43188},
     {133824, -4390, 44761}},
    {},
    {{188742, 16252, 43974}, {187235, 6291, 43974}, {188415, 16777, 68616}, {187432, 6619, 69206}},
};

// Each triple indexes a lamp's points. The two triangles share edge 1-2 and fill the quad 0, 1, 3,
// 2, so points are stored as pairs along the lamp.
constexpr std::array<std::uint8_t, 3> one_quad[] = {{0, 2, 1}, {3, 1, 2}};
// Six points form two quads that meet at the pair 2-3, one over points 0 to 3 and one over 2 to 5.
constexpr std::array<std::uint8_t, 3> two_quads[] = {{2, 4, 3}, {5, 3, 4}, {0, 2, 1}, {3, 1, 2}};
// A fan in which the three triangles share point 2.
constexpr std::array<std::uint8_t, 3> rear_car4[] = {{0, 2, 1}, {3, 2, 0}, {4, 2, 3}};
// A closed fan: point 0 is the centre and 1 to 4 the ring around it.
constexpr std::array<std::uint8_t, 3> rear_car9[] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
constexpr std::array<std::uint8_t, 3> front_three[] = {{0, 2, 1}, {3, 2, 0}, {4, 2, 3}};

// Both members are views into the constant tables above, so a Lamp owns nothing and is cheap to
// return by value.
struct Lamp {
    Points points;
    Rule rule;
};

// Points and rule must be chosen together. Cars 0, 2 and 5 drop from six points to four at detail
// 0 and 1, and two_quads would then index past the row. Cars 3, 6 and 7 have four points either
// way and keep one rule, while 1, 4 and 9 have no low row and ignore the detail.
Lamp rear_lamp(unsigned car, unsigned detail)
{
    bool const low = detail <= 1;
    switch (car) {
    case 1:
        return {rear_high[1], two_quads};
    case 4:
        return {rear_high[4], rear_car4};
    case 9:
        return {rear_high[9], rear_car9};
    case 3:
    case 6:
    case 7:
        return {low ? Points(rear_low[car]) : Points(rear_high[car]), one_quad};
    default: // 0, 2, 5
        return low ? Lamp{rear_low[car], one_quad} : Lamp{rear_high[car], two_quads};
    }
}

Lamp front_lamp(unsigned car)
{
    if (car == 2 || car == 7) {
        return {front_points[car], front_three};
    }
    return {front_points[car], one_quad};
}

std::array<float, 3> to_float(Point const& p, bool mirrored)
{
    return {q16_to_float(p[0]), q16_to_float(p[1]), q16_to_float(mirrored ? -p[2] : p[2])};
}

// Appends at out.count, so a second call adds the other side after the first. Negating z reverses
// a triangle's winding; swapping its last two corners restores it, so the triple 0, 2, 1 is
// emitted as 0, 1, 2 on the mirrored side.
void emit(CarLamps& out, Lamp const& lamp, bool mirrored, std::uint32_t colour)
{
    for (std::array<std::uint8_t, 3> const& triangle : lamp.rule) {
        CarLampTriangle& t = out.triangles.at(out.count);
        t.points[0] = to_float(lamp.points[triangle[0]], mirrored);
        t.points[1] = to_float(lamp.points[triangle[mirrored ? 2 : 1]], mirrored);
        t.points[2] = to_float(lamp.points[triangle[mirrored ? 1 : 2]], mirrored);
        t.colour = colour;
        ++out.count;
    }
}

// ---- Lamp pieces of a car model ----

using V = CarLampModelTriangle::Vertex;
using Polygon = std::vector<V>;

// Interpolates normal and texture coordinates along with the position, so a corner made by a cut
// still matches the face it lies on. The normal is not brought back to unit length; pushed_out
// allows for that.
V lerp(V const& a, V const& b, double t)
{
    auto const mix = [t](float p, float q) {
        return static_cast<float>(p + (static_cast<double>(q) - p) * t);
    };
    return {mix(a.x, b.x),   mix(a.y, b.y),   mix(a.z, b.z), mix(a.nx, b.nx),
            mix(a.ny, b.ny), mix(a.nz, b.nz), mix(a.u, b.u), mix(a.v, b.v)};
}

// Keeps the part of `polygon` where side(vertex) >= 0, in order.
template <class Side> Polygon clip(Polygon const& polygon, Side&& side)
{
    Polygon out;
    if (polygon.empty()) {
        return out;
    }
    // Starting from the last vertex makes the closing edge the first one tested.
    V previous = polygon.back();
    double previous_side = side(previous);
    for (V const& current : polygon) {
        double const current_side = side(current);
        bool const previous_in = previous_side >= 0.0;
        bool const current_in = current_side >= 0.0;
        if (previous_in != current_in) {
            // The edge crosses the border here, so one side is negative and the other is not, and
            // the divisor cannot be zero. Sides 3 and -1 give t = 0.75, three quarters of the way
            // to the current vertex.
            out.push_back(lerp(previous, current, previous_side / (previous_side - current_side)));
        }
        if (current_in) {
            out.push_back(current);
        }
        previous = current;
        previous_side = current_side;
    }
    return out;
}

// Twice the signed area of a triangle projected along x; the sign tells its winding. The (y, z)
// points (0, 0), (1, 0), (0, 1) give 1.
double yz_area(double y0, double z0, double y1, double z1, double y2, double z2)
{
    return (z2 - z0) * (y1 - y0) - (y2 - y0) * (z1 - z0);
}

// Moves the vertex 0.00025 along its normal so that a piece does not coincide with the face it was
// cut from. Dividing by the length makes the distance independent of the normal's scale; a zero
// normal leaves the vertex in place.
V pushed_out(V v)
{
    double const length = std::sqrt(double{v.nx} * v.nx + double{v.ny} * v.ny + double{v.nz} * v.nz);
    if (length > 0.0) {
        double const step = 0.00025 / length;
        v.x = static_cast<float>(v.x + v.nx * step);
        v.y = static_cast<float>(v.y + v.ny * step);
        v.z = static_cast<float>(v.z + v.nz * step);
    }
    return v;
}

// Takes the normal from the corner order, not from the stored vertex normals. The face passes when
// that normal is within about 78 degrees of +x for the front or -x for the rear; a face without
// area fails.
bool faces_direction(std::array<V, 3> const& e, bool front)
{
    double const ax = e[1].x - e[0].x, ay = e[1].y - e[0].y, az = e[1].z - e[0].z;
    double const bx = e[2].x - e[0].x, by = e[2].y - e[0].y, bz = e[2].z - e[0].z;
    double const nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    double const length = std::sqrt(nx * nx + ny * ny + nz * nz);
    return length != 0.0 && (front ? nx : -nx) >= 0.2 * length;
}

V model_vertex(ModelContainer::Vertex const& source)
{
    return {source.x, source.y, source.z, source.nx, source.ny, source.nz, source.u, source.v};
}

} // namespace

CarLamps& build_car_lamps(CarLamps& out, unsigned car, unsigned detail, CarLampState const& state, bool front)
{
    // Car 10 has no rows of its own and shares those of car 2.
    if (car == 10) {
        car = 2;
    }
    if (car > 9 || detail > 4) {
        throw std::runtime_error("Car lamps require an original car and graphics detail");
    }
    // Reset before the early returns, so that unlit lamps leave an empty set instead of the
    // previous call's triangles. The throw above comes first and leaves out untouched.
    out.count = 0;
    if (car == simulation::first_bonus_car) {
        return out;
    }
    std::uint32_t colour = 0;
    if (front) {
        if (state.headlights == 0) {
            return out;
        }
        colour = 0xFFFFFFE6u;
    } else if (state.brake_lights != 0) {
        colour = 0xFFFF0000u;
    } else if (state.wet != 0) {
        colour = 0xFFC80000u;
    } else {
        return out;
    }
    Lamp const lamp = front ? front_lamp(car) : rear_lamp(car, detail);
    // The table side reads broken[0] at the front and broken[3] at the rear, the mirrored side 1
    // and 2.
    bool const table_broken = state.broken[front ? 0 : 3] != 0;
    bool const mirrored_broken = state.broken[front ? 1 : 2] != 0;
    if (!table_broken) {
        emit(out, lamp, false, colour);
    }
    if (!mirrored_broken) {
        emit(out, lamp, true, colour);
    }
    return out;
}

std::vector<CarLampModelTriangle> build_car_lamp_models(ModelContainer const& car_model, unsigned car)
{
    CarLampState lit;
    lit.headlights = 1;
    lit.brake_lights = 1;
    // Detail 3 selects the rear_high points, so the cutters have the finer outline where a car has
    // two.
    CarLamps sets[2]; // 0 rear, 1 front
    build_car_lamps(sets[0], car, 3, lit, false);
    build_car_lamps(sets[1], car, 3, lit, true);

    std::vector<CarLampModelTriangle> pieces;
    for (std::size_t n = 0; n < car_model.nodes.size(); ++n) {
        ModelContainer::Node const& node = car_model.nodes[n];
        std::uint32_t const kind = node_kind(node);
        // This node carries front and rear lamps in one mesh, so it is cut with both sets and
        // needs the extra direction and x tests below.
        bool const slab = car == simulation::second_bonus_car && kind == car_node::lamp_slab;
        std::vector<int> node_sets; // front first
        if (kind == car_node::front_lamp_positive || kind == car_node::front_lamp_negative || slab) {
            node_sets.push_back(1);
        }
        if (kind == car_node::rear_lamp_positive || kind == car_node::rear_lamp_negative || slab) {
            node_sets.push_back(0);
        }
        // 0xFFFF marks a variant without a mesh and must not reach the lookup below. Pieces come
        // from variant 0 alone.
        if (node_sets.empty() || node.variants.empty() || node.variants[0] == 0xFFFF) {
            continue;
        }
        ModelContainer::Mesh const& mesh = car_model.meshes.at(node.variants[0]);
        for (int set : node_sets) {
            bool const front = set == 1;
            for (ModelContainer::Face const& face : mesh.faces) {
                if (face.texture < 0) {
                    continue;
                }
                std::array<V, 3> const corners = {model_vertex(mesh.vertices.at(face.vertex[0])),
                                                  model_vertex(mesh.vertices.at(face.vertex[1])),
                                                  model_vertex(mesh.vertices.at(face.vertex[2]))};
                // The cut ignores x, so without this test faces at the opposite end of the slab
                // could be taken for this end's lamps.
                if (slab && !faces_direction(corners, front)) {
                    continue;
                }
                for (std::uint64_t t = 0; t < sets[set].count; ++t) {
                    auto const& p = sets[set].triangles[t].points;
                    double const area = yz_area(p[0][1], p[0][2], p[1][1], p[1][2], p[2][1], p[2][2]);
                    // A lamp triangle seen edge-on has no inside to cut with.
                    if (std::abs(area) < 1e-12) {
                        continue;
                    }
                    // Flips the edge tests for triangles wound the other way, so that inside is at
                    // or above zero in both cases.
                    double const s = area > 0.0 ? 1.0 : -1.0;
                    Polygon polygon(corners.begin(), corners.end());
                    if (slab) {
                        // The three edge cuts leave a column unbounded along x; these two limits
                        // keep just the stretch within 0.025 of the lamp triangle's own x range.
                        double const low = std::min({p[0][0], p[1][0], p[2][0]}) - 0.025;
                        double const high = std::max({p[0][0], p[1][0], p[2][0]}) + 0.025;
                        polygon = clip(polygon, [low](V const& v) { return v.x - low; });
                        polygon = clip(polygon, [high](V const& v) { return high - v.x; });
                    }
                    for (int i = 0; i < 3; ++i) {
                        auto const& a = p[i];
                        auto const& b = p[(i + 1) % 3];
                        // The side value is yz_area of a, b and v, so each pass keeps what lies
                        // inward of one edge.
                        polygon = clip(polygon, [&](V const& v) {
                            return ((v.z - double{a[2]}) * (double{b[1]} - a[1]) -
                                    (v.y - double{a[1]}) * (double{b[2]} - a[2])) *
                                   s;
                        });
                    }
                    if (polygon.size() < 3) {
                        continue;
                    }
                    double const z_sum = double{p[0][2]} + p[1][2] + p[2][2];
                    std::uint8_t lamp = 0;
                    // The numbers agree with the broken indices in build_car_lamps. Front tables
                    // lie at positive z and give 0; a rear table at negative z gives 3. The
                    // swapped rear test fits a table at positive z.
                    if (front) {
                        lamp = z_sum >= 0.0 ? 0 : 1;
                    } else if (car == simulation::second_bonus_car) {
                        lamp = z_sum < 0.0 ? 2 : 3;
                    } else {
                        lamp = z_sum < 0.0 ? 3 : 2;
                    }
                    // A triangle cut by straight borders stays convex, so a fan from vertex 0
                    // covers it: five corners give three triangles. Slivers are dropped, since
                    // cuts through a corner can leave nearly coincident vertices.
                    for (std::size_t j = 2; j < polygon.size(); ++j) {
                        V const& a = polygon[0];
                        V const& b = polygon[j - 1];
                        V const& c = polygon[j];
                        if (std::abs(yz_area(a.y, a.z, b.y, b.z, c.y, c.z)) < 1e-12) {
                            continue;
                        }
                        CarLampModelTriangle piece;
                        piece.vertices = {pushed_out(a), pushed_out(b), pushed_out(c)};
                        piece.node = n;
                        piece.node_value = node.id_flags;
                        piece.texture = face.texture;
                        piece.lamp = lamp;
                        piece.lamp_set = static_cast<std::uint8_t>(set);
                        pieces.push_back(piece);
                    }
                }
            }
        }
    }
    return pieces;
}

} // namespace varn::scene
