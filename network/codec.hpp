#pragma once

#include "network/message.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace varn::network {

inline constexpr std::size_t header_size = 24;
inline constexpr std::size_t max_message_size = 1024;
inline constexpr std::uint16_t protocol_version = 3;

enum class DecodeStatus : std::uint32_t {
    ok = 0,
    size = 1, // under 24 or over 1024 bytes, or a declared length that differs
    magic = 2,
    version = 3,
    reserved = 4,
    kind = 5,
    field = 6, // a field breaks a rule, the payload ends early or bytes are left over
};

struct DecodeResult {
    std::optional<Message> message; // engaged only for DecodeStatus::ok
    DecodeStatus status = DecodeStatus::ok;
};

// The whole message, header and payload (24..1024 bytes). Throws std::invalid_argument "Invalid
// network message field" when a field breaks its kind's rule, and "Invalid original network
// control axes" for out-of-range controls of a Controls payload.
std::vector<std::uint8_t> encode(Message const& message);

// Never throws for the content of the bytes: every defect is a status with an empty message.
DecodeResult decode(std::uint8_t const* bytes, std::size_t size);

} // namespace varn::network
