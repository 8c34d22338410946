#pragma once

#include <cstdint>

namespace varn::audio {

// The 1-based index of a voice in the service's pool; 0: no voice was started.
using VoiceId = std::uint32_t;

} // namespace varn::audio
