// LAN messages as any peer may send them.
#include "network/codec.hpp"
#include "tests/fuzz/fuzz_support.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    // The decoder never throws for the content of the bytes; what it accepts, the encoder accepts,
    // and the canonical form decodes to the same message and encodes to itself.
    varn::network::DecodeResult const result = varn::network::decode(data, size);
    varn::fuzz::require(result.message.has_value() == (result.status == varn::network::DecodeStatus::ok),
                        "a message exactly when the status is ok");
    if (result.message) {
        std::vector<std::uint8_t> const canonical = varn::network::encode(*result.message);
        varn::network::DecodeResult const again = varn::network::decode(canonical.data(), canonical.size());
        varn::fuzz::require(again.message && *again.message == *result.message,
                            "the canonical form decodes back");
        varn::fuzz::require(varn::network::encode(*again.message) == canonical,
                            "the canonical form is stable");
    }
    return 0;
}
