#pragma once

// What the LAN harnesses share: the input read as a script, and calls that must not throw.

#include "tests/fuzz/fuzz_support.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace varn::fuzz {

// The input, read in order; zeros past its end.
class Script {
  public:
    explicit Script(Bytes bytes) : bytes_(bytes) {}
    bool done() const noexcept { return at_ >= bytes_.size(); }
    std::uint8_t u8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint32_t u32() { return u16() | std::uint32_t{u16()} << 16; }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool flag() { return (u8() & 1) != 0; }
    std::vector<std::uint8_t> take(std::size_t n)
    {
        n = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
        std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                      bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return out;
    }

  private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// A wait a script's byte asks for: 1 to longest_tick_ms. A longer time between two ticks is a
// process standing still.
inline constexpr std::uint64_t longest_tick_ms = 48;
inline std::uint64_t script_tick_ms(std::uint8_t byte) noexcept
{
    return 1 + byte % longest_tick_ms;
}

[[noreturn]] inline void fault(char const* what, std::exception const& error)
{
    std::fprintf(stderr, "fuzz: %s threw: %s\n", what, error.what());
    std::abort();
}

// A call into a runtime, an endpoint or a step of the fleet; an exception out of it is a fault.
template <class Call> auto must_not_throw(char const* what, Call&& call)
{
    try {
        return call();
    } catch (std::exception const& error) {
        fault(what, error);
    }
}

} // namespace varn::fuzz
