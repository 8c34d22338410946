#pragma once

#include <cstdint>

namespace varn::audio {

// The kind of an audio event (u32): one of the event_ constants below; others are counted only.
using EventKind = std::uint32_t;

// One ordered event of the application to the audio service; sequence numbers strictly increase.
struct Event {
    std::uint64_t sequence = 0;
    std::uint64_t time_ns = 0; // application-clock time
    EventKind kind = 0;        // event_start, event_focus, event_sample or event_shutdown
    std::uint32_t value = 0;   // the sample id of a sample event; for a focus event: 1 focused, 0 not

    friend bool operator==(Event const&, Event const&) = default;
};

inline constexpr EventKind event_start = 0;
inline constexpr EventKind event_focus = 1;
inline constexpr EventKind event_sample = 2;
inline constexpr EventKind event_shutdown = 3;

} // namespace varn::audio
