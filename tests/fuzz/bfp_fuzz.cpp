// BFP archives: the directory is validated whole, then every member is in bounds.
#include "data/bfp_archive.hpp"
#include "tests/fuzz/fuzz_support.hpp"

// Parses the input as an archive and reads each member through its span, so an address check sees
// a span that leaves the buffer; a refusal by exception ends the input quietly.
VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::BfpArchive const archive =
            varn::BfpArchive::parse(std::vector<std::uint8_t>(data, data + size));
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < archive.size(); ++i) {
            std::span<std::uint8_t const> const bytes = archive.member(i).bytes();
            varn::fuzz::require(bytes.size() == archive.entries()[i].size, "a member has its entry's size");
            varn::fuzz::require(bytes.size() <= archive.max_member_size(), "no member exceeds the maximum");
            for (std::uint8_t const byte : bytes) {
                sum += byte;
            }
        }
        // Bytes are at most 255, so members that share none cannot add up to more than this.
        varn::fuzz::require(sum <= 255 * std::uint64_t{size}, "members lie inside the file");
    });
    return 0;
}
