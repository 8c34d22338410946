#pragma once

#include "network/codec.hpp"
#include "network/transport.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::network::loopback {

// A peer written against the transport and the codec alone, on 127.0.0.1: it joins like a player
// (or stays silent) and sends whatever a test makes it send, right or wrong.
class RawPeer {
  public:
    // Connects to the host's port; with `join` it sends a JoinRequest once connected.
    RawPeer(std::uint16_t port, std::uint32_t fingerprint, bool join = true, std::string name = "EVIL")
        : RawPeer(Transport::create({"127.0.0.1", 0, 1, 12000, 64}), port, fingerprint, join, std::move(name))
    {
    }
    // The same over a transport of the caller's.
    RawPeer(std::unique_ptr<Transport> transport, std::uint16_t port, std::uint32_t fingerprint,
            bool join = true, std::string name = "EVIL")
        : transport_(std::move(transport)), link_(transport_->connect("127.0.0.1", port)),
          fingerprint_(fingerprint), join_(join), name_(std::move(name))
    {
    }

    // One pump: connect, join, and take what the host sends (acceptance, roster and settings
    // revisions, race start, session end, disconnect).
    void pump(std::uint64_t now)
    {
        for (TransportEvent const& event : transport_->service(now)) {
            if (event.kind == TransportEventKind::connected) {
                connected_ = true;
                if (join_) {
                    send_stamped(
                        Message{0, 0, next_sequence(), JoinRequest{fingerprint_, name_, 0, false, 2}});
                }
            } else if (event.kind == TransportEventKind::disconnected) {
                closed_ = true;
                if (!end_reason_ && event.data != 0) {
                    end_reason_ = static_cast<EndReason>(event.data); // dropped without a SessionEnd
                }
            } else {
                take(event.bytes);
            }
        }
    }

    // A message with this peer's generation, player id and next sequence number.
    SendStatus send(Payload payload, std::uint8_t channel = 0, std::uint32_t mailbox_key = 0)
    {
        return send_stamped(Message{generation_, player_, next_sequence(), std::move(payload)}, channel,
                            mailbox_key);
    }
    // A message as given (a stale generation, a forged sender).
    SendStatus send_stamped(Message const& message, std::uint8_t channel = 0, std::uint32_t mailbox_key = 0)
    {
        std::vector<std::uint8_t> const bytes = encode(message);
        return transport_->send(link_, channel, bytes.data(), bytes.size(), mailbox_key);
    }
    // Bytes as given, on any channel.
    SendStatus send_raw(std::vector<std::uint8_t> const& bytes, std::uint8_t channel,
                        std::uint32_t mailbox_key = 0)
    {
        return transport_->send(link_, channel, bytes.data(), bytes.size(), mailbox_key);
    }
    void flush() { transport_->flush_mailboxes(); }
    std::uint32_t next_sequence() { return ++sequence_; }

    bool connected() const noexcept { return connected_; }
    bool closed() const noexcept { return closed_; }
    std::uint32_t player() const noexcept { return player_; }
    std::uint32_t generation() const noexcept { return generation_; }
    std::uint32_t lobby_generation() const noexcept { return lobby_generation_; }
    std::uint32_t roster_revision() const noexcept { return roster_revision_; }
    std::uint32_t settings_revision() const noexcept { return settings_revision_; }
    bool race_started() const noexcept { return race_started_; }
    std::optional<EndReason> end_reason() const noexcept { return end_reason_; }
    // Gear messages relayed to this peer.
    std::size_t gears() const noexcept { return gears_; }
    // The messages of a kind this peer has received.
    std::size_t received(Kind kind) const noexcept { return kinds_[static_cast<std::size_t>(kind)]; }
    // The gear last relayed for an actor, none before the first.
    std::optional<std::uint8_t> gear_of(std::uint8_t actor) const noexcept
    {
        return actor < gear_of_.size() ? gear_of_[actor] : std::nullopt;
    }
    // This peer's actor slot in the race it was started into.
    std::uint8_t actor() const noexcept { return actor_; }
    // The newest car state the host sent, of any actor.
    std::optional<ActorState> const& latest_state() const noexcept { return latest_state_; }

  private:
    void take(std::vector<std::uint8_t> const& bytes)
    {
        DecodeResult const decoded = decode(bytes.data(), bytes.size());
        if (!decoded.message) {
            return;
        }
        Message const& message = *decoded.message;
        ++kinds_[static_cast<std::size_t>(payload_kind(message.payload))];
        if (auto const* accept = std::get_if<JoinAccept>(&message.payload)) {
            player_ = accept->player_id;
            generation_ = message.generation;
        } else if (auto const* roster = std::get_if<Roster>(&message.payload)) {
            roster_revision_ = roster->revision;
            roster_ = roster->entries;
        } else if (auto const* settings = std::get_if<LobbySettings>(&message.payload)) {
            settings_revision_ = settings->revision;
        } else if (std::holds_alternative<RaceStart>(message.payload)) {
            lobby_generation_ = generation_;
            generation_ = message.generation;
            race_started_ = true;
            // Actor slots follow the roster of the start.
            for (std::size_t i = 0; i < roster_.size(); ++i) {
                if (roster_[i].player_id == player_) {
                    actor_ = static_cast<std::uint8_t>(i);
                }
            }
        } else if (auto const* state = std::get_if<ActorState>(&message.payload)) {
            latest_state_ = *state;
        } else if (auto const* end = std::get_if<SessionEnd>(&message.payload)) {
            end_reason_ = end->reason;
        } else if (auto const* gear = std::get_if<Gear>(&message.payload)) {
            ++gears_;
            if (gear->actor < gear_of_.size()) {
                gear_of_[gear->actor] = gear->gear;
            }
        }
    }

    std::unique_ptr<Transport> transport_;
    std::uint32_t link_ = 0;
    std::uint32_t fingerprint_ = 0;
    bool join_ = true;
    std::string name_;
    bool connected_ = false;
    bool closed_ = false;
    std::uint32_t sequence_ = 0;
    std::uint32_t player_ = 0;
    std::uint32_t generation_ = 0;
    std::uint32_t lobby_generation_ = 0;
    std::uint32_t roster_revision_ = 0;
    std::uint32_t settings_revision_ = 0;
    bool race_started_ = false;
    std::vector<RosterEntry> roster_;
    std::uint8_t actor_ = 0;
    std::optional<ActorState> latest_state_;
    std::optional<EndReason> end_reason_;
    std::size_t gears_ = 0;
    std::array<std::size_t, 32> kinds_{};
    std::array<std::optional<std::uint8_t>, 8> gear_of_{};
};

} // namespace varn::network::loopback
