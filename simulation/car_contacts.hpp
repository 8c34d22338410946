#pragma once

#include "data/fixed_point.hpp"
#include "simulation/contact_kind.hpp"
#include "track/effect_inputs.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace varn::simulation {

class Motion;
class DamageContext;
class PropContacts;

// One body slot of the car-to-car contact pass.
struct CarContactBody {
    Motion* body = nullptr;        // never null
    std::uint32_t car = 0;         // 0..9, for the collision box
    std::uint8_t active = 0;       // 0 leaves the slot out
    std::uint8_t full_physics = 0; // only such bodies take damage
    std::uint8_t local = 0;        // a local player's car
    std::uint8_t effects = 0;      // fragments and sparks are wanted for this car
};

// Where a slot's car is on the track, for the candidate groups.
struct ContactSectorEntry {
    std::int16_t sector = -1;
    std::array<std::int16_t, 3> neighbour_sectors{-1, -1, -1}; // -1 ends the list
    std::uint8_t active = 0;
};

// The slots that share a sector, in ascending order within each group.
struct ContactSectorGroups {
    struct Group {
        std::int16_t sector = -1;
        std::array<std::uint8_t, 16> actors{};
        std::uint8_t count = 0;
    };
    std::array<Group, 64> groups_{};
    std::uint8_t group_count = 0;

    std::span<Group const> groups() const noexcept { return {groups_.data(), group_count}; }
};

// Sound of the contact pass. Events: 0 impact, 1 scrape starts, 2 scrape continues, 3 scrape ends,
// 4 pair reset (a new contact).
struct CarContactSoundEvent {
    std::int32_t event = 0;
    std::int32_t actor_a = 0;
    std::int32_t actor_b = 0;
    Q16Vector position{};
    ContactKind kind = ContactKind::none; // a collision, or the scrape's start, continuation or end
    std::uint32_t strength = 0;           // 16.16, 0..1.0
    std::uint8_t own_car = 0;

    bool operator==(CarContactSoundEvent const&) const = default;
};

struct CarContactOutputs {
    std::vector<CarContactSoundEvent> sounds;
    std::vector<scene::CarImpact> fragments; // fragment requests
    std::vector<scene::SparkSource> sparks;  // spark requests
};

// One pair of slots that touched in a pass.
struct CarContactImpact {
    std::int32_t actor_a = 0;
    std::int32_t actor_b = 0;
    Q16Vector midpoint{};        // halfway between the two bodies
    std::uint32_t intensity = 0; // 16.16, about twice the relative speed, full from 0.5 a step

    bool operator==(CarContactImpact const&) const = default;
};

// The caller's options for one pass.
struct CarContactHooks {
    std::uint32_t queued_fragments = 0; // requests already queued this step
    std::uint32_t queued_sparks = 0;
    std::function<bool(unsigned actor_a, unsigned actor_b)> scrape_gate; // a scrape sound plays for the pair
    bool enabled = true;
};

// What the pass keeps between steps: which pairs touched at the end of the last pass.
class CarContactState {
  public:
    CarContactOutputs const& outputs() const noexcept { return outputs_; }
    std::uint8_t const* pairs() const noexcept { return &pairs_[0][0]; }
    bool in_contact(std::size_t a, std::size_t b) const { return pairs_.at(a).at(b) != 0; }

    // Every pair apart, the lists empty and released.
    void reset();
    // Takes 256 recorded entries (a * 16 + b) of which the first value marks a contact; the lists
    // are emptied.
    void restore_pairs(std::span<std::array<std::int32_t, 2> const, 256> recorded);

  private:
    friend std::vector<CarContactImpact> run_car_contact_pass(CarContactState&, CarContactBody const*,
                                                              std::size_t, ContactSectorGroups const&,
                                                              CarContactHooks const&);
    std::array<std::array<std::uint8_t, 16>, 16> pairs_{};
    CarContactOutputs outputs_;
};

// The groups of slots to test together: each active slot joins its sector's group and those of its
// neighbour sectors. Throws std::runtime_error "Source contact sector groups require up to16 actor
// slots" above 16 slots, "Source contact sector actor list exceeds16 entries" for a 17th member, and
// std::out_of_range for a 65th group.
ContactSectorGroups build_contact_sector_groups(ContactSectorEntry const* entries, std::size_t count);

// Finds the touching pairs of the step's moved bodies, pushes them apart, exchanges their velocities
// along the contact normal through the bodies' pending contact slots, spins and damages them, and
// reports one impact per touching pair; sounds, fragment and spark requests go to the state's
// outputs. Throws std::runtime_error "Car contact pass requires up to16 original car bodies" (more
// than 16, a null body or a car above 9; nothing changed) and "Car contact candidate group contains
// an invalid actor" (when the pair is reached); damage failures pass through.
std::vector<CarContactImpact> run_car_contact_pass(CarContactState& state, CarContactBody const* bodies,
                                                   std::size_t count, ContactSectorGroups const& groups,
                                                   CarContactHooks const& hooks);

// The contact reset before a start or restart: the pairs, the detached parts and the props.
void reset_contacts(CarContactState& state, DamageContext& damage, PropContacts& props);

} // namespace varn::simulation
