/*
 * Gives each payload its replacement key and keeps a queue where a newer state erases its older
 * copy and joins the back, until draining sends from the front.
 */
#include "network/reliable_backlog.hpp"

#include <iterator>

namespace varn::network {

std::uint16_t state_key(Payload const& payload) noexcept
{
    Kind const kind = payload_kind(payload);
    auto const code = static_cast<std::uint16_t>(kind);
    switch (kind) {
    case Kind::roster:
    case Kind::settings:
    case Kind::pause:
    case Kind::player_status:
        return static_cast<std::uint16_t>(code << 8);
    case Kind::gear:
    case Kind::visual_damage:
        // Kind in the high byte, slot in the low one, so each actor's state is replaced
        // separately. The slot must be present for these kinds.
        return static_cast<std::uint16_t>(code << 8 | *actor_slot(payload));
    default:
        return 0;
    }
}

bool ReliableBacklog::hold(std::uint16_t key, std::vector<std::uint8_t> bytes)
{
    if (key != 0) {
        // Only back to the last event: a state may not overtake one, nor fall behind one it preceded.
        for (auto it = held_.rbegin(); it != held_.rend() && it->key != 0; ++it) {
            if (it->key == key) {
                // The base of a reverse iterator lies one past its element, so the next one's base
                // is the match itself.
                held_.erase(std::next(it).base());
                break;
            }
        }
    }
    // Tested after the erase, so a full queue still accepts a state that replaces one.
    if (held_.size() >= limit) {
        return false;
    }
    held_.push_back({key, std::move(bytes)});
    return true;
}

void ReliableBacklog::drain(std::function<bool(std::vector<std::uint8_t> const&)> const& send)
{
    while (!held_.empty() && send(held_.front().bytes)) {
        held_.pop_front();
    }
}

} // namespace varn::network
