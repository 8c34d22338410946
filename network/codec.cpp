/*
 * Converts messages to and from a 24-byte little-endian header followed by a payload whose fields
 * stand in a fixed order. encode has Writer check and append the payload first, because the header
 * carries its length; decode checks the header step by step, then lets Reader parse the rest
 * according to the kind. Both directions state their rules through require, whose Invalid becomes
 * std::invalid_argument in encode and DecodeStatus::field in decode. Nothing in a payload names
 * its fields, so Writer and Reader must be changed together.
 */
#include "network/codec.hpp"

#include "data/little_endian.hpp"
#include "network/packed_controls.hpp"
#include "simulation/car_roster.hpp"
#include "simulation/network_state_check.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string>

namespace varn::network {
namespace {

// Thrown by every payload reader and writer on a broken rule; it never leaves the codec.
struct Invalid {};

void require(bool condition)
{
    if (!condition) {
        throw Invalid{};
    }
}

// A fixed list, not a range: 4 fails although 3 and 5 pass.
bool valid_laps(std::uint8_t laps)
{
    constexpr std::array<std::uint8_t, 7> allowed{1, 2, 3, 5, 10, 15, 20};
    return std::find(allowed.begin(), allowed.end(), laps) != allowed.end();
}

// One to nine bytes of printable ASCII, space included. Reader::name repeats these limits while it
// reads, so a change here has to be made there as well.
bool valid_name(std::string const& name)
{
    return !name.empty() && name.size() <= 9 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Applied by Writer and Reader alike: one to eight entries, with player ids that are non-zero and
// pairwise distinct. Names are not looked at here; the name functions of the two classes check
// them.
void require_roster(std::vector<RosterEntry> const& entries)
{
    require(!entries.empty() && entries.size() <= 8);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        require(entries[i].player_id != 0 && simulation::is_car(entries[i].car) && entries[i].profile >= 1 &&
                entries[i].profile <= 3);
        // Comparing with the earlier entries alone covers each pair once, 28 comparisons for a
        // full roster of eight.
        for (std::size_t j = 0; j < i; ++j) {
            require(entries[j].player_id != entries[i].player_id);
        }
    }
}

// Accepts exactly the permutations of 0 to size - 1, since every slot must lie below the size and
// none may repeat. {2, 0, 1} passes; {0, 2} fails because 2 is not below the size 2.
void require_grid(std::vector<std::uint8_t> const& grid)
{
    require(!grid.empty() && grid.size() <= 8);
    std::array<bool, 8> seen{};
    for (std::uint8_t slot : grid) {
        // The range test must stay first: it keeps the index into seen below 8.
        require(slot < grid.size() && !seen[slot]);
        seen[slot] = true;
    }
}

// Appends fields to one growing buffer, low byte first. A write that throws can leave a partial
// payload behind, which does no harm because encode drops the whole Writer.
class Writer {
  public:
    std::vector<std::uint8_t> bytes;

    void byte(std::uint8_t value) { bytes.push_back(value); }
    void boolean(bool value) { bytes.push_back(value ? 1 : 0); }
    void u16(std::uint16_t value)
    {
        // The cast keeps the low eight bits, so 0x1234 goes out as 34 12.
        byte(static_cast<std::uint8_t>(value));
        byte(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    // Negative values travel as their two's complement pattern, -1 as four FF bytes, and
    // Reader::i32 casts them back.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void name(std::string const& text)
    {
        // Checking before the length is written keeps the size within nine, so the cast to one
        // byte loses nothing.
        require(valid_name(text));
        byte(static_cast<std::uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    void actor(std::uint8_t slot)
    {
        require(slot <= 7);
        byte(slot);
    }
    void packed(PackedControls controls)
    {
        u32(controls.word0);
        u32(controls.word1);
    }

    void write(JoinRequest const& p)
    {
        require(simulation::is_car(p.car) && p.profile >= 1 && p.profile <= 3);
        u32(p.fingerprint);
        name(p.name);
        byte(p.car);
        boolean(p.manual);
        byte(p.profile);
    }
    void write(JoinAccept const& p)
    {
        require(p.player_id != 0 && p.host_player_id != 0);
        u32(p.player_id);
        u32(p.host_player_id);
        u32(p.roster_revision);
        u32(p.settings_revision);
    }
    void write(SessionEnd const& p)
    {
        // The reason is checked by its number, so an enumerator outside 1 to 11 cannot be sent
        // until both this test and the one in read_session_end are widened.
        auto const code = static_cast<std::uint8_t>(p.reason);
        require(code >= 1 && code <= 11);
        byte(code);
    }
    void write(Roster const& p)
    {
        // Runs before anything is written and limits the entries to eight, so the count fits its
        // single byte.
        require_roster(p.entries);
        u32(p.revision);
        byte(static_cast<std::uint8_t>(p.entries.size()));
        for (RosterEntry const& entry : p.entries) {
            u32(entry.player_id);
            name(entry.name);
            byte(entry.car);
            boolean(entry.manual);
            boolean(entry.ready);
            byte(entry.profile);
        }
    }
    void write(LobbySettings const& p)
    {
        require(p.track <= 9 && p.weather <= 5 && valid_laps(p.laps));
        u32(p.revision);
        byte(p.track);
        byte(p.weather);
        byte(p.laps);
        boolean(p.ai);
        boolean(p.car_boost);
    }
    void write(CarChoice const& p)
    {
        require(simulation::is_car(p.car));
        byte(p.car);
        boolean(p.manual);
    }
    void write(Ready const& p)
    {
        u32(p.settings_revision);
        u32(p.roster_revision);
        boolean(p.ready);
    }
    void write(RaceStart const& p)
    {
        // A valid grid has at most eight slots, which lets its size go out as one byte ahead of
        // the slots.
        require_grid(p.grid);
        u32(p.roster_revision);
        u32(p.settings_revision);
        u32(p.seed);
        byte(static_cast<std::uint8_t>(p.grid.size()));
        bytes.insert(bytes.end(), p.grid.begin(), p.grid.end());
    }
    // Kinds without fields still need an overload, because std::visit in encode must compile for
    // every alternative. Their message is the bare 24-byte header.
    void write(Leave const&) {}
    void write(Loaded const&) {}
    void write(GridReady const&) {}
    void write(ReturnToLobby const&) {}
    void write(Controls const& p)
    {
        actor(p.actor);
        packed(pack_controls(p.controls)); // its own sentence leaves the encoder unchanged
    }
    void write(ActorState const& p)
    {
        actor(p.actor);
        // A null result means that no field broke a rule; anything else makes encode fail.
        simulation::NetworkBodyState const& s = p.state;
        // The received-state field rule; what the reader unpacks lies within it by construction.
        require(simulation::network_fields_fault(s) == nullptr);
        for (auto const* vector : {&s.position, &s.velocity, &s.angular_velocity}) {
            for (std::int32_t value : *vector) {
                i32(value);
            }
        }
        PackedOrientation const block = pack_orientation(s.orientation, s.visual_angles);
        u32(block.flags);
        for (std::uint16_t m : block.magnitudes) {
            u16(m);
        }
        u16(block.angles);
        // Bit 20 tells whether a throttle value is present, while the value itself goes into the
        // next word. Engine speed has the 20 bits below: 5000 with a throttle is sent as 5000 +
        // 1048576 = 1053576.
        u32(s.engine_speed | (s.throttle_present ? 1u << 20 : 0u));
        // Steering takes bits 0 to 11 and the throttle starts at bit 12, so steering 0x123 with
        // throttle 0x456 becomes 0x456123. Without a throttle the upper bits are sent as zero.
        u32(s.steering_angle | (s.throttle_present ? std::uint32_t{s.throttle} << 12 : 0u));
        packed(pack_controls(s.controls));
    }
    void write(Gear const& p)
    {
        actor(p.actor);
        require(p.gear <= 7);
        byte(p.gear);
        boolean(p.flag);
    }
    void write(Finish const& p)
    {
        actor(p.actor);
        // Place 0 is accepted too. It is sent as a full 32-bit word although it cannot exceed 8,
        // and the reader expects that width.
        require(p.time <= max_finish_time && p.place <= 8);
        u32(p.time);
        u32(p.place);
    }
    void write(Pause const& p) { boolean(p.paused); }
    void write(ActorConnection const& p)
    {
        actor(p.actor);
        boolean(p.connected);
    }
    void write(VisualDamage const& p)
    {
        actor(p.actor);
        // No count precedes the levels, so the array's length is part of the wire format.
        for (std::uint8_t level : p.levels) {
            require(level <= 3);
            byte(level);
        }
    }
    void write(PlayerStatus const& p)
    {
        byte(p.loaded_mask);
        byte(p.pause_mask);
    }
};

// A cursor over borrowed bytes, which must outlive it. Multi-byte reads are all built on byte(),
// so its bounds check alone turns a payload that ends early into Invalid. Range rules are applied
// either as a field is read or once the related fields are complete.
class Reader {
  public:
    explicit Reader(std::span<std::uint8_t const> bytes) : bytes_(bytes) {}

    bool at_end() const { return position_ == bytes_.size(); }

    std::uint8_t byte()
    {
        require(position_ < bytes_.size());
        return bytes_[position_++];
    }
    bool boolean()
    {
        std::uint8_t const value = byte();
        // Any value but 0 and 1 is refused rather than taken as true, so each boolean has just one
        // encoding.
        require(value <= 1);
        return value == 1;
    }
    std::uint16_t u16()
    {
        // The low byte is read in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated; two byte() calls in one expression could swap the
        // bytes.
        std::uint16_t const low = byte();
        return static_cast<std::uint16_t>(low | std::uint16_t{byte()} << 8);
    }
    std::uint32_t u32()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // The byte is widened to 32 unsigned bits before the shift; as a plain int, a high
            // byte of 0x80 or more shifted by 24 would not fit.
            value |= std::uint32_t{byte()} << (8 * i);
        }
        return value;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::string name()
    {
        std::uint8_t const length = byte();
        // The length is checked before the loop, so a bad one fails without consuming any text.
        require(length >= 1 && length <= 9);
        std::string text;
        for (std::uint8_t i = 0; i < length; ++i) {
            std::uint8_t const c = byte();
            require(c >= 0x20 && c <= 0x7E);
            text.push_back(static_cast<char>(c));
        }
        return text;
    }
    std::uint8_t actor()
    {
        std::uint8_t const slot = byte();
        require(slot <= 7);
        return slot;
    }
    std::uint8_t car()
    {
        std::uint8_t const value = byte();
        require(value <= 9);
        return value;
    }
    std::uint8_t profile()
    {
        std::uint8_t const value = byte();
        require(value >= 1 && value <= 3);
        return value;
    }
    PackedControls packed()
    {
        PackedControls controls;
        controls.word0 = u32();
        controls.word1 = u32();
        // Only bits 0 to 28 of the second word may be set, so the check must precede
        // unpack_controls, which gets the words as they are.
        require((controls.word1 >> 29) == 0);
        return controls;
    }

    // One reader per message kind; the kind is already checked to be in range. No default: a kind
    // without its case here does not compile.
    Payload read(Kind kind)
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
        switch (kind) {
        case Kind::join_request:
            return read_join_request();
        case Kind::join_accept:
            return read_join_accept();
        case Kind::session_end:
            return read_session_end();
        case Kind::roster:
            return read_roster();
        case Kind::settings:
            return read_settings();
        case Kind::car_choice:
            return read_car_choice();
        case Kind::ready:
            return read_ready();
        case Kind::race_start:
            return read_race_start();
        case Kind::leave:
            // Kinds without fields consume nothing; if bytes follow the header all the same, the
            // at_end check in decode rejects them.
            return Leave{};
        case Kind::loaded:
            return Loaded{};
        case Kind::grid_ready:
            return GridReady{};
        case Kind::controls:
            return read_controls();
        case Kind::actor_state:
            return read_actor_state();
        case Kind::gear:
            return read_gear();
        case Kind::finish:
            return read_finish();
        case Kind::pause:
            return Pause{boolean()};
        case Kind::actor_connection:
            return read_actor_connection();
        case Kind::visual_damage:
            return read_visual_damage();
        case Kind::return_to_lobby:
            return ReturnToLobby{};
        case Kind::player_status:
            return read_player_status();
        }
#pragma GCC diagnostic pop
        // Reached only for a value that matches no enumerator; decode reports it as a field error.
        throw Invalid{};
    }

  private:
    JoinRequest read_join_request()
    {
        JoinRequest p;
        p.fingerprint = u32();
        p.name = name();
        p.car = car();
        p.manual = boolean();
        p.profile = profile();
        return p;
    }

    JoinAccept read_join_accept()
    {
        JoinAccept p;
        p.player_id = u32();
        p.host_player_id = u32();
        p.roster_revision = u32();
        p.settings_revision = u32();
        require(p.player_id != 0 && p.host_player_id != 0);
        return p;
    }

    SessionEnd read_session_end()
    {
        SessionEnd p;
        std::uint8_t const code = byte();
        require(code >= 1 && code <= 11);
        p.reason = static_cast<EndReason>(code);
        return p;
    }

    Roster read_roster()
    {
        Roster p;
        p.revision = u32();
        std::uint8_t const count = byte();
        // Checked before the loop so that a count byte such as 200 is refused without building any
        // entries.
        require(count >= 1 && count <= 8);
        for (std::uint8_t i = 0; i < count; ++i) {
            RosterEntry entry;
            entry.player_id = u32();
            entry.name = name();
            // Read as a plain byte because require_roster below tests the car, along with the ids
            // that can only be compared once the list is complete.
            entry.car = byte();
            entry.manual = boolean();
            entry.ready = boolean();
            entry.profile = profile();
            p.entries.push_back(std::move(entry));
        }
        require_roster(p.entries);
        return p;
    }

    LobbySettings read_settings()
    {
        LobbySettings p;
        p.revision = u32();
        p.track = byte();
        p.weather = byte();
        p.laps = byte();
        p.ai = boolean();
        p.car_boost = boolean();
        // The three raw bytes are checked together after reading. The order makes no difference to
        // the caller, since a short payload and a bad value both end as DecodeStatus::field.
        require(p.track <= 9 && p.weather <= 5 && valid_laps(p.laps));
        return p;
    }

    CarChoice read_car_choice()
    {
        CarChoice p;
        p.car = car();
        p.manual = boolean();
        return p;
    }

    Ready read_ready()
    {
        Ready p;
        p.settings_revision = u32();
        p.roster_revision = u32();
        p.ready = boolean();
        return p;
    }

    RaceStart read_race_start()
    {
        RaceStart p;
        p.roster_revision = u32();
        p.settings_revision = u32();
        p.seed = u32();
        std::uint8_t const count = byte();
        require(count >= 1 && count <= 8);
        for (std::uint8_t i = 0; i < count; ++i) {
            p.grid.push_back(byte());
        }
        // Has to wait for the last slot: each one is judged against the grid's size and the
        // others.
        require_grid(p.grid);
        return p;
    }

    Controls read_controls()
    {
        Controls p;
        p.actor = actor();
        p.controls = unpack_controls(packed());
        return p;
    }

    Gear read_gear()
    {
        Gear p;
        p.actor = actor();
        p.gear = byte();
        require(p.gear <= 7);
        p.flag = boolean();
        return p;
    }

    Finish read_finish()
    {
        Finish p;
        p.actor = actor();
        p.time = u32();
        p.place = u32();
        require(p.time <= max_finish_time && p.place <= 8);
        return p;
    }

    ActorConnection read_actor_connection()
    {
        ActorConnection p;
        p.actor = actor();
        p.connected = boolean();
        return p;
    }

    VisualDamage read_visual_damage()
    {
        VisualDamage p;
        p.actor = actor();
        for (std::uint8_t& level : p.levels) {
            level = byte();
            require(level <= 3);
        }
        return p;
    }

    PlayerStatus read_player_status()
    {
        PlayerStatus p;
        p.loaded_mask = byte();
        p.pause_mask = byte();
        return p;
    }

    // Mirrors Writer's ActorState overload field by field. The packed words are range-checked
    // before they are taken apart, so stray high bits are an error instead of being silently
    // masked off.
    ActorState read_actor_state()
    {
        ActorState p;
        p.actor = actor();
        simulation::NetworkBodyState& s = p.state;
        for (auto* vector : {&s.position, &s.velocity, &s.angular_velocity}) {
            for (std::int32_t& value : *vector) {
                value = i32();
            }
        }
        PackedOrientation block;
        block.flags = u32();
        // 18 bits may be used here, and 12 in the angles below.
        require(block.flags < (1u << 18));
        for (std::uint16_t& m : block.magnitudes) {
            m = u16();
        }
        block.angles = u16();
        require(block.angles < (1u << 12));
        Orientation const orientation = unpack_orientation(block);
        s.orientation = orientation.values;
        s.visual_angles = orientation.visual_angles;
        std::uint32_t const engine = u32();
        // 21 bits: 20 for the engine speed and one for the throttle flag.
        require(engine <= 0x1FFFFFu);
        std::uint32_t const steering = u32();
        // 28 bits: 12 for steering and 16 for the throttle, so the shift below yields a value that
        // fits std::uint16_t.
        require(steering <= 0x0FFFFFFFu);
        s.engine_speed = engine & 0xFFFFFu;
        s.steering_angle = static_cast<std::uint16_t>(steering & 0xFFFu);
        // For 1053576 the flag is set and the mask above leaves an engine speed of 5000.
        s.throttle_present = (engine & (1u << 20)) != 0;
        // With the flag clear, throttle bits in the steering word are ignored and the state gets
        // 0.
        s.throttle = s.throttle_present ? static_cast<std::uint16_t>(steering >> 12) : 0;
        s.controls = unpack_controls(packed());
        return p;
    }

    std::span<std::uint8_t const> bytes_;
    std::size_t position_ = 0;
};

// The caller must have made sure that two bytes are there; decode does so with its size check.
std::uint16_t load_u16(std::uint8_t const* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace

std::vector<std::uint8_t> encode(Message const& message)
{
    try {
        Writer payload;
        std::visit([&payload](auto const& p) { payload.write(p); }, message.payload);
        // Leaves at most 1000 payload bytes, so the length fits the 16-bit header field written
        // below.
        require(header_size + payload.bytes.size() <= max_message_size);
        Writer out;
        out.bytes.reserve(header_size + payload.bytes.size());
        for (char c : std::string_view("VARN")) {
            out.byte(static_cast<std::uint8_t>(c));
        }
        out.u16(protocol_version);
        out.byte(static_cast<std::uint8_t>(payload_kind(message.payload)));
        // This byte, at offset 7, and the last two of the header are reserved; decode refuses a
        // message in which they are not zero.
        out.byte(0);
        out.u32(message.generation);
        out.u32(message.sender);
        out.u32(message.sequence);
        out.u16(static_cast<std::uint16_t>(payload.bytes.size()));
        out.u16(0);
        out.bytes.insert(out.bytes.end(), payload.bytes.begin(), payload.bytes.end());
        // The move is needed because a member of a local object is not moved implicitly on return;
        // without it the buffer would be copied.
        return std::move(out.bytes);
    } catch (Invalid const&) {
        throw std::invalid_argument("Invalid network message field");
    }
}

DecodeResult decode(std::uint8_t const* bytes, std::size_t size)
{
    // Comes first because the header checks below index up to byte 23 without further bounds
    // tests.
    if (bytes == nullptr || size < header_size || size > max_message_size) {
        return {std::nullopt, DecodeStatus::size};
    }
    if (bytes[0] != 'V' || bytes[1] != 'A' || bytes[2] != 'R' || bytes[3] != 'N') {
        return {std::nullopt, DecodeStatus::magic};
    }
    // Tested before the kind and the reserved bytes, so a message of another version is reported
    // as such and not as a malformed one.
    if (load_u16(bytes + 4) != protocol_version) {
        return {std::nullopt, DecodeStatus::version};
    }
    std::uint8_t const kind = bytes[6];
    if (kind < static_cast<std::uint8_t>(Kind::join_request) ||
        kind > static_cast<std::uint8_t>(Kind::player_status)) {
        return {std::nullopt, DecodeStatus::kind};
    }
    if (bytes[7] != 0) {
        return {std::nullopt, DecodeStatus::reserved};
    }
    // The declared length must match exactly: a 100-byte message has to declare 76.
    if (load_u16(bytes + 20) != size - header_size) {
        return {std::nullopt, DecodeStatus::size};
    }
    if (load_u16(bytes + 22) != 0) {
        return {std::nullopt, DecodeStatus::reserved};
    }
    try {
        Reader reader(std::span<std::uint8_t const>(bytes + header_size, size - header_size));
        Message message{load_u32(bytes + 8), load_u32(bytes + 12), load_u32(bytes + 16),
                        reader.read(static_cast<Kind>(kind))};
        // Reading can succeed and still leave bytes over, which this turns into a field error.
        require(reader.at_end());
        return {std::move(message), DecodeStatus::ok};
    } catch (Invalid const&) {
        return {std::nullopt, DecodeStatus::field};
    }
}

} // namespace varn::network
