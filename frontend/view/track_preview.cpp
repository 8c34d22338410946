/*
 * Turns a track's model into lit, projected triangles on the CPU. Building a preview reads the
 * model from the archive, uploads its textures and works out one world matrix per node; drawing
 * then joins those matrices with the view for the current angle and appends finished screen
 * vertices to the frame. Matrices act on row vectors, so translation sits in row 3 and in a
 * product the inner transform comes first. The texture list and the indexed flags keep the order
 * of the model's textures, because a face's texture number looks up both.
 */
#include "frontend/view/track_preview.hpp"

#include "data/bfp_archive.hpp"
#include "data/image_decode.hpp"
#include "data/kr3d.hpp"
#include "gpu/texture_upload.hpp"

#include <SDL3/SDL_pixels.h>
#include <cmath>
#include <stdexcept>

namespace varn::frontend {

namespace {

using Vec3 = std::array<float, 3>;

float dot(Vec3 const& a, Vec3 const& b) noexcept
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Rounds to nearest, so 127.5 becomes 128. The callers shift the result into one byte of a colour,
// so a value outside 0..255 would spill into its neighbours.
std::uint32_t scaled(float value) noexcept
{
    return static_cast<std::uint32_t>(std::lround(value));
}

Matrix4 node_matrix(ModelContainer::Node const& node)
{
    Matrix4 m{};
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            // The sixteen floats are stored row by row: element 13 lands in row 3, column 1, the y
            // translation.
            m[r][c] = node.matrix[r * 4 + c];
        }
    }
    return m;
}

} // namespace

Matrix4 identity_matrix()
{
    Matrix4 m{};
    for (std::size_t i = 0; i < 4; ++i) {
        m[i][i] = 1.0f;
    }
    return m;
}

ModelContainer load_track_preview_model(AssetStore const& store, unsigned id)
{
    if (id > 9) {
        throw std::runtime_error("Original track preview ID must be within 0..9");
    }
    BfpCursor cursor(store.archive("data/liltrax.bfp"));
    // Members can only be passed over in order, so id 3 skips members 0, 1 and 2 and reads the
    // fourth.
    for (unsigned i = 0; i < id; ++i) {
        if (!cursor.skip()) {
            throw std::runtime_error("Track archive ended before the selected preview");
        }
    }
    std::optional<BfpMember> const member = cursor.next();
    if (!member) {
        throw std::runtime_error("Track archive does not contain the selected preview");
    }
    return parse_kr3d(member->bytes());
}

TrackPreview make_track_preview(AssetStore const& store, gpu::Renderer& renderer, unsigned id)
{
    TrackPreview preview;
    preview.model = load_track_preview_model(store, id);
    for (ModelContainer::Texture const& texture : preview.model.textures) {
        SurfacePtr const image = decode_bmp(texture.bytes, {});
        // The flag comes from the decoded surface, which is gone after this pass, and later
        // selects point sampling for the texture.
        preview.texture_indexed.push_back(SDL_ISPIXELFORMAT_INDEXED(image->format));
        preview.textures.push_back(gpu::upload_surface(renderer, image.get(), true, false));
    }
    preview.world = track_preview_world(preview.model.nodes);
    return preview;
}

std::vector<Matrix4> track_preview_world(std::vector<ModelContainer::Node> const& nodes)
{
    std::vector<Matrix4> world;
    world.reserve(nodes.size());
    for (ModelContainer::Node const& node : nodes) {
        Matrix4 matrix = node_matrix(node);
        // A negative parent marks a root, whose own matrix is already its world matrix. The list
        // holds only earlier nodes, so node 5 naming parent 7, or itself, throws.
        if (node.parent >= 0) {
            // A parent must come first: its world matrix is made already.
            matrix = multiply_matrices(world.at(static_cast<std::size_t>(node.parent)), matrix);
        }
        world.push_back(matrix);
    }
    return world;
}

Matrix4 rotate_matrix(Matrix4 const& m, float angle, std::array<float, 3> const& axis)
{
    // The axis must not be zero, since its length divides the components.
    float const length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    float const a = axis[0] / length;
    float const b = axis[1] / length;
    float const c = axis[2] / length;
    float const C = std::cos(angle);
    float const S = std::sin(angle);
    float const L = 1.0f - C;
    // The rotation is laid out for row vectors. With a quarter turn about z, row 0 is (0, 1, 0),
    // so a point on the x axis moves to the y axis.
    float const r[3][3] = {{L * a * a + C, L * a * b + S * c, L * a * c - S * b},
                           {L * a * b - S * c, L * b * b + C, L * b * c + S * a},
                           {L * a * c + S * b, L * b * c - S * a, L * c * c + C}};
    // Rows are read from m and written to a copy, because each new row needs all three old ones.
    // Row 3 is kept, so the rotation acts before m's translation.
    Matrix4 out = m;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t col = 0; col < 4; ++col) {
            out[i][col] = r[i][0] * m[0][col] + r[i][1] * m[1][col] + r[i][2] * m[2][col];
        }
    }
    return out;
}

Matrix4 multiply_matrices(Matrix4 const& outer, Matrix4 const& inner)
{
    // Must start at zero, as the products are added up in place.
    Matrix4 out{};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            for (std::size_t col = 0; col < 4; ++col) {
                out[i][col] += inner[i][k] * outer[k][col];
            }
        }
    }
    return out;
}

Matrix4 track_preview_view(float angle)
{
    // The last factor is 1/4096 and 2048 is half a turn, so angle 2048 gives no rotation and 3072
    // gives a quarter turn.
    float const theta = (angle - 2048.0f) * 6.28318548f * 0.000244140625f;
    Matrix4 const h = rotate_matrix(identity_matrix(), theta, {0, 0, 1});
    Matrix4 const t = rotate_matrix(identity_matrix(), -0.785398185f, {1, 0, 0});
    Matrix4 const f = rotate_matrix(identity_matrix(), 3.14159274f, {0, 0, 1});
    // Read from the inside out, a point is turned about z by the angle, tilted 45 degrees about x,
    // turned half round about z, and last moved 12 up in y. Changing the order would make the tilt
    // turn along with the track.
    Matrix4 const m1 = multiply_matrices(f, t);
    Matrix4 const m2 = multiply_matrices(m1, h);
    Matrix4 p = identity_matrix();
    p[3] = {0.0f, 12.0f, 0.0f, 1.0f};
    return multiply_matrices(p, m2);
}

gpu::TextureBinding track_face_binding(bool textured, SDL_GPUTexture* texture, bool indexed) noexcept
{
    gpu::TextureBinding b;
    // An untextured face keeps the binding's defaults here. Depth test and write below apply to
    // both kinds, so faces may be appended unsorted.
    if (textured) {
        b.texture = texture;
        b.indexed_point = indexed ? 1 : 0;
        b.alpha_test = 1;
    }
    b.depth_test = 1;
    b.depth_write = 1;
    b.clamp = 1;
    return b;
}

void draw_track_preview(TrackPreview const& preview, gpu::Frame& frame, bool available, float angle)
{
    Matrix4 const view = track_preview_view(angle);
    ModelContainer const& model = preview.model;
    if (model.nodes.empty()) {
        return;
    }
    float const k = available ? 1.0f : 0.0999984741f;
    float const ambient = 0.501960814f * k;
    float const diffuse = available ? 2.0f : 0.199996948f;
    // These are positions in view space, compared with corners already moved by the view, so the
    // lights stay put while the track turns.
    constexpr Vec3 lights[2] = {{-14.2375088f, 44.2552261f, 37.7687378f},
                                {0.623179317f, -2.42951632f, -0.998822749f}};
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        ModelContainer::Node const& node = model.nodes[i];
        // Only the first variant is drawn, and 0xffff there means no mesh. Skipping such a node
        // does not disturb its children, whose world matrices are made already.
        if (node.variants.empty() || node.variants[0] == 0xffff) {
            continue;
        }
        ModelContainer::Mesh const& mesh = model.meshes.at(node.variants[0]);
        Matrix4 const c = multiply_matrices(view, preview.world.at(i));
        for (ModelContainer::Face const& face : mesh.faces) {
            // Tested before anything of the face is appended. Indices have 16 bits, so 65533
            // vertices still leave room for three more, the last at index 65535.
            if (frame.vertices.size() + 3 > 65536) {
                throw std::runtime_error("Track preview exceeds the original 16-bit frame index range");
            }
            bool const textured = face.texture >= 0;
            gpu::DrawBatch batch;
            // Taken before the face's three indices are pushed, so it points at the first of them.
            // The indices count from the start of the frame's vertices, hence base vertex 0.
            batch.first = static_cast<std::uint32_t>(frame.indices.size());
            batch.count = 3;
            batch.base_vertex = 0;
            if (textured) {
                auto const t = static_cast<std::size_t>(face.texture);
                batch.binding =
                    track_face_binding(true, preview.textures.at(t).get(), preview.texture_indexed.at(t));
            } else {
                batch.binding = track_face_binding(false, nullptr, false);
            }
            frame.draws.push_back(std::move(batch));
            for (std::uint16_t const index : face.vertex) {
                ModelContainer::Vertex const& v = mesh.vertices.at(index);
                Vec3 const p{v.x * c[0][0] + v.y * c[1][0] + v.z * c[2][0] + c[3][0],
                             v.x * c[0][1] + v.y * c[1][1] + v.z * c[2][1] + c[3][1],
                             v.x * c[0][2] + v.y * c[1][2] + v.z * c[2][2] + c[3][2]};
                // A normal is a direction, so the translation row is left out. It is scaled back
                // to unit length below; a zero normal stays zero and gets ambient light only.
                Vec3 n{v.nx * c[0][0] + v.ny * c[1][0] + v.nz * c[2][0],
                       v.nx * c[0][1] + v.ny * c[1][1] + v.nz * c[2][1],
                       v.nx * c[0][2] + v.ny * c[1][2] + v.nz * c[2][2]};
                float const nl = std::sqrt(dot(n, n));
                if (nl > 0.0f) {
                    n = {n[0] / nl, n[1] / nl, n[2] / nl};
                }
                float g = ambient;
                for (Vec3 const& q : lights) {
                    Vec3 const e{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                    float const qq = dot(e, e);
                    // A light reaches 5000 units, the root of 25000000. Distance zero is left out
                    // because the direction would be divided by it.
                    if (qq > 0.0f && qq <= 25000000.0f) {
                        float const s = std::sqrt(qq);
                        // A light behind the surface adds nothing rather than darkening it. On an
                        // open track, one light at a cosine of 0.2 adds 0.4 to the ambient 0.502,
                        // giving 0.902 and a grey of 230.
                        g += diffuse * std::max(0.0f, dot({e[0] / s, e[1] / s, e[2] / s}, n));
                    }
                }
                // The sum can pass 1 with diffuse at 2, which would overflow the colour bytes.
                float const light = std::min(g, 1.0f);
                std::uint32_t colour = 0;
                if (textured) {
                    std::uint32_t const grey = scaled(light * 255.0f);
                    colour = 0xff000000u | grey << 16 | grey << 8 | grey;
                } else {
                    colour = 0xff000000u | scaled(face.color[0] * light) << 16 |
                             scaled(face.color[1] * light) << 8 | scaled(face.color[2] * light);
                }
                // The eye sits 100 units back along z. There is no clipping, so a corner at or
                // before 0.25 throws instead of being divided by a tiny or negative depth.
                float const d = p[2] + 100.0f;
                if (!std::isfinite(d) || d <= 0.25f) {
                    throw std::runtime_error("Original track preview crosses its recovered near plane");
                }
                // The index is taken before the vertex is pushed, so it names the vertex about to
                // be added.
                frame.indices.push_back(static_cast<std::uint16_t>(frame.vertices.size()));
                // Projects to 640x480 pixels, with the view's centre at 319.5, 239.5. The depth
                // value runs from 0 at distance 0.25 to 1 at 200, and the reciprocal of the
                // distance goes along as the fourth value.
                frame.vertices.push_back({(p[0] * 1.3999939f / d + 1.0f) * 320.0f - 0.5f,
                                          (1.0f - p[1] * 1.74999237f / d) * 240.0f - 0.5f,
                                          1.00125158f - 50.0f / (199.75f * d), 1.0f / d, colour, 0xff000000u,
                                          v.u, v.v});
            }
        }
    }
}

} // namespace varn::frontend
