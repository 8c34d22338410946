/*
 * Keeps one constant row per track and hands out references by position, so reordering rows
 * changes which track gets which data.
 */
#include "track/track_table.hpp"

#include <stdexcept>

namespace varn::scene {
namespace {

// Light vectors are about 65536 (1.0) long, except row 7, at about 2.19.
constexpr std::array<TrackTableEntry, 10> track_table{{
    {"data/donl", 3, {24300, 48600, 36450}, 3},
    {"data/silv", 6, {28800, 57600, -11520}, 4},
    {"data/thru", 8, {33675, 44900, 33675}, 5},
    {"data/bran", 1, {-31440, 52400, -23580}, 6},
    {"data/oult", 5, {-27750, 37000, -46250}, 3},
    {"data/dons", 9, {24300, 48600, 36450}, 4},
    {"data/crof", 2, {43100, 43100, 23705}, 5},
    {"data/knoc", 4, {-87325, 99800, 54890}, 6},
    {"data/snet", 7, {-30675, 40900, 40900}, 3},
    {"data/land", 10, {37834, 37834, 37834}, 4},
}};

} // namespace

TrackTableEntry const& track_table_entry(std::uint32_t track)
{
    // The index is unsigned, so a converted -1 is rejected here too.
    if (track >= track_table.size()) {
        throw std::runtime_error("Track scene content is not implemented");
    }
    return track_table[track];
}

} // namespace varn::scene
