#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace varn::network {

// How a host keeps room for joiners. Its transport has far more slots than places (a slot costs
// little), and from the moment a connection arrives, before it has even finished connecting, no
// address holds more than its share of them: seven joiners from one address (a test's loopback, or
// one machine's programs) and as many again connecting. An arrival that finds its address's share
// taken is let in in place of its address's oldest unjoined connection past its grace; one that
// finds every slot taken, in place of the oldest unjoined connection of the address holding the
// most, while that holds at least two more than its own. A joined player never makes way. Once
// connected, few connections may wait unjoined, few of them from one address, and the oldest
// waiting one makes way for newer ones; none is given up before it had the time a joiner needs for
// its request. A flood from one address so only ever holds its share, and a crowd of addresses
// shares the slots out until each holds one: only more addresses than slots keep a joiner out.
inline constexpr std::size_t host_slots = 128;
inline constexpr std::size_t address_slots = 24;
inline constexpr std::size_t waiting_limit = 16;
inline constexpr std::size_t waiting_per_address = 8;
inline constexpr std::uint64_t waiting_grace_ms = 250;
// How long a connection given up before joining may take to acknowledge its close before its slot
// is freed without it.
inline constexpr std::uint64_t unjoined_close_ms = 1000;
// How long a connection may stay in the middle of connecting (asked, answered, not acknowledged)
// once nothing more comes from it, and how long at most while its datagrams still come: a joiner
// two seconds away acknowledges the answer two seconds after it left, and the answer, lost on the
// way, is sent again.
inline constexpr std::uint64_t handshake_silence_ms = 2000;
inline constexpr std::uint64_t handshake_ms = 6000;

// A join that meets a full lobby waits this long for a place (at most half the session timeout, so
// that the joiner hears why before its own connect window closes). A joined player holds its place
// for no one once it has been silent (Transport::silent_ms) past its patience and twice its round
// trip more. Its patience outlasts a stall of its program or the host's of five seconds, from the
// moment it is seated (a joining program loads its next screen then), and the gaps of a link losing
// two datagrams in five. Only a ghost is given up for a waiting joiner after two seconds: a player
// silent since it joined (never heard from a second or more after it) whose address is wary, as
// one is whose ghosts vanished lately (given up for silence, or their links timed out) or which
// holds another such player silent past two seconds. Ghosts that join and vanish again and again,
// or many at once, so hold a place for two seconds each, after the first of an address; a player
// back after its program crashed, whose earlier one was present before it vanished, is no ghost.
inline constexpr std::uint64_t place_wait_ms = 5000;
inline constexpr std::uint64_t silent_player_ms = 2000;
inline constexpr std::uint64_t present_after_ms = 1000;
inline constexpr std::uint64_t present_player_ms = 8000;
// How long an address stays wary after one of its players vanished.
inline constexpr std::uint64_t vanished_memory_ms = 60000;

// Whether a player silent for `silent_ms` was heard from at least present_after_ms after it
// joined, `joined_for_ms` ago in the host's own time.
bool proved_present(std::uint64_t silent_ms, std::uint64_t joined_for_ms) noexcept;

// `wary`: whether the player's address is.
bool holds_place_for_no_one(std::uint64_t silent_ms, std::uint32_t round_trip_ms, std::uint64_t joined_for_ms,
                            bool wary) noexcept;

// The addresses whose ghosts vanished, each for vanished_memory_ms; at most `limit` of them, the
// oldest forgotten first.
class VanishedAddresses {
  public:
    static constexpr std::size_t limit = 256;
    void note(std::uint32_t address, std::uint64_t now_ms);
    bool lately(std::uint32_t address, std::uint64_t now_ms) const;
    void clear() noexcept { last_ms_.clear(); }

  private:
    std::map<std::uint32_t, std::uint64_t> last_ms_;
};

// When the joins that met a full lobby began to wait, of those whose connections went before an
// answer, by address: a joiner whose host stood still connects afresh, and its new try waits for a
// place from when it first asked, so that it still hears why within its connect window. At most
// `limit` addresses, the earliest forgotten first.
class WaitedJoins {
  public:
    static constexpr std::size_t limit = 256;
    void note(std::uint32_t address, std::uint64_t since_ms);
    // When a join of the address now meeting a full lobby waits from: the earliest wait noted
    // within the last `memory_ms`, else now. The note is taken.
    std::uint64_t since(std::uint32_t address, std::uint64_t now_ms, std::uint64_t memory_ms);
    void clear() noexcept { since_ms_.clear(); }

  private:
    std::map<std::uint32_t, std::uint64_t> since_ms_;
};

// A joined player whose silence the host knows.
struct SeatedPlayer {
    std::uint32_t connection = 0;
    std::uint32_t address = 0;
    std::uint64_t silent_ms = 0;
    std::uint32_t round_trip_ms = 0;
    std::uint64_t joined_for_ms = 0;
};

// Of the players, the one silent longest among those that hold their places for no one.
std::optional<std::uint32_t> vanished_player(std::vector<SeatedPlayer> const& players,
                                             VanishedAddresses const& vanished, std::uint64_t now_ms);

// A connection that has not joined.
struct WaitingConnection {
    std::uint32_t connection = 0;
    std::uint32_t address = 0;
    std::uint64_t since_ms = 0; // when it connected
};

// The waiting connections to give up at now_ms, oldest first, so that those left keep both limits
// as far as those past their grace allow.
std::vector<std::uint32_t> waiting_to_give_up(std::vector<WaitingConnection> waiting, std::uint64_t now_ms);

// A transport slot in use, from the moment its connection arrived.
struct HeldSlot {
    std::size_t slot = 0;
    std::uint32_t address = 0;
    std::uint64_t since_ms = 0;
    bool joined = false;
};

struct Arrival {
    bool admitted = false;
    std::optional<std::size_t> freed; // the slot let go for it
};

// Whether a connection arriving from `address` at now_ms is let in, with `free_slots` slots free and
// at most `per_address` held by one address (0: no bound), and which slot makes way for it.
Arrival admit_arrival(std::vector<HeldSlot> const& held, std::uint32_t address, std::size_t free_slots,
                      std::size_t per_address, std::uint64_t now_ms);

} // namespace varn::network
