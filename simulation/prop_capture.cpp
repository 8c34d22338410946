// The props' state exported, and restored from a captured original state.
#include "simulation/prop_contacts_impl.hpp"

namespace varn::simulation {
namespace {

std::uint32_t captured_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    // Testing the offset first keeps the unsigned subtraction from wrapping. In a 10-byte record,
    // offset 8 leaves only 2 bytes and throws.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        throw std::runtime_error("Captured original record is truncated");
    }
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Reads consecutive 32-bit fields of one captured record.
class CapturedFields {
  public:
    // Borrows the bytes, which must outlive the reader. Each read moves the offset on by 4, so the
    // order of the calls is the record layout.
    explicit CapturedFields(std::span<std::uint8_t const> bytes) : bytes_(bytes) {}
    std::uint32_t u32()
    {
        std::uint32_t const value = captured_u32(bytes_, offset_);
        offset_ += 4;
        return value;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // A braced list is evaluated left to right, so the three words are taken in component order.
    // Passing the same reads as ordinary function arguments would not fix that order.
    Q16Vector vector() { return {i32(), i32(), i32()}; }
    Q16Rows rows()
    {
        Q16Rows rows{};
        for (auto& row : rows) {
            row = vector();
        }
        return rows;
    }

  private:
    std::span<std::uint8_t const> bytes_;
    std::size_t offset_ = 0;
};

} // namespace

// Copies the props into plain values and changes nothing. The braced lists fill the capture types
// by position, so a field added or moved there must be added or moved here too.
PropCapture PropContacts::export_state() const
{
    Impl const& m = *impl_;
    PropCapture capture;
    for (auto const& c : m.cones) {
        capture.cones.push_back({c.rows, c.position, c.ground_normal, c.velocity, c.spin, c.pending_push,
                                 c.pending_spin, c.cached_face, c.face_valid,
                                 static_cast<std::uint8_t>(c.state), c.grounded, c.aligned, c.moving,
                                 c.rotating});
    }
    for (auto const& p : m.posts) {
        capture.posts.push_back({p.home_pose, p.rows, p.step_rotation, p.position, p.ground_normal,
                                 p.topple_axis, p.base_point, p.top_point, p.topple_rate, p.delay,
                                 static_cast<std::uint8_t>(p.state), p.touched, p.hard_hit});
    }
    // A sign's pose and visibility are taken from the current state by its node; the remaining
    // fields come from its controller.
    for (auto const& s : m.signs) {
        capture.signs.push_back({m.current.sign_poses[s.node], s.ground_normal, s.pivot, s.corner_a,
                                 s.corner_b, s.fall_rate, static_cast<std::uint8_t>(s.state),
                                 m.current.sign_visible[s.node]});
    }
    return capture;
}

// Captured layouts, every field a little-endian 32-bit word in the order below:
// cone: rows, position, ground normal, velocity, spin, pending push, pending spin, face, face valid,
//       state, grounded, aligned, moving, rotating;
// post: home pose, rows, step rotation, position, ground normal, topple axis, base, top, rate, delay,
//       state, touched, hard hit;
// sign: ground normal, pivot, corner a, corner b, fall rate, state.
void PropContacts::restore_captured(std::span<std::uint8_t const> cone_bytes,
                                    std::span<CapturedPostRecord const> post_records,
                                    std::span<std::uint8_t const> sign_bytes,
                                    std::span<CapturedSignPose const> sign_poses)
{
    Impl& m = *impl_;
    // The sizes must match exactly, so a captured state fits only a scene with the same number of
    // cones, posts and signs. Nothing has been changed when this throws.
    if (cone_bytes.size() != captured_cone_size * m.cones.size() || post_records.size() != m.posts.size() ||
        sign_bytes.size() != captured_sign_size * m.signs.size() || sign_poses.size() != m.signs.size()) {
        throw std::runtime_error("Props: captured controller counts differ from canonical registration");
    }
    // All decoding goes into these copies. A bad state code or node throws halfway through, and
    // the live props then still hold their old state.
    std::vector<ConeProp> cones = m.cones;
    std::vector<PostProp> posts = m.posts;
    std::vector<SignProp> signs = m.signs;
    PropState state = m.current;

    for (std::size_t i = 0; i < cones.size(); ++i) {
        CapturedFields in(cone_bytes.subspan(i * captured_cone_size, captured_cone_size));
        ConeProp& c = cones[i];
        c.rows = in.rows();
        c.position = in.vector();
        c.ground_normal = in.vector();
        c.velocity = in.vector();
        c.spin = in.vector();
        c.pending_push = in.vector();
        c.pending_spin = in.vector();
        // The flags and the face fill a whole word in the record, but only the low 8 or 16 bits
        // are kept: a flag word of 256 would become 0.
        c.cached_face = static_cast<std::uint16_t>(in.u32());
        c.face_valid = static_cast<std::uint8_t>(in.u32());
        std::uint32_t const code = in.u32();
        // The codes have a gap at 3, so a plain upper limit would not be enough. The check must
        // come before the cast, which accepts any number.
        if (code > 4 || code == 3) {
            throw std::runtime_error("Props: unsupported captured cone state");
        }
        c.state = static_cast<ConeState>(code);
        c.grounded = static_cast<std::uint8_t>(in.u32());
        c.aligned = static_cast<std::uint8_t>(in.u32());
        c.moving = static_cast<std::uint8_t>(in.u32());
        c.rotating = static_cast<std::uint8_t>(in.u32());
        // The pose shown for the cone is rebuilt from the restored rows and position, and goes
        // into the copied state, not yet into the live one.
        write_pose(state.cone_poses.at(c.node), c.rows, c.position);
    }
    for (std::size_t i = 0; i < posts.size(); ++i) {
        CapturedFields in(post_records[i]);
        PostProp& p = posts[i];
        for (auto& value : p.home_pose) {
            value = in.i32();
        }
        p.rows = in.rows();
        p.step_rotation = in.rows();
        p.position = in.vector();
        p.ground_normal = in.vector();
        p.topple_axis = in.vector();
        p.base_point = in.vector();
        p.top_point = in.vector();
        p.topple_rate = in.i32();
        p.delay = in.i32();
        std::uint32_t const code = in.u32();
        // Post codes run from 0 to 6 without a gap, so one comparison on the unsigned word covers
        // them.
        if (code > 6) {
            throw std::runtime_error("Props: unsupported captured post state");
        }
        p.state = static_cast<PostState>(code);
        p.touched = static_cast<std::uint8_t>(in.u32());
        p.hard_hit = static_cast<std::uint8_t>(in.u32());
        write_pose(state.post_poses.at(p.node), p.rows, p.position);
    }
    for (std::size_t i = 0; i < signs.size(); ++i) {
        CapturedFields in(sign_bytes.subspan(i * captured_sign_size, captured_sign_size));
        SignProp& s = signs[i];
        s.ground_normal = in.vector();
        s.pivot = in.vector();
        s.corner_a = in.vector();
        s.corner_b = in.vector();
        // Only the low half of the word counts, read as signed: 0x0000FFFF gives -1.
        s.fall_rate = static_cast<std::int16_t>(in.u32());
        std::uint32_t const code = in.u32();
        if (code != 0 && code != 1 && code != 3) {
            throw std::runtime_error("Props: unsupported captured sign state");
        }
        s.state = static_cast<SignState>(code);
        // A sign's record holds no rows or position. They are derived from the separately captured
        // matrix, converted to fixed point, so the controller and the shown pose agree.
        Pose pose{};
        for (std::size_t k = 0; k < pose.size(); ++k) {
            pose[k] = prop_fixed(static_cast<double>(sign_poses[i].matrix[k]));
        }
        s.rows = pose_rows(pose);
        s.position = pose_position(pose);
        state.sign_poses.at(s.node) = pose;
        // Visibility is written to each node in the sign's subtree, so its parts appear or vanish
        // together.
        for (std::uint32_t node : s.subtree) {
            state.sign_visible.at(node) = sign_poses[i].visible;
        }
    }

    // Events, breaks and contact results belong to the step before the restore and must not be
    // reported again after it.
    state.events.clear();
    state.sign_breaks.clear();
    state.prop_contacts = 0;
    state.prop_missing_surface = false;
    // The decoded copies replace the live props only here, after every record has been accepted.
    m.cones = std::move(cones);
    m.posts = std::move(posts);
    m.signs = std::move(signs);
    m.current = std::move(state);
    // The lists depend on the props' states, so they are rebuilt after the new props are in place.
    // The previous state is copied last, which leaves no difference between it and the current
    // one.
    m.rebuild_state_lists();
    m.previous = m.current;
}

} // namespace varn::simulation
