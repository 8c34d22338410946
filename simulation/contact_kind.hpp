#pragma once

#include <cstdint>

namespace varn::simulation {

// The kind of a contact's sound: the car, barrier, ground and prop passes write it, the race sounds
// choose a sample by it. The numbers are the contact records' own.
enum class ContactKind : std::uint32_t {
    none = 0,
    // Collisions: a body struck a car, a barrier, the ground or a cone.
    impact = 1,          // a plain knock, louder the harder
    side_part_hit = 2,   // a side part (9 or 10) was hit
    corner_part_hit = 3, // a corner part (13..16) was hit
    end_part_hit = 4,    // a front or rear end part (7 or 8) was hit
    landing = 5,         // the body came down on the ground
    cone_struck = 6,
    // Two cars scraping along each other.
    scrape_start = 10,
    scrape_continue = 11,
    scrape_end = 12,
    // Prop contacts, and the exhaust's bang heard as one.
    exhaust_bang = 17,
    post_struck = 18, // a post or a sign
    post_springs_back = 19,
    post_struck_hard = 20,
    sign_broken = 21,
};

inline constexpr std::uint32_t contact_kind_number(ContactKind kind) noexcept
{
    return static_cast<std::uint32_t>(kind);
}

// A collision that hit a side, corner or end part, as the damage model grades one.
inline constexpr bool is_part_hit(ContactKind kind) noexcept
{
    return kind == ContactKind::side_part_hit || kind == ContactKind::corner_part_hit ||
           kind == ContactKind::end_part_hit;
}

// A collision: a body struck a car, a barrier, the ground or a cone.
inline constexpr bool is_collision(ContactKind kind) noexcept
{
    switch (kind) {
    case ContactKind::impact:
    case ContactKind::side_part_hit:
    case ContactKind::corner_part_hit:
    case ContactKind::end_part_hit:
    case ContactKind::landing:
    case ContactKind::cone_struck:
        return true;
    default:
        return false;
    }
}

// A prop contact, the exhaust bang among them.
inline constexpr bool is_prop_contact(ContactKind kind) noexcept
{
    switch (kind) {
    case ContactKind::exhaust_bang:
    case ContactKind::post_struck:
    case ContactKind::post_springs_back:
    case ContactKind::post_struck_hard:
    case ContactKind::sign_broken:
        return true;
    default:
        return false;
    }
}

// A scrape of two cars: its start, continuation or end.
inline constexpr bool is_scrape(ContactKind kind) noexcept
{
    return kind == ContactKind::scrape_start || kind == ContactKind::scrape_continue ||
           kind == ContactKind::scrape_end;
}

} // namespace varn::simulation
