/*
 * Derives a payload's kind code, its phase and its car slot from the type the variant holds. Code
 * and phase rest on the alternative's position, the slot on whether the payload has an actor
 * member. The static assertions tie Kind to that position, so a reordering of either list stops
 * the build instead of changing what a code means.
 */
#include "network/message.hpp"

#include <cstddef>
#include <type_traits>
#include <variant>

namespace varn::network {

Kind payload_kind(Payload const& payload) noexcept
{
    // JoinRequest at index 0 gives 1, PlayerStatus at index 19 gives 20.
    return static_cast<Kind>(payload.index() + 1);
}

// A kind's code is its payload's place in the variant, one up; the race-phase kinds are the last of
// them, from Loaded on, so one comparison tells the phase.
template <Kind kind, typename T>
constexpr bool kind_names =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(kind) - 1, Payload>, T>;
// Catches an alternative appended after PlayerStatus without a Kind, which the pairwise checks
// below would not notice.
static_assert(std::variant_size_v<Payload> == static_cast<std::size_t>(Kind::player_status));
static_assert(kind_names<Kind::join_request, JoinRequest> && kind_names<Kind::join_accept, JoinAccept> &&
              kind_names<Kind::session_end, SessionEnd> && kind_names<Kind::roster, Roster> &&
              kind_names<Kind::settings, LobbySettings> && kind_names<Kind::car_choice, CarChoice> &&
              kind_names<Kind::ready, Ready> && kind_names<Kind::race_start, RaceStart> &&
              kind_names<Kind::leave, Leave>);
static_assert(kind_names<Kind::loaded, Loaded> && kind_names<Kind::grid_ready, GridReady> &&
              kind_names<Kind::controls, Controls> && kind_names<Kind::actor_state, ActorState> &&
              kind_names<Kind::gear, Gear> && kind_names<Kind::finish, Finish> &&
              kind_names<Kind::pause, Pause> && kind_names<Kind::actor_connection, ActorConnection> &&
              kind_names<Kind::visual_damage, VisualDamage> &&
              kind_names<Kind::return_to_lobby, ReturnToLobby> &&
              kind_names<Kind::player_status, PlayerStatus>);

bool is_race_phase(Payload const& payload) noexcept
{
    return payload_kind(payload) >= Kind::loaded;
}

std::optional<std::uint8_t> actor_slot(Payload const& payload) noexcept
{
    return std::visit(
        [](auto const& p) -> std::optional<std::uint8_t> {
            // Chosen at compile time for each alternative, so a new payload with an actor member
            // is picked up without an edit here.
            if constexpr (requires { p.actor; }) {
                return p.actor;
            } else {
                return std::nullopt;
            }
        },
        payload);
}

} // namespace varn::network
