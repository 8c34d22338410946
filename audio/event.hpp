#pragma once

#include <cstdint>

namespace varn::audio {

// One ordered event of the application to the audio service; sequence numbers strictly increase.
struct Event {
    std::uint64_t sequence = 0;
    std::uint64_t time_ns = 0; // application-clock time
    std::uint32_t kind = 0;    // event_start, event_focus or event_shutdown
    std::uint32_t value = 0;   // for a focus event: 1 focused, 0 not

    friend bool operator==(Event const&, Event const&) = default;
};

inline constexpr std::uint32_t event_start = 0;
inline constexpr std::uint32_t event_focus = 1;
inline constexpr std::uint32_t event_shutdown = 3;

} // namespace varn::audio
