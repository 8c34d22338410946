#include "simulation/prop_contacts.hpp"

#include "simulation/body_vector.hpp"

#include "track/pose_interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace varn::simulation {
namespace {

constexpr std::size_t max_cones = 30;
constexpr std::size_t max_posts = 30;
constexpr std::size_t max_signs = 50;
constexpr std::int32_t post_height = 34406;

// v less its component along the unit n.
Q16Vector reject(Q16Vector const& v, Q16Vector const& n) noexcept
{
    return wrap_sub(v, vec_scale(n, prop_dot(v, n)));
}

std::int32_t to_fixed(double value)
{
    double const scaled = std::nearbyint(value * 65536.0);
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) {
        throw std::runtime_error("Props: original matrix exceeds fixed range");
    }
    return static_cast<std::int32_t>(scaled);
}

Q16Rows rows_of(Pose const& pose) noexcept
{
    return {{{pose[0], pose[1], pose[2]}, {pose[4], pose[5], pose[6]}, {pose[8], pose[9], pose[10]}}};
}

Q16Vector translation_of(Pose const& pose) noexcept
{
    return {pose[12], pose[13], pose[14]};
}

void write_pose(Pose& pose, Q16Rows const& rows, Q16Vector const& position) noexcept
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            pose[4 * r + c] = rows[r][c];
        }
    }
    pose[12] = position[0];
    pose[13] = position[1];
    pose[14] = position[2];
}

// Every row replaced by unit(from_frame(row, rotation)), each from the rows before the turn.
void turn_rows(Q16Rows& rows, Q16Rows const& rotation)
{
    Q16Rows const before = rows;
    for (int r = 0; r < 3; ++r) {
        rows[r] = unit_vector_q16(from_frame(before[r], rotation));
    }
}

// Magnitude-limits v to `limit` by the factor trunc(numerator / length).
void limit_length(Q16Vector& v, std::int32_t length, std::int32_t limit, std::int64_t numerator) noexcept
{
    if (length > limit) {
        auto const factor = static_cast<std::int32_t>(numerator / length);
        v = vec_scale(v, factor);
    }
}

template <class Record, class Code>
void rebuild_states(std::vector<Record> const& records, std::vector<std::uint8_t>& states, Code code)
{
    states.clear();
    for (auto const& record : records) {
        states.push_back(static_cast<std::uint8_t>(code(record)));
    }
}

std::uint32_t captured_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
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
    explicit CapturedFields(std::span<std::uint8_t const> bytes) : bytes_(bytes) {}
    std::uint32_t u32()
    {
        std::uint32_t const value = captured_u32(bytes_, offset_);
        offset_ += 4;
        return value;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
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

// The half extents of a body's car, looked up when the body first comes near a prop.
struct BodyBox {
    std::array<std::int32_t, 3> half{};
    std::int32_t reach = 0; // q16_length of the half extents
};

void raise_feedback(PropContactResponse& response, std::uint8_t own_car, std::int32_t strength) noexcept
{
    if (own_car != 0) {
        response.feedback = std::max(std::max(response.feedback, 0), strength);
    }
}

bool beyond_reach(Q16Vector const& d, std::int32_t hx) noexcept
{
    std::int64_t const limit = 4 * static_cast<std::int64_t>(hx);
    return std::llabs(d[0]) > limit || std::llabs(d[1]) > limit || std::llabs(d[2]) > limit;
}

bool in_box(Q16Vector const& point, PropContactBody const& body, BodyBox const& box, std::int32_t margin)
{
    Q16Vector const q = to_frame(wrap_sub(point, body.pose.position), body.pose.rows);
    for (int k = 0; k < 3; ++k) {
        if (std::llabs(q[k]) > static_cast<std::int64_t>(box.half[k]) + margin) {
            return false;
        }
    }
    return true;
}

} // namespace

PropFamilyPoses family_poses_from_resource(scene::PropResources const& family)
{
    PropFamilyPoses result;
    result.poses.reserve(family.actors.size());
    for (auto const& node : family.actors) {
        Pose pose{};
        for (std::size_t i = 0; i < pose.size(); ++i) {
            pose[i] = to_fixed(static_cast<double>(node.matrix[i]));
        }
        result.poses.push_back(pose);
    }
    result.visible.assign(result.poses.size(), 1);
    return result;
}

struct PropContacts::Impl {
    PropState current;
    PropState previous;
    PropFamilyPoses canonical_cones;
    PropFamilyPoses canonical_posts;
    PropFamilyPoses canonical_signs;
    std::vector<ConeProp> cones;
    std::vector<PostProp> posts;
    std::vector<SignProp> signs;
    std::vector<PropSectorEntry> post_sectors;
    std::vector<PropSectorEntry> cone_sectors;
    std::vector<PropSectorEntry> sign_sectors;
    std::vector<std::array<std::int32_t, 2>> sector_centres;
    std::uint32_t sector_columns = 0;
    std::uint32_t sector_rows = 0;
    std::int32_t sector_min_x = 0;
    std::int32_t sector_max_z = 0;
    PropHeightQuery height_query;
    bool low_gravity = false;
    std::int32_t cone_radius = 44287;
    // The support height of a tumbling cone against its tilt: three lines meeting at the knees.
    std::int32_t support_slope_low = -1617219;
    std::int32_t support_slope_mid = 2105853;
    std::int32_t support_slope_high = -1145408;
    std::int32_t support_offset_mid = -14676;
    std::int32_t support_offset_high = 65941;
    std::int32_t support_knee_low = 789;
    std::int32_t support_knee_high = 1625;
    std::int32_t lying_height = 10676;

    void rebuild_state_lists()
    {
        rebuild_states(cones, current.cone_states, [](ConeProp const& c) { return c.state; });
        rebuild_states(posts, current.post_states, [](PostProp const& p) { return p.state; });
        rebuild_states(signs, current.sign_states, [](SignProp const& s) { return s.state; });
    }

    std::uint32_t next_sequence() const
    {
        return static_cast<std::uint32_t>(current.events.size() + current.sign_breaks.size());
    }

    void add_event(Q16Vector const& at, std::uint32_t kind, std::int32_t strength, std::uint8_t own_car)
    {
        current.events.push_back({at[0], at[1], at[2], kind, strength, own_car, next_sequence()});
    }

    void reset();
    PropSectorEntry sector_of(Q16Vector const& position) const;
    std::vector<PropContactResponse> contact(PropContactBody const* bodies, std::size_t count);
    void contact_one(PropContactBody const& body, PropContactResponse& response);
    void contact_post(PostProp& post, PropContactBody const& body, BodyBox const& box,
                      PropContactResponse& response);
    void contact_cone(ConeProp& cone, PropContactBody const& body, BodyBox const& box,
                      PropContactResponse& response);
    void contact_sign(SignProp& sign, PropContactBody const& body, BodyBox const& box,
                      PropContactResponse& response);
    void step_cone(ConeProp& cone);
    std::int32_t tumbling_cone_support(Q16Vector const& row1, Q16Vector const& n) const;
    void settle_cone(ConeProp& cone, std::int32_t h, Q16Vector const& n) const;
    void step_post(PostProp& post);
    void step_sign(SignProp& sign);
};

PropContacts::PropContacts(scene::PropResources const& cones, scene::PropResources const& posts,
                           scene::PropResources const& signs,
                           std::span<std::array<int, 2> const> sector_centres, HpcSurface const& surface,
                           bool low_gravity)
    : PropContacts(
          cones, posts, signs, sector_centres,
          [&surface](std::int32_t x, std::int32_t z, std::uint32_t cached_face) {
              std::optional<std::uint16_t> cached;
              if ((cached_face & 0x00FF0000u) != 0) {
                  cached = static_cast<std::uint16_t>(cached_face);
              }
              return surface.query_prop_height(x, z, cached);
          },
          low_gravity)
{
}

PropContacts::PropContacts(scene::PropResources const& cones, scene::PropResources const& posts,
                           scene::PropResources const& signs,
                           std::span<std::array<int, 2> const> sector_centres, PropHeightQuery height_query,
                           bool low_gravity)
    : impl_(std::make_unique<Impl>())
{
    Impl& m = *impl_;
    m.canonical_cones = family_poses_from_resource(cones);
    m.canonical_posts = family_poses_from_resource(posts);
    m.canonical_signs = family_poses_from_resource(signs);

    if (sector_centres.empty()) {
        throw std::runtime_error("Props: original terrain sector grid is missing");
    }
    m.sector_centres.assign(sector_centres.begin(), sector_centres.end());
    std::size_t columns = 0;
    while (columns < m.sector_centres.size() && m.sector_centres[columns][1] == m.sector_centres[0][1]) {
        ++columns;
    }
    if (m.sector_centres.size() % columns != 0) {
        throw std::runtime_error("Props: original sector rows are incomplete");
    }
    m.sector_columns = static_cast<std::uint32_t>(columns);
    m.sector_rows = static_cast<std::uint32_t>(m.sector_centres.size() / columns);
    m.sector_min_x = m.sector_centres[0][0];
    m.sector_max_z = m.sector_centres[0][1];
    for (auto const& centre : m.sector_centres) {
        m.sector_min_x = std::min(m.sector_min_x, centre[0]);
        m.sector_max_z = std::max(m.sector_max_z, centre[1]);
    }

    m.height_query = std::move(height_query);
    m.low_gravity = low_gravity;
    if (!m.height_query || cones.instances.size() > max_cones || posts.instances.size() > max_posts ||
        signs.instances.size() > max_signs) {
        throw std::runtime_error("Props: invalid original controller registration");
    }

    for (auto const& instance : cones.instances) {
        ConeProp cone;
        cone.node = instance.first;
        cone.rows = prop_identity_rows();
        cone.home_position = translation_of(m.canonical_cones.poses.at(cone.node));
        cone.ground_normal = {0, q16_one, 0};
        cone.cached_face = 0;
        cone.face_valid = 1;
        cone.state = ConeState::untouched;
        m.cones.push_back(cone);
    }
    for (auto const& instance : posts.instances) {
        PostProp post;
        post.node = instance.first;
        post.home_pose = m.canonical_posts.poses.at(post.node);
        m.posts.push_back(post);
    }
    for (auto const& instance : signs.instances) {
        SignProp sign;
        sign.node = instance.first;
        sign.home_pose = m.canonical_signs.poses.at(sign.node);
        for (std::size_t j = 0; j < signs.actors.size(); ++j) {
            // Walk up from j; the step bound guards against a parent cycle in bad data.
            std::int64_t at = static_cast<std::int64_t>(j);
            for (std::size_t guard = 0; at >= 0 && guard <= signs.actors.size(); ++guard) {
                if (at == static_cast<std::int64_t>(sign.node)) {
                    sign.subtree.push_back(static_cast<std::uint32_t>(j));
                    break;
                }
                if (static_cast<std::size_t>(at) >= signs.actors.size()) {
                    break;
                }
                at = signs.actors[static_cast<std::size_t>(at)].parent;
            }
        }
        m.signs.push_back(std::move(sign));
    }
    m.post_sectors.resize(m.posts.size());
    m.cone_sectors.resize(m.cones.size());
    m.sign_sectors.resize(m.signs.size());
    m.reset();
}

PropContacts::~PropContacts() = default;
PropContacts::PropContacts(PropContacts&& other) noexcept = default;
PropContacts& PropContacts::operator=(PropContacts&& other) noexcept = default;

void PropContacts::Impl::reset()
{
    current = PropState{};
    current.cone_poses = canonical_cones.poses;
    current.cone_visible = canonical_cones.visible;
    current.post_poses = canonical_posts.poses;
    current.post_visible = canonical_posts.visible;
    current.sign_poses = canonical_signs.poses;
    current.sign_visible = canonical_signs.visible;

    for (auto& cone : cones) {
        ConeProp fresh;
        fresh.node = cone.node;
        fresh.home_position = cone.home_position;
        fresh.cached_face = cone.cached_face;
        fresh.face_valid = cone.face_valid;
        fresh.rows = prop_identity_rows();
        fresh.ground_normal = {0, q16_one, 0};
        fresh.state = ConeState::untouched;
        fresh.position = fresh.home_position;
        cone = fresh;
        write_pose(current.cone_poses[cone.node], cone.rows, cone.position);
    }
    for (auto& post : posts) {
        post.state = PostState::standing;
        post.touched = 0;
        post.hard_hit = 0;
        post.topple_rate = 0;
        post.delay = 0;
        post.rows = rows_of(post.home_pose);
        post.position = translation_of(post.home_pose);
        post.base_point = {post.position[0], wrap_add(post.position[1], post_height), post.position[2]};
        post.top_point = post.base_point;
        if (auto const sample = height_query(post.position[0], post.position[2], 0)) {
            post.ground_normal = sample->plane;
        } else {
            current.prop_missing_surface = true;
        }
    }
    for (auto& sign : signs) {
        sign.state = SignState::standing;
        sign.fall_rate = 0;
        sign.rows = rows_of(sign.home_pose);
        sign.position = translation_of(sign.home_pose);
        auto const [x, y, z] = sign.position;
        auto const r = sign.rows[0];
        sign.corner_a = {wrap_add(x, r[0]), wrap_add(wrap_add(y, q16_one), r[1]), wrap_add(z, r[2])};
        sign.corner_b = {wrap_sub(x, r[0]), wrap_sub(wrap_add(y, q16_one), r[1]), wrap_sub(z, r[2])};
        if (auto const sample = height_query(x, z, 0)) {
            sign.ground_normal = sample->plane;
        } else {
            current.prop_missing_surface = true;
        }
    }
    rebuild_state_lists();
    previous = current;
}

void PropContacts::reset()
{
    impl_->reset();
}

void PropContacts::step()
{
    Impl& m = *impl_;
    m.previous = m.current;
    m.current.prop_updates += 1;
    m.current.events.clear();
    m.current.sign_breaks.clear();
    m.current.prop_missing_surface = false;
    for (auto it = m.cones.rbegin(); it != m.cones.rend(); ++it) {
        m.step_cone(*it);
    }
    for (auto it = m.posts.rbegin(); it != m.posts.rend(); ++it) {
        m.step_post(*it);
    }
    for (auto it = m.signs.rbegin(); it != m.signs.rend(); ++it) {
        m.step_sign(*it);
    }
    m.rebuild_state_lists();
}

namespace {

// Friction on the ground (a cone slower than 64 stops, one turning slower than 64 stops turning),
// gravity in the air.
void slow_or_drop_cone(ConeProp& cone, bool low_gravity)
{
    if (cone.grounded != 0) {
        cone.velocity = vec_scale(cone.velocity, 58982);
        if (q16_length(cone.velocity) <= 64) {
            cone.velocity = {0, 0, 0};
            cone.moving = 0;
        }
        cone.spin = vec_scale(cone.spin, 58982);
        if (q16_length(cone.spin) <= 64) {
            cone.spin = {0, 0, 0};
            cone.rotating = 0;
        }
    } else {
        cone.velocity[1] = wrap_sub(cone.velocity[1], low_gravity ? 655 : 6553);
        cone.moving = 1;
    }
}

// A strike's pending spin and push, each limited in length; the cone is free from now on.
void take_cone_strike(ConeProp& cone)
{
    cone.spin[0] = wrap_sub(cone.spin[0], cone.pending_spin[0]);
    cone.spin[1] = wrap_sub(cone.spin[1], wrap_add(cone.pending_spin[1], cone.pending_spin[1]));
    cone.spin[2] = wrap_sub(cone.spin[2], cone.pending_spin[2]);
    std::int32_t const spin_length = q16_length(cone.spin);
    cone.rotating = spin_length != 0 ? 1 : 0;
    limit_length(cone.spin, spin_length, 0x8000, 0x80000000LL);
    for (int k = 0; k < 3; ++k) {
        cone.velocity[k] = wrap_add(cone.velocity[k], mul(mul(cone.pending_push[k], 6553), 13107));
    }
    std::int32_t const speed = q16_length(cone.velocity);
    cone.moving = speed != 0 ? 1 : 0;
    limit_length(cone.velocity, speed, 0x20000, 0x200000000LL);
    cone.state = ConeState::free;
}

// The cone moves by its velocity and turns by its spin about rows 1, 2 and 0, every turn taken
// from the spin before any is applied.
void move_and_turn_cone(ConeProp& cone)
{
    if (cone.moving != 0) {
        for (int k = 0; k < 3; ++k) {
            cone.position[k] = wrap_add(cone.position[k], cone.velocity[k]);
        }
    }
    if (cone.rotating == 0) {
        return;
    }
    std::array<std::int16_t, 3> turns{};
    for (int k = 0; k < 3; ++k) {
        turns[k] = static_cast<std::int16_t>((static_cast<std::int64_t>(cone.spin[k]) * 651) >> 16);
    }
    for (int k : {1, 2, 0}) {
        if (turns[k] == 0) {
            continue;
        }
        Q16Rows const rotation = prop_rotation_matrix(cone.rows[k], turns[k]);
        for (int i = 0; i < 3; ++i) {
            if (i != k) {
                cone.rows[i] = unit_vector_q16(from_frame(cone.rows[i], rotation));
            }
        }
    }
}

// The cone laid along the ground: upright when nearly so, else on its side.
void align_cone(ConeProp& cone, Q16Vector const& n)
{
    std::int32_t const d = prop_dot(cone.rows[1], n);
    if (d > 32826) {
        cone.rows[1] = n;
    } else {
        Q16Vector p = wrap_sub(cone.rows[1], vec_scale(n, d));
        if (q16_length(p) == 0) {
            cone.rows[1] = n;
        } else {
            p = unit_vector_q16(p);
            cone.rows[1] = unit_vector_q16(wrap_sub(p, vec_scale(n, 61602)));
        }
    }
    Q16Vector const row1 = cone.rows[1];
    Q16Vector const row0 = unit_vector_q16(reject(cone.rows[0], row1));
    cone.rows[0] = row0;
    cone.rows[2] = unit_vector_q16(prop_cross(row0, row1));
    cone.aligned = 1;
}

} // namespace

// The support height of a tumbling cone from the support curve of its tilt against the ground.
std::int32_t PropContacts::Impl::tumbling_cone_support(Q16Vector const& row1, Q16Vector const& n) const
{
    std::int32_t const d = prop_dot(row1, n);
    std::int64_t const magnitude = std::min<std::int64_t>(std::llabs(d), 0xFFFF);
    auto const q = static_cast<std::int32_t>(magnitude >> 4);
    double const theta = std::asin(q / 4095.0);
    auto const t0 = static_cast<std::int32_t>(std::trunc(theta * 65536.0));
    auto const t = static_cast<std::int32_t>((static_cast<std::int64_t>(t0) * 651) >> 16);
    std::int32_t const tilt = d > 0 ? 1024 + t : 1024 - t;
    if (tilt < support_knee_low) {
        return mul(support_slope_low, tilt) + 30146;
    }
    if (tilt < support_knee_high) {
        return mul(support_slope_mid, tilt) + support_offset_mid;
    }
    return mul(support_slope_high, tilt) + support_offset_high;
}

// A cone touching the ground at height h stands on its support height there (a tumbling cone on
// its tilt's, a still one upright or lying, and then at rest) and slides along the ground.
void PropContacts::Impl::settle_cone(ConeProp& cone, std::int32_t h, Q16Vector const& n) const
{
    std::int32_t support = 0;
    if (cone.rotating != 0) {
        cone.aligned = 0;
        support = tumbling_cone_support(cone.rows[1], n);
    } else {
        if (cone.aligned == 0) {
            align_cone(cone, n);
        }
        std::int64_t const upright = std::llabs(prop_dot(cone.rows[1], n));
        support = upright > 32826 ? 30146 : lying_height;
        if (cone.moving == 0) {
            cone.state = ConeState::resting;
        }
    }
    if (n[1] == 0) {
        throw std::runtime_error("Props: original fixed division has a zero divisor");
    }
    auto const lift = static_cast<std::int32_t>((static_cast<std::int64_t>(support) << 16) / n[1]);
    cone.position[1] = wrap_add(h, lift);
    if (cone.moving != 0) {
        cone.velocity = reject(cone.velocity, n);
    }
    cone.grounded = 1;
}

void PropContacts::Impl::step_cone(ConeProp& cone)
{
    if (cone.state == ConeState::resting) {
        return;
    }
    slow_or_drop_cone(cone, low_gravity);
    if (cone.state == ConeState::struck) {
        take_cone_strike(cone);
    }
    move_and_turn_cone(cone);

    std::uint32_t const key = cone.cached_face | (cone.face_valid != 0 ? 0x10000u : 0u);
    if (auto const sample = height_query(cone.position[0], cone.position[2], key)) {
        cone.cached_face = sample->face();
        cone.face_valid = 1;
        cone.ground_normal = sample->plane;
        if (cone.position[1] >= wrap_add(wrap_add(sample->height, cone_radius), 26214)) {
            cone.grounded = 0;
        } else {
            settle_cone(cone, sample->height, cone.ground_normal);
        }
    } else {
        current.prop_missing_surface = true;
    }
    write_pose(current.cone_poses[cone.node], cone.rows, cone.position);
}

void PropContacts::Impl::step_post(PostProp& post)
{
    PostState const at_start = post.state;
    switch (post.state) {
    case PostState::struck:
        post.step_rotation = prop_rotation_matrix(post.topple_axis, -(post.topple_rate / 5760));
        post.state = PostState::toppling;
        break;
    case PostState::waiting:
        if (post.delay != 0) {
            post.delay -= 1;
        } else {
            post.state = PostState::springing_back;
            add_event(post.base_point, 19, 0x10000, 0);
        }
        break;
    case PostState::springing_back:
        if (post.rows[1][1] > 52427) {
            post.rows = rows_of(post.home_pose);
            post.state = PostState::standing;
        } else {
            turn_rows(post.rows, post.step_rotation);
        }
        write_pose(current.post_poses[post.node], post.rows, post.position);
        break;
    case PostState::toppling: {
        turn_rows(post.rows, post.step_rotation);
        write_pose(current.post_poses[post.node], post.rows, post.position);
        Q16Vector const& n = post.ground_normal;
        std::int32_t const d = prop_dot(post.rows[1], n);
        if (d <= 0) {
            Q16Vector const row1 = unit_vector_q16(wrap_sub(post.rows[1], vec_scale(n, d)));
            Q16Vector const row0 = unit_vector_q16(reject(post.rows[0], row1));
            post.rows[1] = row1;
            post.rows[0] = row0;
            post.rows[2] = unit_vector_q16(prop_cross(row0, row1));
            write_pose(current.post_poses[post.node], post.rows, post.position);
            post.state = post.hard_hit != 0 ? PostState::down_for_good : PostState::down;
        }
        break;
    }
    case PostState::standing:
    case PostState::down:
    case PostState::down_for_good:
        break;
    }
    if (at_start != PostState::struck && at_start != PostState::waiting) {
        post.top_point[0] = wrap_add(post.position[0], mul(post.rows[1][0], post_height));
        post.top_point[2] = wrap_add(post.position[2], mul(post.rows[1][2], post_height));
    }
}

void PropContacts::Impl::step_sign(SignProp& sign)
{
    if (sign.state != SignState::falling) {
        return;
    }
    Q16Rows const rotation = prop_rotation_matrix(sign.rows[0], sign.fall_rate);
    Q16Vector row1 = unit_vector_q16(from_frame(sign.rows[1], rotation));
    Q16Vector row2 = unit_vector_q16(from_frame(sign.rows[2], rotation));
    Q16Vector const& n = sign.ground_normal;
    std::int32_t const d = prop_dot(row2, n);
    if (d >= 0) {
        row2 = unit_vector_q16(wrap_sub(row2, vec_scale(n, d)));
        row1 = unit_vector_q16(reject(row1, row2));
        sign.state = SignState::down;
    }
    sign.rows[1] = row1;
    sign.rows[2] = row2;
    sign.rows[0] = unit_vector_q16(prop_cross(row1, row2));
    std::int32_t const s = sign.fall_rate > 0 ? 3276 : -3276;
    sign.position = wrap_sub(sign.pivot, vec_scale(row1, s));
    write_pose(current.sign_poses[sign.node], sign.rows, sign.position);
}

PropSectorEntry PropContacts::Impl::sector_of(Q16Vector const& position) const
{
    std::int32_t const column = (wrap_add(wrap_sub(position[0], sector_min_x), 0x200000) / 64) >> 16;
    std::int32_t const row = (wrap_add(wrap_sub(sector_max_z, position[2]), 0x200000) / 64) >> 16;
    if (column < 0 || static_cast<std::uint32_t>(column) >= sector_columns || row < 0 ||
        static_cast<std::uint32_t>(row) >= sector_rows) {
        return {0, 0};
    }
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                      static_cast<std::uint32_t>(row) * sector_columns),
            1};
}

std::vector<PropContactResponse> PropContacts::Impl::contact(PropContactBody const* bodies, std::size_t count)
{
    if (count > 16) {
        throw std::runtime_error("Props: contact dispatcher accepts up to sixteen original actors");
    }
    for (auto& post : posts) {
        post.touched = 0;
    }
    for (std::size_t i = 0; i < posts.size(); ++i) {
        post_sectors[i] = sector_of(posts[i].position);
    }
    for (std::size_t i = 0; i < cones.size(); ++i) {
        cone_sectors[i] = sector_of(cones[i].position);
    }
    for (std::size_t i = 0; i < signs.size(); ++i) {
        sign_sectors[i] = sector_of(signs[i].position);
    }
    std::vector<PropContactResponse> responses(count);
    for (std::size_t b = 0; b < count; ++b) {
        contact_one(bodies[b], responses[b]);
        current.prop_contacts += responses[b].contacts;
    }
    for (auto& post : posts) {
        if (post.state == PostState::down && post.touched == 0) {
            post.step_rotation = prop_rotation_matrix(post.topple_axis, mul(post.topple_rate, 13107) / 5760);
            post.state = PostState::waiting;
            post.delay = 10;
        }
    }
    rebuild_state_lists();
    return responses;
}

void PropContacts::Impl::contact_one(PropContactBody const& body, PropContactResponse& response)
{
    PropSectorEntry const own = sector_of(body.pose.position);
    if (own.valid == 0) {
        return;
    }
    auto const count = static_cast<std::int64_t>(sector_centres.size());
    std::int32_t const l = own.sector;
    auto const [cx, cz] = sector_centres[static_cast<std::size_t>(l)];
    std::int32_t const x = body.pose.position[0];
    std::int32_t const z = body.pose.position[2];
    std::int32_t a = 0;
    if (wrap_sub(x, 0x48000) < wrap_sub(cx, 0x200000)) {
        a = -1;
    } else if (wrap_add(cx, 0x200000) < wrap_add(x, 0x48000)) {
        a = 1;
    }
    auto const columns = static_cast<std::int32_t>(sector_columns);
    std::int32_t g = 0;
    if (wrap_add(cz, 0x200000) < wrap_add(z, 0x48000)) {
        g = -columns;
    } else if (wrap_sub(z, 0x48000) < wrap_sub(cz, 0x200000)) {
        g = columns;
    }
    std::vector<std::int32_t> list{l};
    auto const add = [&](std::int64_t index) {
        // A single-column grid can name one neighbour twice; it is tested once.
        if (index >= 0 && index < count &&
            std::find(list.begin(), list.end(), static_cast<std::int32_t>(index)) == list.end()) {
            list.push_back(static_cast<std::int32_t>(index));
        }
    };
    if (a != 0) {
        add(static_cast<std::int64_t>(l) + a);
    }
    if (g != 0) {
        add(static_cast<std::int64_t>(l) + g);
    }
    if (a != 0 && g != 0 && a + g != 0) {
        add(static_cast<std::int64_t>(l) + a + g);
    }

    std::optional<BodyBox> box;
    auto const body_box = [&]() -> BodyBox const& {
        if (!box) {
            BodyBox made;
            made.half = car_body_half_extents(body.car);
            made.reach = q16_length(made.half);
            box = made;
        }
        return *box;
    };
    for (std::int32_t sector : list) {
        for (std::size_t i = 0; i < posts.size(); ++i) {
            if (post_sectors[i].valid != 0 && post_sectors[i].sector == sector) {
                contact_post(posts[i], body, body_box(), response);
            }
        }
        for (std::size_t i = 0; i < cones.size(); ++i) {
            if (cone_sectors[i].valid != 0 && cone_sectors[i].sector == sector) {
                contact_cone(cones[i], body, body_box(), response);
            }
        }
        for (std::size_t i = 0; i < signs.size(); ++i) {
            if (sign_sectors[i].valid != 0 && sign_sectors[i].sector == sector) {
                contact_sign(signs[i], body, body_box(), response);
            }
        }
    }
}

void PropContacts::Impl::contact_post(PostProp& post, PropContactBody const& body, BodyBox const& box,
                                      PropContactResponse& response)
{
    if (post.state == PostState::down_for_good) {
        return;
    }
    Q16Vector const d = wrap_sub(post.position, body.pose.position);
    if (beyond_reach(d, box.half[0]) ||
        static_cast<std::int64_t>(q16_length(d)) >= static_cast<std::int64_t>(box.reach) + post_height) {
        return;
    }
    if (!in_box(post.base_point, body, box, 13107) && !in_box(post.top_point, body, box, 13107)) {
        return;
    }
    response.contacts += 1;
    post.touched = 1;
    switch (post.state) {
    case PostState::waiting:
        post.delay = 10;
        return;
    case PostState::standing:
    case PostState::springing_back:
        break;
    default:
        return;
    }
    Q16Vector const& v = body.velocity;
    std::int32_t strength = static_cast<std::int32_t>(
        std::min<std::int64_t>(3 * static_cast<std::int64_t>(q16_length(v)), 0x10000));
    std::uint32_t kind = 18;
    if (post.state == PostState::standing) {
        std::int32_t const s = q16_sqrt(static_cast<std::uint32_t>(mul(v[0], v[0])) +
                                        static_cast<std::uint32_t>(mul(v[2], v[2])));
        if (s <= 262) {
            post.topple_axis = {q16_one, 0, 0};
        } else {
            auto const k = static_cast<std::int32_t>((std::int64_t{1} << 32) / s);
            post.topple_axis = {mul(wrap_sub(0, v[2]), k), 0, mul(v[0], k)};
        }
        post.topple_rate = 0x190000;
        Q16Vector const brake = vec_scale(v, -6553);
        for (int c = 0; c < 3; ++c) {
            response.force[c] = wrap_add(response.force[c], brake[c]);
        }
        Q16Vector const p = to_frame(d, body.pose.rows);
        Q16Vector const local = to_frame(brake, body.pose.rows);
        Q16Vector const moment = prop_cross(p, local);
        for (int c = 0; c < 3; ++c) {
            response.moment[c] = wrap_add(response.moment[c], moment[c]);
        }
        post.hard_hit = s > 0x10000 ? 1 : 0;
        if (post.hard_hit != 0) {
            kind = 20;
            strength = 0x10000;
        }
    }
    post.state = PostState::struck;
    raise_feedback(response, body.own_car, strength);
    add_event(post.base_point, kind, strength, body.own_car);
}

void PropContacts::Impl::contact_cone(ConeProp& cone, PropContactBody const& body, BodyBox const& box,
                                      PropContactResponse& response)
{
    std::int32_t const r = cone_radius;
    Q16Vector const d = wrap_sub(cone.position, body.pose.position);
    if (beyond_reach(d, box.half[0]) ||
        static_cast<std::int64_t>(q16_length(d)) >= static_cast<std::int64_t>(box.reach) + r) {
        return;
    }
    Q16Vector const q = to_frame(d, body.pose.rows);
    for (int k = 0; k < 3; ++k) {
        if (std::llabs(q[k]) > static_cast<std::int64_t>(box.half[k]) + r) {
            return;
        }
    }
    response.contacts += 1;

    Q16Vector const n = cone.ground_normal;
    Q16Vector w{};
    Q16Vector u{};
    if (cone.grounded != 0) {
        Q16Vector const flat = wrap_sub(d, vec_scale(n, prop_dot(n, d)));
        std::int32_t const flat_length = q16_length(flat);
        w = flat_length < 262 ? unit_vector_q16(d) : unit_vector_q16(flat);
        u = flat_length > 261 ? to_frame(w, body.pose.rows) : unit_vector_q16(q);
    } else {
        w = unit_vector_q16(d);
        u = unit_vector_q16(q);
    }

    std::optional<std::int64_t> t;
    for (int k = 0; k < 3; ++k) {
        std::int64_t const reach = static_cast<std::int64_t>(box.half[k]) + r;
        std::int64_t t_k = 0;
        if (u[k] >= 656) {
            t_k = (reach - q[k]) * 0x10000 / u[k];
        } else if (u[k] < -655) {
            t_k = std::llabs(q[k] + reach) * 0x10000 / -static_cast<std::int64_t>(u[k]);
        } else {
            continue;
        }
        if (t_k < 0x7D000000 && (!t || t_k < *t)) {
            t = t_k;
        }
    }
    if (t) {
        auto const distance = static_cast<std::int32_t>(*t);
        for (int k = 0; k < 3; ++k) {
            cone.position[k] = wrap_add(cone.position[k], mul(w[k], distance));
        }
    }

    std::int32_t const closing = prop_dot(w, wrap_sub(body.velocity, cone.velocity));
    std::int32_t const scale = low_gravity ? 0x60000 : 0x40000;
    auto const impulse = static_cast<std::int32_t>(static_cast<std::uint32_t>(mul(scale, closing)) * 10u);
    cone.pending_spin = {0, 0, 0};
    cone.pending_push = vec_scale(w, impulse);
    if (cone.grounded != 0 && std::llabs(closing) > (low_gravity ? 1310 : 13107)) {
        Q16Vector const kick = vec_scale(n, impulse);
        for (int k = 0; k < 3; ++k) {
            cone.pending_push[k] = wrap_add(cone.pending_push[k], kick[k]);
        }
        Q16Vector const a = to_frame(cone.pending_push, cone.rows);
        Q16Vector const b = to_frame({0, -r, 0}, cone.rows);
        cone.pending_spin = prop_cross(b, a);
    }
    cone.state = ConeState::struck;
    write_pose(current.cone_poses[cone.node], cone.rows, cone.position);

    std::int64_t const tripled = 3 * static_cast<std::int64_t>(closing);
    auto const strength = static_cast<std::int32_t>(tripled <= 0x10000 ? tripled : 0x10000);
    raise_feedback(response, body.own_car, strength);
    add_event(cone.position, 6, strength, body.own_car);
}

void PropContacts::Impl::contact_sign(SignProp& sign, PropContactBody const& body, BodyBox const& box,
                                      PropContactResponse& response)
{
    if (sign.state != SignState::standing) {
        return;
    }
    Q16Vector const d = wrap_sub(sign.position, body.pose.position);
    if (beyond_reach(d, box.half[0]) ||
        static_cast<std::int64_t>(q16_length(d)) >= static_cast<std::int64_t>(box.reach) + 0x30000) {
        return;
    }
    if (!in_box(sign.corner_a, body, box, 13107) && !in_box(sign.corner_b, body, box, 13107)) {
        return;
    }
    response.contacts += 1;
    std::int32_t const speed = q16_length(body.velocity);
    if (speed > 0x8000) {
        raise_feedback(response, body.own_car, 0x10000);
        current.sign_breaks.push_back({sign.node, current.sign_poses[sign.node], body.velocity[0],
                                       body.velocity[1], body.velocity[2], next_sequence()});
        sign.state = SignState::down;
        for (std::uint32_t node : sign.subtree) {
            current.sign_visible[node] = 0;
        }
        return;
    }
    std::int32_t const strength = 2 * speed;
    raise_feedback(response, body.own_car, std::clamp(strength, 0, 0x10000));
    add_event(sign.position, 18, strength, body.own_car);
    auto rate = static_cast<std::int16_t>((7 * static_cast<std::int64_t>(strength) + 0x30000) / 5760);
    std::int32_t offset = 3276;
    Q16Vector const up = sign.rows[1];
    if (prop_dot(up, body.velocity) < 0) {
        rate = static_cast<std::int16_t>(-rate);
        offset = 62260;
    }
    sign.fall_rate = rate;
    for (int k = 0; k < 3; ++k) {
        sign.pivot[k] = wrap_add(sign.position[k], mul(offset, up[k]));
    }
    sign.state = SignState::falling;
}

PropContactResponse PropContacts::contact_body(PropContactBody const& body)
{
    return impl_->contact(&body, 1).front();
}

std::vector<PropContactResponse> PropContacts::contact_bodies(PropContactBody const* bodies,
                                                              std::size_t count)
{
    return impl_->contact(bodies, count);
}

PropState const& PropContacts::state() const
{
    return impl_->current;
}

PropState PropContacts::present(float fraction) const
{
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Prop presentation requires a finite fraction");
    }
    Impl const& m = *impl_;
    PropState result = m.current;
    float const clamped = std::clamp(fraction, 0.0f, 1.0f);
    if (clamped == 1.0f) {
        return result;
    }
    auto const blend = [clamped](std::vector<Pose>& poses, std::vector<Pose> const& from) {
        for (std::size_t i = 0; i < poses.size() && i < from.size(); ++i) {
            poses[i] = scene::interpolate_pose(from[i], poses[i], clamped);
        }
    };
    blend(result.cone_poses, m.previous.cone_poses);
    blend(result.post_poses, m.previous.post_poses);
    blend(result.sign_poses, m.previous.sign_poses);
    return result;
}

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
    if (cone_bytes.size() != captured_cone_size * m.cones.size() || post_records.size() != m.posts.size() ||
        sign_bytes.size() != captured_sign_size * m.signs.size() || sign_poses.size() != m.signs.size()) {
        throw std::runtime_error("Props: captured controller counts differ from canonical registration");
    }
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
        c.cached_face = static_cast<std::uint16_t>(in.u32());
        c.face_valid = static_cast<std::uint8_t>(in.u32());
        std::uint32_t const code = in.u32();
        if (code > 4 || code == 3) {
            throw std::runtime_error("Props: unsupported captured cone state");
        }
        c.state = static_cast<ConeState>(code);
        c.grounded = static_cast<std::uint8_t>(in.u32());
        c.aligned = static_cast<std::uint8_t>(in.u32());
        c.moving = static_cast<std::uint8_t>(in.u32());
        c.rotating = static_cast<std::uint8_t>(in.u32());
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
        s.fall_rate = static_cast<std::int16_t>(in.u32());
        std::uint32_t const code = in.u32();
        if (code != 0 && code != 1 && code != 3) {
            throw std::runtime_error("Props: unsupported captured sign state");
        }
        s.state = static_cast<SignState>(code);
        Pose pose{};
        for (std::size_t k = 0; k < pose.size(); ++k) {
            pose[k] = to_fixed(static_cast<double>(sign_poses[i].matrix[k]));
        }
        s.rows = rows_of(pose);
        s.position = translation_of(pose);
        state.sign_poses.at(s.node) = pose;
        for (std::uint32_t node : s.subtree) {
            state.sign_visible.at(node) = sign_poses[i].visible;
        }
    }

    state.events.clear();
    state.sign_breaks.clear();
    state.prop_contacts = 0;
    state.prop_missing_surface = false;
    m.cones = std::move(cones);
    m.posts = std::move(posts);
    m.signs = std::move(signs);
    m.current = std::move(state);
    m.rebuild_state_lists();
    m.previous = m.current;
}

std::span<ConeProp const> PropContacts::cones() const
{
    return impl_->cones;
}
std::span<PostProp const> PropContacts::posts() const
{
    return impl_->posts;
}
std::span<SignProp const> PropContacts::signs() const
{
    return impl_->signs;
}
std::uint32_t PropContacts::sector_columns() const
{
    return impl_->sector_columns;
}
std::uint32_t PropContacts::sector_rows() const
{
    return impl_->sector_rows;
}
std::int32_t PropContacts::sector_min_x() const
{
    return impl_->sector_min_x;
}
std::int32_t PropContacts::sector_max_z() const
{
    return impl_->sector_max_z;
}
ConeProp& PropContacts::cone(std::size_t index)
{
    return impl_->cones.at(index);
}
PostProp& PropContacts::post(std::size_t index)
{
    return impl_->posts.at(index);
}
SignProp& PropContacts::sign(std::size_t index)
{
    return impl_->signs.at(index);
}

} // namespace varn::simulation
