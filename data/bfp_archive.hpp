#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace varn {

// One directory entry of a BFP archive.
struct BfpEntry {
    std::uint32_t index = 0;             // position 0..N-1 in the archive
    std::array<std::uint8_t, 16> name{}; // raw name field, not interpreted
    std::uint32_t offset = 0;            // from the payload start
    std::uint32_t size = 0;
};

// The whole file of one parsed archive and its directory; immutable, shared by every handle.
struct BfpStorage {
    std::vector<std::uint8_t> bytes;
    std::vector<BfpEntry> entries;
    std::uint64_t payload_start = 0;
    std::uint32_t max_member_size = 0;
};

class BfpMember;

// Value handle on a parsed archive; copies share the storage. Default-constructed: empty.
class BfpArchive {
  public:
    BfpArchive() = default;

    // Validates and indexes a whole BFP file, taking over its bytes.
    // Throws std::runtime_error for a malformed file.
    static BfpArchive parse(std::vector<std::uint8_t> bytes);

    // The member count; 0 for an empty handle.
    std::size_t size() const noexcept;
    // The largest member size as the header states it; 0 for an empty handle.
    std::uint32_t max_member_size() const noexcept;
    // The directory in member order; empty for an empty handle.
    std::span<BfpEntry const> entries() const noexcept;
    // The member at `index`; throws std::out_of_range when index >= size().
    BfpMember member(std::size_t index) const;

  private:
    explicit BfpArchive(std::shared_ptr<BfpStorage const> storage) : storage_(std::move(storage)) {}

    std::shared_ptr<BfpStorage const> storage_;
};

// Value handle on one member; keeps the whole archive alive.
class BfpMember {
  public:
    BfpMember() = default;

    // The member's directory entry; throws std::logic_error for a handle without storage.
    BfpEntry const& entry() const;
    // The member's bytes inside the archive file; throws std::logic_error without storage.
    std::span<std::uint8_t const> bytes() const;
    // The member index.
    std::size_t index() const noexcept { return index_; }

  private:
    friend class BfpArchive;
    BfpMember(std::shared_ptr<BfpStorage const> storage, std::uint64_t index)
        : storage_(std::move(storage)), index_(index)
    {
    }

    std::shared_ptr<BfpStorage const> storage_;
    std::uint64_t index_ = 0;
};

// Walks the members of an archive in order, starting at member 0.
class BfpCursor {
  public:
    explicit BfpCursor(BfpArchive const& archive) : archive_(archive) {}
    explicit BfpCursor(BfpArchive&& archive) : archive_(std::move(archive)) {}

    // Members not yet taken.
    std::size_t remaining() const noexcept { return archive_.size() - position_; }
    // No member left.
    bool at_end() const noexcept { return remaining() == 0; }
    // Passes over the next member; false (and no move) at the end.
    bool skip() noexcept;
    // The next member, advancing past it; nothing at the end.
    std::optional<BfpMember> next();

  private:
    BfpArchive archive_;
    std::uint64_t position_ = 0;
};

} // namespace varn
