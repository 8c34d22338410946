/*
 * Builds the trackside cones, posts and signs from scene prop families, keeps their state across
 * steps and tests car bodies against them through a grid of square terrain sectors. Construction
 * converts node matrices to fixed-point poses, derives the grid from the sector centres and ends
 * in a reset to the home poses. Each step saves the current state as the previous one before
 * moving the props, which lets the presentation blend between the two. A contact call should
 * follow the step: it files the props by sector, then tries each body against those in its own and
 * adjoining sectors.
 */
#include "simulation/prop_contacts.hpp"

#include "simulation/prop_contacts_impl.hpp"
#include "track/pose_interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace varn::simulation {
namespace {

// The largest number of controllers accepted per family, inclusive: 30 cones pass and 31 make the
// constructor throw.
constexpr std::size_t max_cones = 30;
constexpr std::size_t max_posts = 30;
constexpr std::size_t max_signs = 50;

// Entry i of the list belongs to record i, not to model node i, unlike the pose and visibility
// lists, which are indexed by node.
template <class Record, class Code>
void rebuild_states(std::vector<Record> const& records, std::vector<std::uint8_t>& states, Code code)
{
    states.clear();
    for (auto const& record : records) {
        states.push_back(static_cast<std::uint8_t>(code(record)));
    }
}

} // namespace

PropFamilyPoses family_poses_from_resource(scene::PropResources const& family)
{
    PropFamilyPoses result;
    result.poses.reserve(family.actors.size());
    for (auto const& node : family.actors) {
        Pose pose{};
        for (std::size_t i = 0; i < pose.size(); ++i) {
            // The sixteen matrix elements keep their flat order, so the translation lands in pose
            // elements 12 to 14, where pose_position reads it.
            pose[i] = prop_fixed(static_cast<double>(node.matrix[i]));
        }
        result.poses.push_back(pose);
    }
    result.visible.assign(result.poses.size(), 1);
    return result;
}

PropContacts::PropContacts(scene::PropResources const& cones, scene::PropResources const& posts,
                           scene::PropResources const& signs,
                           std::span<std::array<int, 2> const> sector_centres, HpcSurface const& surface,
                           bool low_gravity)
    : PropContacts(
          cones, posts, signs, sector_centres,
          [&surface](std::int32_t x, std::int32_t z, std::uint32_t cached_face) {
              // Face 0 can be a real face, so validity travels in separate bits: 0x00010005 offers
              // face 5 as the cached one, while 0x00000005 offers none and the surface has to
              // search. The surface is held by reference, and that reference stays good when the
              // object is moved.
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

    // Must come before the column count below, which reads the first centre.
    if (sector_centres.empty()) {
        throw std::runtime_error("Props: original terrain sector grid is missing");
    }
    m.sector_centres.assign(sector_centres.begin(), sector_centres.end());
    // The leading centres that share the first one's z form one row, so the list must run row by
    // row. With 12 centres of which the first 4 share a z, this gives 4 columns and 3 rows. The
    // first centre matches itself, so the count is at least 1 and the remainder below cannot
    // divide by zero.
    std::size_t columns = 0;
    while (columns < m.sector_centres.size() && m.sector_centres[columns][1] == m.sector_centres[0][1]) {
        ++columns;
    }
    if (m.sector_centres.size() % columns != 0) {
        throw std::runtime_error("Props: original sector rows are incomplete");
    }
    m.sector_columns = static_cast<std::uint32_t>(columns);
    m.sector_rows = static_cast<std::uint32_t>(m.sector_centres.size() / columns);
    // The smallest x and largest z are the centre of column 0 and row 0. sector_of measures from
    // there, so rows are numbered in the direction of falling z.
    m.sector_min_x = m.sector_centres[0][0];
    m.sector_max_z = m.sector_centres[0][1];
    for (auto const& centre : m.sector_centres) {
        m.sector_min_x = std::min(m.sector_min_x, centre[0]);
        m.sector_max_z = std::max(m.sector_max_z, centre[1]);
    }

    m.height_query = std::move(height_query);
    m.low_gravity = low_gravity;
    // Checked before the reset at the end of the constructor, because reset calls the height query
    // for every post and sign.
    if (!m.height_query || cones.instances.size() > max_cones || posts.instances.size() > max_posts ||
        signs.instances.size() > max_signs) {
        throw std::runtime_error("Props: invalid original controller registration");
    }

    for (auto const& instance : cones.instances) {
        ConeProp cone;
        cone.node = instance.first;
        cone.rows = prop_identity_rows();
        // The checked lookup rejects a controller whose node has no pose. Later code such as reset
        // indexes the poses by this node without a check, so the test has to happen here.
        cone.home_position = pose_position(m.canonical_cones.poses.at(cone.node));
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
        // Collects each node whose chain of parents reaches the sign's node, the node itself
        // included. If node 3 hangs from 2 and node 5 from 3, a sign at node 2 gets 2, 3 and 5.
        // Trying j in rising order keeps the list ascending. A negative parent marks a root and
        // ends the walk.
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
    // Sized once here; contact only overwrites the entries, so these must stay as long as the prop
    // lists they run parallel to.
    m.post_sectors.resize(m.posts.size());
    m.cone_sectors.resize(m.cones.size());
    m.sign_sectors.resize(m.signs.size());
    m.reset();
}

// The destructor and moves are defaulted here, where Impl is a complete type, as unique_ptr needs
// it to delete one. A moved-from object holds no Impl, so its other methods must not be called
// until it is assigned again.
PropContacts::~PropContacts() = default;
PropContacts::PropContacts(PropContacts&& other) noexcept = default;
PropContacts& PropContacts::operator=(PropContacts&& other) noexcept = default;

void PropContacts::Impl::rebuild_state_lists()
{
    rebuild_states(cones, current.cone_states, [](ConeProp const& c) { return c.state; });
    rebuild_states(posts, current.post_states, [](PostProp const& p) { return p.state; });
    rebuild_states(signs, current.sign_states, [](SignProp const& s) { return s.state; });
}

// Restores the props from the canonical poses and the home data kept in each record, so it can run
// any number of times without the scene resources.
void PropContacts::Impl::reset()
{
    // Zeroes the counters and empties the event lists too; the full pose lists are copied next
    // because they also hold nodes that carry no prop.
    current = PropState{};
    current.cone_poses = canonical_cones.poses;
    current.cone_visible = canonical_cones.visible;
    current.post_poses = canonical_posts.poses;
    current.post_visible = canonical_posts.visible;
    current.sign_poses = canonical_signs.poses;
    current.sign_visible = canonical_signs.visible;

    for (auto& cone : cones) {
        // Starting from a blank record clears velocity, spin, pending pushes and the motion flags
        // at once. Whatever must survive a reset has to be copied over by hand, so a new
        // persistent field in ConeProp needs a line here.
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
        post.rows = pose_rows(post.home_pose);
        post.position = pose_position(post.home_pose);
        post.base_point = {post.position[0], wrap_add(post.position[1], prop_post_height), post.position[2]};
        post.top_point = post.base_point;
        // The zero key means no cached face. Where the query finds no ground, the normal keeps its
        // former value and the missing-surface flag is raised instead of an exception.
        if (auto const sample = height_query(post.position[0], post.position[2], 0)) {
            post.ground_normal = sample->plane;
        } else {
            current.prop_missing_surface = true;
        }
    }
    for (auto& sign : signs) {
        sign.state = SignState::standing;
        sign.fall_rate = 0;
        sign.rows = pose_rows(sign.home_pose);
        sign.position = pose_position(sign.home_pose);
        auto const [x, y, z] = sign.position;
        auto const r = sign.rows[0];
        // The corners lie one unit above the sign's position, one row-0 length to either side. For
        // a sign at the origin with row 0 = (1, 0, 0), they are (1, 1, 0) and (-1, 1, 0).
        sign.corner_a = {wrap_add(x, r[0]), wrap_add(wrap_add(y, q16_one), r[1]), wrap_add(z, r[2])};
        sign.corner_b = {wrap_sub(x, r[0]), wrap_sub(wrap_add(y, q16_one), r[1]), wrap_sub(z, r[2])};
        if (auto const sample = height_query(x, z, 0)) {
            sign.ground_normal = sample->plane;
        } else {
            current.prop_missing_surface = true;
        }
    }
    rebuild_state_lists();
    // Making both states equal keeps a presentation right after a reset from blending in poses
    // from before it.
    previous = current;
}

void PropContacts::reset()
{
    impl_->reset();
}

void PropContacts::step()
{
    Impl& m = *impl_;
    // Must precede every change below, since present blends from this copy to the new poses.
    m.previous = m.current;
    m.current.prop_updates += 1;
    // Both lists are emptied together so that the shared sequence numbers restart at 0. Events
    // added by a later contact call stay until the next step, so readers should collect them
    // before then.
    m.current.events.clear();
    m.current.sign_breaks.clear();
    m.current.prop_missing_surface = false;
    // Each family runs from its last record to its first. The order is visible outside: events are
    // numbered in the order they are added.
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

PropSectorEntry PropContacts::Impl::sector_of(Q16Vector const& position) const
{
    // Adding 0x200000, or 32 units, moves the origin from the centre of the first sector to its
    // edge; dividing by 64 and dropping the fraction gives the index. A point 40 units right of
    // sector_min_x gives (40 + 32) / 64 = 1.125, so column 1.
    std::int32_t const column = (wrap_add(wrap_sub(position[0], sector_min_x), 0x200000) / 64) >> 16;
    std::int32_t const row = (wrap_add(wrap_sub(sector_max_z, position[2]), 0x200000) / 64) >> 16;
    if (column < 0 || static_cast<std::uint32_t>(column) >= sector_columns || row < 0 ||
        static_cast<std::uint32_t>(row) >= sector_rows) {
        // Sector 0 is a real sector, so callers must test valid before using the number.
        return {0, 0};
    }
    // Sectors are numbered row by row, matching the order of sector_centres: column 2 of row 1 in
    // a 4-column grid is sector 6.
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                      static_cast<std::uint32_t>(row) * sector_columns),
            1};
}

// One full contact pass: clear the touch marks, file the props by sector, test the bodies in
// order, then release the down posts that no body touched.
std::vector<PropContactResponse> PropContacts::Impl::contact(PropContactBody const* bodies, std::size_t count)
{
    // Tested before anything is written, so a refused call leaves the state as it was.
    if (count > 16) {
        throw std::runtime_error("Props: contact dispatcher accepts up to sixteen original actors");
    }
    for (auto& post : posts) {
        post.touched = 0;
    }
    // Sectors are taken once per call, from the positions at its start. A prop displaced while the
    // bodies are being tested is still looked up under its starting sector.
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
        // A down post that was left alone in this pass starts its 10-step wait. Its mark was
        // cleared above, so this has to come after the last body.
        if (post.state == PostState::down && post.touched == 0) {
            // The factor 13107 is about 0.2 in 16.16, and dividing 16.16 degrees by 5760 yields
            // 4096 units to a full turn. A topple rate of 90 degrees therefore gives 1179630 /
            // 5760 = 204 units, about 18 degrees, for each step of the way back.
            post.step_rotation = prop_rotation_matrix(post.topple_axis, mul(post.topple_rate, 13107) / 5760);
            post.state = PostState::waiting;
            post.delay = 10;
        }
    }
    // Bodies can change prop states after the step built these lists, so they are built again.
    rebuild_state_lists();
    return responses;
}

void PropContacts::Impl::contact_one(PropContactBody const& body, PropContactResponse& response)
{
    PropSectorEntry const own = sector_of(body.pose.position);
    // A body off the grid touches nothing, and its response stays all zero.
    if (own.valid == 0) {
        return;
    }
    auto const count = static_cast<std::int64_t>(sector_centres.size());
    std::int32_t const l = own.sector;
    auto const [cx, cz] = sector_centres[static_cast<std::size_t>(l)];
    std::int32_t const x = body.pose.position[0];
    std::int32_t const z = body.pose.position[2];
    std::int32_t a = 0;
    // 0x48000 is 4.5 units. A body that close to the sector's edge, 32 units from the centre, also
    // tests the neighbour there: at x = cx + 30, 34.5 exceeds 32 and a becomes 1.
    if (wrap_sub(x, 0x48000) < wrap_sub(cx, 0x200000)) {
        a = -1;
    } else if (wrap_add(cx, 0x200000) < wrap_add(x, 0x48000)) {
        a = 1;
    }
    auto const columns = static_cast<std::int32_t>(sector_columns);
    std::int32_t g = 0;
    // Rows run towards falling z, so the neighbour at larger z is one whole row earlier in the
    // list.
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
    // Near a corner the diagonal sector counts as well: from sector 5 of a 4-column grid, a = 1
    // and g = -4 give the list 5, 6, 1, 2. In a single-column grid the two offsets can cancel,
    // which would name the body's own sector again.
    if (a != 0 && g != 0 && a + g != 0) {
        add(static_cast<std::int64_t>(l) + a + g);
    }

    // The box is computed on the first prop found in a listed sector and reused for the rest. A
    // bad car number therefore raises its error only when a prop is near.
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
    // Posts, then cones, then signs within each sector, own sector first. Changing this order
    // changes the order in which events are numbered.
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

// Runs a whole pass for this body alone. A down post it does not touch starts waiting, even if
// another body touched that post in a separate call, so bodies sharing a step belong together in
// contact_bodies.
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
    // Clamping would let a NaN through, so it has to be refused first.
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Prop presentation requires a finite fraction");
    }
    Impl const& m = *impl_;
    PropState result = m.current;
    float const clamped = std::clamp(fraction, 0.0f, 1.0f);
    // At 1 the current poses are returned exactly, with no rounding from interpolation.
    if (clamped == 1.0f) {
        return result;
    }
    // Only poses are blended; visibility, states, events and counters are those of the current
    // step. A fraction of 0.25 gives poses a quarter of the way from the previous step to the
    // current one.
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

// The spans look straight into the Impl's records, so they show later steps and must not outlive
// the object.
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
// Throws std::out_of_range for a bad index. A state written through the reference reaches the
// state lists only at the next step, contact or reset.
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
