#include "network/message.hpp"

namespace varn::network {

Kind payload_kind(Payload const& payload) noexcept
{
    return static_cast<Kind>(payload.index() + 1);
}

bool is_race_phase(Payload const& payload) noexcept
{
    return payload_kind(payload) >= Kind::loaded;
}

std::optional<std::uint8_t> actor_slot(Payload const& payload) noexcept
{
    return std::visit(
        [](auto const& p) -> std::optional<std::uint8_t> {
            if constexpr (requires { p.actor; }) {
                return p.actor;
            } else {
                return std::nullopt;
            }
        },
        payload);
}

} // namespace varn::network
