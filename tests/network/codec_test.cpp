/*
 * Checks the packet codec from both sides: messages go through encode() and decode() and must come
 * back equal, while hand-built packets show which bytes the decoder refuses and with which status.
 * A packet is a 24-byte header followed by a payload whose layout depends on the kind. Refusals
 * differ by direction: decode() returns a status and no message, encode() throws. The last tests
 * cover the bit packing of controls and orientation that the payloads use.
 */
#include "network/codec.hpp"
#include "network/packed_controls.hpp"
#include "tests/support/error_text.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::network {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Many fields sit at the end of their range, so a field packed one bit too narrow breaks the round
// trip: steering 4095 is the largest accepted value, engine speed 0xFFFFF likewise, and the visual
// angles span -32 to 31.
simulation::NetworkBodyState sample_state()
{
    simulation::NetworkBodyState s;
    s.position = {0x7FFFFFFF, -5, 0x123456};
    s.velocity = {INT32_MIN, 1, 2};
    s.angular_velocity = {3, -4, 5};
    s.orientation = {0x10000, -0x10000, 0, 1, -1, 0x8000, 0, 0, 0xFFFF};
    s.visual_angles = {-32, 31};
    s.steering_angle = 4095;
    s.engine_speed = 0xFFFFF;
    s.throttle = 0xBEEF;
    s.throttle_present = true;
    s.controls = {-0x10000, 0, 0x10000, 1, 0x100000 | 0x5000000};
    return s;
}

// One payload of each kind in the order of the Kind values, which start at 1:
// PayloadClassifications takes index + 1 as the kind, so a new entry belongs at its kind's place.
// The second roster name has the greatest length, nine, and is built from the highest and lowest
// accepted characters, 0x7E and 0x20.
std::vector<Payload> every_kind()
{
    return {
        JoinRequest{0xDEADBEEF, "ANN", 9, true, 3},
        JoinAccept{2, 1, 5, 6},
        SessionEnd{EndReason::load_timed_out},
        Roster{7, {{1, "HOST", 0, false, true, 2}, {9, "~ ~ ~ ~ ~", 9, true, false, 1}}},
        LobbySettings{3, 9, 5, 20, true, false},
        CarChoice{4, true},
        Ready{1, 2, true},
        RaceStart{4, 5, 0x12345678, {2, 0, 1}},
        Leave{},
        Loaded{},
        GridReady{},
        Controls{7, {0, 5, 0, 0x10000, 0x1FD00000}},
        ActorState{3, sample_state()},
        Gear{0, 7, true},
        Finish{1, max_finish_time, 8},
        Pause{true},
        ActorConnection{2, false},
        VisualDamage{5, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 0, 0, 0, 0, 3}},
        ReturnToLobby{},
        PlayerStatus{0xFF, 0x81},
    };
}

DecodeResult decode_bytes(Bytes const& bytes)
{
    return decode(bytes.data(), bytes.size());
}

// A valid packet of `kind` with `payload`, header fields filled in.
Bytes packet(Kind kind, Bytes const& payload)
{
    // Built by hand because encode() refuses most of the payloads the tests need. Magic, version 3
    // and kind come first, then a reserved zero, three 32-bit numbers 1, 2 and 3 with the low byte
    // first, the payload size in bytes 20 and 21, and two more reserved zeros.
    Bytes out{'V', 'A', 'R', 'N', 3, 0, static_cast<std::uint8_t>(kind), 0, 1, 0, 0, 0, 2, 0,
              0,   0,   3,   0,   0, 0};
    out.push_back(static_cast<std::uint8_t>(payload.size()));
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The bytes after the header, so that tests can change or measure a payload by its own offsets.
Bytes payload_of(Payload const& payload)
{
    Bytes const all = encode(Message{1, 2, 3, payload});
    return Bytes(all.begin() + header_size, all.end());
}

TEST(Codec, EveryKindRoundTripsWithItsHeader)
{
    for (Payload const& payload : every_kind()) {
        Message const message{0xA1B2C3D4, 0x01020304, 0xFFFFFFFF, payload};
        Bytes const bytes = encode(message);
        ASSERT_GE(bytes.size(), header_size);
        EXPECT_EQ(bytes[6], static_cast<std::uint8_t>(payload_kind(payload)));
        // The size has its low byte first and does not include the header.
        EXPECT_EQ(bytes.size() - header_size, std::size_t{bytes[20]} | std::size_t{bytes[21]} << 8);
        DecodeResult const result = decode_bytes(bytes);
        ASSERT_EQ(result.status, DecodeStatus::ok) << int(payload_kind(payload));
        EXPECT_EQ(*result.message, message) << int(payload_kind(payload));
        EXPECT_EQ(encode(*result.message), bytes);
    }
}

// Race phase begins at kind 10, Loaded. The slot is returned as stored, without a range check, and
// is absent for payloads that name no actor.
TEST(Codec, PayloadClassifications)
{
    std::vector<Payload> const kinds = every_kind();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(payload_kind(kinds[i]), static_cast<Kind>(i + 1));
        EXPECT_EQ(is_race_phase(kinds[i]), i + 1 >= 10);
    }
    EXPECT_EQ(actor_slot(Controls{7, {}}), 7);
    EXPECT_EQ(actor_slot(ActorState{3, {}}), 3);
    EXPECT_EQ(actor_slot(Gear{200, 0, false}), 200); // as stored
    EXPECT_EQ(actor_slot(Finish{1, 0, 0}), 1);
    EXPECT_EQ(actor_slot(ActorConnection{2, true}), 2);
    EXPECT_EQ(actor_slot(VisualDamage{5, {}}), 5);
    EXPECT_FALSE(actor_slot(Pause{true}));
    EXPECT_FALSE(actor_slot(PlayerStatus{}));
}

// Cases that break several rules at once fix the order of the tests: length limits, magic,
// version, kind, reserved bytes, declared size, then the payload. "Magic before all else" also has
// a wrong version, kind and reserved byte, yet must report the magic.
TEST(Codec, HeaderRefusalsFollowTheTestOrder)
{
    Bytes const leave = packet(Kind::leave, {});
    ASSERT_EQ(decode_bytes(leave).status, DecodeStatus::ok);
    // Each change works on a fresh copy, so the cases do not affect one another.
    auto changed = [&leave](std::function<void(Bytes&)> change) {
        Bytes bytes = leave;
        change(bytes);
        return decode_bytes(bytes).status;
    };
    struct Case {
        char const* name;
        std::function<void(Bytes&)> change;
        DecodeStatus status;
    };
    std::vector<Case> const cases{
        {"23 bytes", [](Bytes& b) { b.pop_back(); }, DecodeStatus::size},
        {"1025 bytes", [](Bytes& b) { b.resize(1025); }, DecodeStatus::size},
        {"magic before all else",
         [](Bytes& b) {
             b[0] = 'X';
             b[4] = 9;
             b[6] = 0;
             b[7] = 1;
         },
         DecodeStatus::magic},
        {"version 2", [](Bytes& b) { b[4] = 2; }, DecodeStatus::version},
        {"version 4", [](Bytes& b) { b[4] = 4; }, DecodeStatus::version},
        {"kind 0 before reserved",
         [](Bytes& b) {
             b[6] = 0;
             b[7] = 1;
         },
         DecodeStatus::kind},
        {"kind 21 before reserved",
         [](Bytes& b) {
             b[6] = 21;
             b[7] = 1;
         },
         DecodeStatus::kind},
        {"reserved byte 7", [](Bytes& b) { b[7] = 1; }, DecodeStatus::reserved},
        {"reserved byte 22", [](Bytes& b) { b[22] = 1; }, DecodeStatus::reserved},
        {"reserved byte 23", [](Bytes& b) { b[23] = 0x80; }, DecodeStatus::reserved},
        {"declared one more", [](Bytes& b) { b[20] = 1; }, DecodeStatus::size},
        {"declared one fewer", [](Bytes& b) { b.push_back(0); }, DecodeStatus::size},
        {"leave with a byte",
         [](Bytes& b) {
             b.push_back(0);
             b[20] = 1;
         },
         DecodeStatus::field},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(changed(c.change), c.status) << c.name;
    }
    EXPECT_EQ(decode(nullptr, 0).status, DecodeStatus::size);
    // A packet one byte short of the header gives no message along with its status.
    EXPECT_FALSE(decode(leave.data(), 23).message);
}

TEST(Codec, PayloadRefusalsDecodeAsFieldErrors)
{
    Bytes const entry_tail{9, 0, 0, 2}; // car 9, automatic, not ready, profile 2
    // The count is passed apart from the ids so that the two can disagree, as in "count above
    // entries". An entry is a 32-bit id, a name length of 1, 'A', the car, two zero flags and the
    // profile.
    auto roster = [&](std::uint8_t count, std::vector<std::uint32_t> ids, std::uint8_t car,
                      std::uint8_t profile) {
        Bytes p{1, 0, 0, 0, count};
        for (std::uint32_t id : ids) {
            p.insert(p.end(), {static_cast<std::uint8_t>(id), 0, 0, 0, 1, 'A', car, 0, 0, profile});
        }
        return p;
    };
    Bytes state = payload_of(ActorState{0, sample_state()});
    // Changes one byte of an otherwise valid state, so the refusal can only come from that byte.
    // The offsets count from the actor slot at 0; three vectors of 12 bytes follow, which puts the
    // orientation block at 37, the engine word at 61, the steering word at 65 and the controls at
    // 69.
    auto state_with = [&state](std::size_t at, std::uint8_t value) {
        Bytes b = state;
        b[at] = value;
        return b;
    };
    struct Case {
        char const* name;
        Kind kind;
        Bytes payload;
    };
    // The header is valid in all of these, so the payload alone causes the field status. Many
    // values lie just past a limit: time 0x1999999A against the accepted 0x19999999, or 0x20 in
    // the last controls byte, which is bit 29 of the second word.
    std::vector<Case> const cases{
        {"loaded with a byte", Kind::loaded, {0}},
        {"grid ready with a byte", Kind::grid_ready, {0}},
        {"return with a byte", Kind::return_to_lobby, {0}},
        {"empty session end", Kind::session_end, {}},
        {"empty car choice", Kind::car_choice, {}},
        {"empty pause", Kind::pause, {}},
        {"empty gear", Kind::gear, {}},
        {"empty finish", Kind::finish, {}},
        {"empty controls", Kind::controls, {}},
        {"empty actor state", Kind::actor_state, {}},
        {"empty connection", Kind::actor_connection, {}},
        {"empty damage", Kind::visual_damage, {}},
        {"empty status", Kind::player_status, {}},
        {"bool 2", Kind::pause, {2}},
        {"session end 0", Kind::session_end, {0}},
        {"session end 12", Kind::session_end, {12}},
        {"name length 0", Kind::join_request, {0, 0, 0, 0, 0, 0, 0, 2}},
        {"name length 10",
         Kind::join_request,
         {0, 0, 0, 0, 10, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 0, 0, 2}},
        {"name byte 0x7F", Kind::join_request, {0, 0, 0, 0, 1, 0x7F, 0, 0, 2}},
        {"name byte 0x1F", Kind::join_request, {0, 0, 0, 0, 1, 0x1F, 0, 0, 2}},
        {"join car 10", Kind::join_request, {0, 0, 0, 0, 1, 'A', 10, 0, 2}},
        {"join profile 4", Kind::join_request, {0, 0, 0, 0, 1, 'A', 0, 0, 4}},
        {"join bytes left over", Kind::join_request, {0, 0, 0, 0, 1, 'A', 0, 0, 2, 0}},
        {"accept player 0", Kind::join_accept, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"roster count 0", Kind::roster, roster(0, {}, 0, 2)},
        {"roster count 9", Kind::roster, roster(9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 2)},
        {"roster repeated id", Kind::roster, roster(2, {3, 3}, 0, 2)},
        {"roster id 0", Kind::roster, roster(1, {0}, 0, 2)},
        {"roster car 10", Kind::roster, roster(1, {1}, 10, 2)},
        {"roster profile 0", Kind::roster, roster(1, {1}, 0, 0)},
        {"roster profile 4", Kind::roster, roster(1, {1}, 0, 4)},
        {"roster count above entries", Kind::roster, roster(2, {1}, 0, 2)},
        {"settings laps 4", Kind::settings, {1, 0, 0, 0, 0, 0, 4, 0, 1}},
        {"settings laps 21", Kind::settings, {1, 0, 0, 0, 0, 0, 21, 0, 1}},
        {"settings track 10", Kind::settings, {1, 0, 0, 0, 10, 0, 3, 0, 1}},
        {"settings weather 6", Kind::settings, {1, 0, 0, 0, 0, 6, 3, 0, 1}},
        {"grid 0 2 2", Kind::race_start, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 2}},
        {"grid 0 1 3", Kind::race_start, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 3}},
        {"grid count 0", Kind::race_start, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"grid count 9", Kind::race_start, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"finish time above", Kind::finish, {0, 0x9A, 0x99, 0x99, 0x19, 1, 0, 0, 0}},
        {"finish place 9", Kind::finish, {0, 0, 0, 0, 0, 9, 0, 0, 0}},
        {"gear 8", Kind::gear, {0, 8, 0}},
        {"gear actor 8", Kind::gear, {8, 1, 0}},
        {"damage level 4", Kind::visual_damage, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
        {"controls byte 7 0x20", Kind::controls, {0, 0, 0, 0, 0, 0, 0, 0, 0x20}},
        {"controls actor 8", Kind::controls, {8, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"state actor 8", Kind::actor_state, state_with(0, 8)},
        {"state orientation bit 18", Kind::actor_state, state_with(37 + 2, 0x04)},
        {"state orientation byte 3", Kind::actor_state, state_with(37 + 3, 1)},
        {"state angle bit 12", Kind::actor_state, state_with(37 + 23, 0x10)},
        {"state engine word 0x200000", Kind::actor_state,
         [&] {
             // With the low byte first, 0x20 in the third byte makes 0x200000, one bit set above
             // the part of the word in use.
             Bytes b = state;
             b[61] = 0;
             b[62] = 0;
             b[63] = 0x20;
             b[64] = 0;
             return b;
         }()},
        {"state steering word 0x10000000", Kind::actor_state,
         [&] {
             Bytes b = state;
             b[65] = 0;
             b[66] = 0;
             b[67] = 0;
             b[68] = 0x10;
             return b;
         }()},
        {"state controls byte 7 0x20", Kind::actor_state, state_with(76, 0x20)},
    };
    for (Case const& c : cases) {
        DecodeResult const result = decode_bytes(packet(c.kind, c.payload));
        EXPECT_EQ(result.status, DecodeStatus::field) << c.name;
        EXPECT_FALSE(result.message) << c.name;
    }
}

// The other side of the limits refused above. Laps form a list and not a range: 3 and 5 pass while
// 4 is refused. A grid must hold each index below its count once, so 2, 0, 1 passes while 0, 2, 2
// and 0, 1, 3 do not.
TEST(Codec, AcceptedBoundaries)
{
    EXPECT_EQ(decode_bytes(packet(Kind::race_start, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 0, 1})).status,
              DecodeStatus::ok);
    for (std::uint8_t laps : {1, 2, 3, 5, 10, 15, 20}) {
        EXPECT_EQ(decode_bytes(packet(Kind::settings, {1, 0, 0, 0, 0, 0, laps, 0, 1})).status,
                  DecodeStatus::ok)
            << int(laps);
    }
    EXPECT_EQ(decode_bytes(packet(Kind::finish, {0, 0x99, 0x99, 0x99, 0x19, 8, 0, 0, 0})).status,
              DecodeStatus::ok);
    // The largest valid payload: eight nine-letter names.
    Roster big{1, {}};
    for (std::uint32_t id = 1; id <= 8; ++id) {
        big.entries.push_back({id, "ABCDEFGHI", 0, false, false, 2});
    }
    // Five bytes for revision and count, then eight entries of 18: a 4-byte id, the length byte,
    // nine letters and four single bytes. 5 + 8 * 18 = 149.
    EXPECT_EQ(payload_of(big).size(), 149u);
}

// The encoder applies the same rules as the decoder, so a broken message throws before it can be
// sent. Each state differs from the valid sample in one field, set one past its limit, such as
// steering 4096 or engine speed 0x100000.
TEST(Codec, EncoderRefusesBrokenRules)
{
    simulation::NetworkBodyState angle = sample_state();
    angle.visual_angles[0] = -33;
    simulation::NetworkBodyState angle_high = sample_state();
    angle_high.visual_angles[1] = 32;
    simulation::NetworkBodyState steering = sample_state();
    steering.steering_angle = 4096;
    simulation::NetworkBodyState engine = sample_state();
    engine.engine_speed = 0x100000;
    simulation::NetworkBodyState orientation = sample_state();
    orientation.orientation[4] = 0x10001;
    simulation::NetworkBodyState controls = sample_state();
    controls.controls.left = 0x10001;
    std::vector<Payload> const refused{
        JoinRequest{0, "", 0, false, 2},
        JoinRequest{0, "ABCDEFGHIJ", 0, false, 2},
        JoinRequest{0, "A\x7F", 0, false, 2},
        JoinRequest{0, "A", 10, false, 2},
        JoinRequest{0, "A", 0, false, 0},
        JoinAccept{0, 1, 0, 0},
        SessionEnd{EndReason{0}},
        SessionEnd{EndReason{12}},
        Roster{1, {}},
        Roster{1, {{1, "A"}, {1, "B"}}},
        Roster{1, {{0, "A"}}},
        LobbySettings{1, 0, 0, 4, false, true},
        CarChoice{10, false},
        RaceStart{0, 0, 0, {0, 2, 2}},
        Controls{8, {}},
        Gear{0, 8, false},
        Finish{0, max_finish_time + 1, 0},
        Finish{0, 0, 9},
        VisualDamage{0, {4}},
        ActorState{0, angle},
        ActorState{0, angle_high},
        ActorState{0, steering},
        ActorState{0, engine},
        ActorState{0, orientation},
        ActorState{0, controls}, // the state writer tests the controls itself
    };
    Roster nine{1, {}};
    for (std::uint32_t id = 1; id <= 9; ++id) {
        nine.entries.push_back({id, "A"});
    }
    for (Payload const& payload : refused) {
        EXPECT_EQ(test::error_text<std::invalid_argument>([&] {
                      encode(Message{0, 0, 1, payload});
                  }),
                  "Invalid network message field")
            << int(payload_kind(payload));
    }
    EXPECT_EQ(test::error_text<std::invalid_argument>([&] {
                  encode(Message{0, 0, 1, nine});
              }),
              "Invalid network message field");
    // Bad axes have a message of their own when the controls are sent alone; inside an actor state
    // they give the general field error.
    EXPECT_EQ(test::error_text<std::invalid_argument>([] {
                  encode(Message{0, 0, 1, Controls{0, {0, 0, 0x10001, 0, 0}}});
              }),
              "Invalid original network control axes");
    // The actor slot is tested before the controls.
    EXPECT_EQ(test::error_text<std::invalid_argument>([] {
                  encode(Message{0, 0, 1, Controls{8, {0, 0, 0x10001, 0, 0}}});
              }),
              "Invalid network message field");
}

// A magnitude is stored less one, so that 1 to 0x10000 fits in 16 bits; a presence bit tells a
// stored 0, meaning 1, from an axis at rest.
TEST(PackedControls, PackingTable)
{
    // 0x10000 is stored as 0xFFFF. Bits 18 and 19 of word1 record that the axis is present and
    // negative.
    PackedControls const full_left = pack_controls({-0x10000, 0, 0, 0, 0});
    EXPECT_EQ(full_left.word0 & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(full_left.word1, (1u << 18) | (1u << 19));

    // The first two axes share the same 16 bits, and bit 21 says that the value belongs to the
    // second. Both cannot be kept: given 5 and 5, the first wins and the second comes back as 0.
    PackedControls const second = pack_controls({0, 5, 0, 0, 0});
    EXPECT_NE(second.word1 & (1u << 21), 0u);
    EXPECT_EQ(unpack_controls(second), (simulation::NetworkControls{0, 5, 0, 0, 0}));
    EXPECT_EQ(unpack_controls(pack_controls({5, 5, 0, 0, 0})), (simulation::NetworkControls{5, 0, 0, 0, 0}));

    // The third axis fills the upper half of word0 with 0xFFFF. The fourth is 1 and is stored as 0
    // in the low half of word1, so only its presence bit shows it. Bits 16 and 17 are the presence
    // bits of these two.
    simulation::NetworkControls const pedals{0, 0, 0x10000, 1, 0x100000};
    PackedControls const packed = pack_controls(pedals);
    EXPECT_EQ(packed.word0, 0xFFFF0000u);
    EXPECT_EQ(packed.word1, 0x100000u | (1u << 16) | (1u << 17));
    EXPECT_EQ(unpack_controls(packed), pedals);

    // Axes one past 0x10000 in either direction are refused, and so are button bits outside their
    // own range: bit 0 would fall into the fourth axis's magnitude, and bit 29 is not in use.
    for (simulation::NetworkControls const bad :
         {simulation::NetworkControls{0x10001, 0, 0, 0, 0}, simulation::NetworkControls{0, -0x10001, 0, 0, 0},
          simulation::NetworkControls{0, 0, 0x10001, 0, 0}, simulation::NetworkControls{0, 0, 0, 0x10001, 0},
          simulation::NetworkControls{0, 0, 0, 0, 1u << 29}, simulation::NetworkControls{0, 0, 0, 0, 1u}}) {
        EXPECT_EQ(test::error_text<std::invalid_argument>([&] { pack_controls(bad); }),
                  "Invalid original network control axes");
    }
    // Magnitude bits without their presence bit mean nothing.
    EXPECT_EQ(unpack_controls({0x1234, 0}), simulation::NetworkControls{});
}

// Opposite full steering counts as no difference, as do buttons 0x1000000 and 0x5000000. A change
// of magnitude by one, a button at 0x100000 or a pedal leaving zero does count.
TEST(PackedControls, DifferenceIgnoresSignAndGearBits)
{
    PackedControls const plus = pack_controls({0x10000, 0, 0, 0, 0});
    PackedControls const minus = pack_controls({-0x10000, 0, 0, 0, 0});
    EXPECT_FALSE(controls_differ(plus, minus));
    EXPECT_FALSE(
        controls_differ(pack_controls({0, 0, 0, 0, 0x1000000}), pack_controls({0, 0, 0, 0, 0x5000000})));
    EXPECT_TRUE(controls_differ(plus, pack_controls({0xFFFF, 0, 0, 0, 0})));
    EXPECT_TRUE(controls_differ(pack_controls({}), pack_controls({0, 0, 0, 0, 0x100000})));
    EXPECT_TRUE(controls_differ(pack_controls({}), pack_controls({0, 0, 0, 7, 0})));
}

// pack_orientation() clamps 0x20000 to 0x10000 by itself, whereas encode() refuses an orientation
// value of 0x10001.
TEST(PackedControls, OrientationBlock)
{
    std::array<std::int32_t, 9> const values{0x20000, -0x20000, 0, 1, -1, 0x10000, -0x10000, 77, 0};
    PackedOrientation const packed = pack_orientation(values, {-32, 31});
    Orientation const back = unpack_orientation(packed);
    EXPECT_EQ(back.values,
              (std::array<std::int32_t, 9>{0x10000, -0x10000, 0, 1, -1, 0x10000, -0x10000, 77, 0}));
    EXPECT_EQ(back.visual_angles, (std::array<std::int16_t, 2>{-32, 31}));
    // One presence bit for each value, the first in bit 0; bits 2 and 8 are clear because those
    // two values are zero.
    EXPECT_EQ(packed.flags & 0x1FFu, 0b011111011u);
    // Each angle takes six bits in two's complement: -32 is 0b100000, shifted up by six to 0x800,
    // and 31 fills the low six.
    EXPECT_EQ(packed.angles, 0x800u | 31u);
}

// Bits that carry no meaning without their flag are ignored, not refused, so different packets can
// decode to the same message. Encoding that message again gives the clean form and not the bytes
// received.
TEST(Codec, DecoderAcceptsNonCanonicalBitsAndReEncodesCanonically)
{
    // Throttle bits without the throttle flag.
    simulation::NetworkBodyState s = sample_state();
    // Flag and value are both cleared, so the state compares equal to one decoded without a
    // throttle.
    s.throttle_present = false;
    s.throttle = 0;
    Bytes bytes = encode(Message{1, 2, 3, ActorState{0, s}});
    Bytes noisy = bytes;
    // These bits lie just above the 12 bits of the steering angle, so the angle itself stays as it
    // was.
    noisy[header_size + 65 + 1] |= 0xF0; // steering word bits 12..15
    DecodeResult const result = decode_bytes(noisy);
    ASSERT_EQ(result.status, DecodeStatus::ok);
    EXPECT_EQ(std::get<ActorState>(result.message->payload).state, s);
    EXPECT_EQ(encode(*result.message), bytes);

    // A controls magnitude without its presence bit decodes as no axis.
    DecodeResult const controls = decode_bytes(packet(Kind::controls, {0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(controls.status, DecodeStatus::ok);
    EXPECT_EQ(std::get<Controls>(controls.message->payload).controls, simulation::NetworkControls{});
}

} // namespace
} // namespace varn::network
