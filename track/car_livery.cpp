/*
 * Finds a car model's race number and list textures by name and swaps them per node, so that one
 * model can show two liveries. find_livery_texture records the indices, and select reads them to
 * return either the partner texture or the one it was given. An index of -1 marks a missing
 * texture, and a pair is swapped only when both of its textures exist.
 */
#include "track/car_livery.hpp"

#include "track/model_node_kind.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace varn::scene {
namespace {

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The first match wins when several textures share a name.
std::int16_t find_texture(ModelContainer const& model, std::string_view name)
{
    // Indices beyond the 16-bit range cannot be named by a face; they count as missing.
    for (std::size_t i = 0; i < model.textures.size() && i <= 0x7FFF; ++i) {
        if (same_ignoring_case(model.textures[i].name, name)) {
            return static_cast<std::int16_t>(i);
        }
    }
    return -1;
}

} // namespace

std::int16_t CarMeshVariants::select(std::uint32_t node_value, std::int16_t texture, bool second,
                                     bool enabled) const
{
    if (!enabled) {
        return texture;
    }
    std::uint32_t const id = node_kind(node_value);
    // With first_number 4 and second_number 7, a first side panel showing 7 gets 4 while second is
    // false and keeps 7 while it is true. Panels already showing the wanted number fall through
    // unchanged.
    if (first_number >= 0 && second_number >= 0) {
        if (id == car_node::first_side_panel && !second && texture == second_number) {
            return first_number;
        }
        if ((id == car_node::second_side_panel || id == car_node::second_number_panel) && second &&
            texture == first_number) {
            return second_number;
        }
    }
    if (list_a >= 0 && list_b >= 0) {
        if (id == car_node::first_side_panel && !second && texture == list_b) {
            return list_a;
        }
        if ((id == car_node::second_side_panel || id == car_node::second_list_panel) && second &&
            texture == list_a) {
            return list_b;
        }
    }
    return texture;
}

CarMeshVariants find_livery_texture(ModelContainer const& model, unsigned render_id)
{
    if (render_id > 10) {
        throw std::runtime_error("Car livery requires an original render ID within 0..10");
    }
    auto const [first, second] = livery_race_numbers[render_id];
    CarMeshVariants variants;
    // Without race numbers the list textures are not looked up either, so select changes nothing.
    if (first == 0) {
        return variants;
    }
    variants.first_number = find_texture(model, "Num" + std::to_string(first));
    variants.second_number = find_texture(model, "Num" + std::to_string(second));
    variants.list_a = find_texture(model, "ListA");
    variants.list_b = find_texture(model, "ListB");
    return variants;
}

} // namespace varn::scene
