/*
 * Checks a complete BFP file once and then serves its members without copying their bytes. parse
 * moves the file into one storage block and validates header, directory and payload layout.
 * Archive, member and cursor handles then rely on those checks: a member is an index into the
 * storage, and its bytes are a view at payload start plus offset.
 */
#include "data/bfp_archive.hpp"

#include "data/little_endian.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace varn {

BfpArchive BfpArchive::parse(std::vector<std::uint8_t> bytes)
{
    if (bytes.size() < 12)
        throw std::runtime_error("Truncated BFP header");
    // The header is three 32-bit numbers: member count, directory size and largest member size.
    // Widening the count to 64 bits keeps 24 * count from wrapping.
    std::uint64_t const count = load_u32(bytes.data());
    std::uint64_t const directory_size = load_u32(bytes.data() + 4);
    std::uint32_t const header_max = load_u32(bytes.data() + 8);
    // Two members need a directory of 48 bytes, which puts the payload at byte 60. This check also
    // bounds the count by the file size before memory is reserved for it.
    if (24 * count != directory_size || directory_size > bytes.size() - 12)
        throw std::runtime_error("Invalid BFP directory size");

    auto storage = std::make_shared<BfpStorage>();
    storage->bytes = std::move(bytes);
    storage->payload_start = 12 + directory_size;
    storage->max_member_size = header_max;
    storage->entries.reserve(count);

    auto const& file = storage->bytes;
    std::uint64_t const available = file.size() - 12 - directory_size;
    std::uint64_t end = 0;
    std::uint32_t largest = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t const at = 12 + 24 * i;
        BfpEntry entry;
        entry.index = static_cast<std::uint32_t>(i);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), 16, entry.name.begin());
        entry.offset = load_u32(file.data() + at + 16);
        entry.size = load_u32(file.data() + at + 20);
        // Members must lie back to back in directory order: sizes 5 and 7 need offsets 0 and 5,
        // and the payload must then be exactly 12 bytes.
        if (entry.offset != end)
            throw std::runtime_error("Invalid BFP member bounds/order at index " + std::to_string(i));
        end += entry.size;
        if (end > available)
            throw std::runtime_error("Invalid BFP member bounds/order at index " + std::to_string(i));
        largest = std::max(largest, entry.size);
        storage->entries.push_back(entry);
    }
    if (end != available)
        throw std::runtime_error("Unaccounted bytes after BFP payload");
    if (largest != header_max)
        throw std::runtime_error("BFP maximum member size disagrees with directory");
    return BfpArchive(std::move(storage));
}

std::size_t BfpArchive::size() const noexcept
{
    return storage_ ? storage_->entries.size() : 0;
}

std::uint32_t BfpArchive::max_member_size() const noexcept
{
    return storage_ ? storage_->max_member_size : 0;
}

std::span<BfpEntry const> BfpArchive::entries() const noexcept
{
    if (!storage_)
        return {};
    return storage_->entries;
}

BfpMember BfpArchive::member(std::size_t index) const
{
    if (index >= size())
        throw std::out_of_range("BFP member index is outside the archive");
    return BfpMember(storage_, index);
}

BfpEntry const& BfpMember::entry() const
{
    if (!storage_)
        throw std::logic_error("BFP member has no backing storage");
    // The index needs no check here, because BfpArchive::member refused one outside the directory.
    return storage_->entries[index_];
}

std::span<std::uint8_t const> BfpMember::bytes() const
{
    BfpEntry const& e = entry();
    return std::span<std::uint8_t const>(storage_->bytes).subspan(storage_->payload_start + e.offset, e.size);
}

bool BfpCursor::skip() noexcept
{
    if (at_end())
        return false;
    ++position_;
    return true;
}

std::optional<BfpMember> BfpCursor::next()
{
    if (at_end())
        return std::nullopt;
    // The member is taken at the old position; the test above keeps that index in range.
    return archive_.member(position_++);
}

} // namespace varn
