/*
 * Walks two model containers in step and reports the first place where they differ. One Comparison
 * holds the path of that place: same_model hands its lists to each, whose callbacks call same and,
 * for vertices and faces, each again, lengthening the path on the way down. Once a path is stored,
 * later comparisons change nothing, so the order of the calls decides which difference is named.
 */
#include "tests/support/model_compare.hpp"

#include <string>

namespace varn::test {
namespace {

struct Comparison {
    // Empty means equal so far, so a path passed to same must not be empty.
    std::string difference;

    template <class T> void same(T const& actual, T const& expected, std::string const& where)
    {
        if (difference.empty() && !(actual == expected)) {
            difference = where;
        }
    }

    template <class T, class Compare>
    void each(std::vector<T> const& actual, std::vector<T> const& expected, std::string const& where,
              Compare compare)
    {
        // Comparing the sizes first keeps expected[i] in range: node lists of 3 and 2 entries
        // store "nodes.size()" and the loop below never starts.
        same(actual.size(), expected.size(), where + ".size()");
        for (std::size_t i = 0; difference.empty() && i < actual.size(); ++i) {
            // With `where` "nodes" and i 2 the callback receives "nodes[2]", to which it appends
            // ".parent" and the like.
            compare(actual[i], expected[i], where + "[" + std::to_string(i) + "]");
        }
    }
};

} // namespace

::testing::AssertionResult same_model(ModelContainer const& actual, ModelContainer const& expected)
{
    Comparison c;
    using Model = ModelContainer;
    c.each(actual.nodes, expected.nodes, "nodes",
           [&](Model::Node const& a, Model::Node const& e, std::string const& at) {
               c.same(a.parent, e.parent, at + ".parent");
               c.same(a.matrix, e.matrix, at + ".matrix");
               c.same(a.id_flags, e.id_flags, at + ".id_flags");
               c.same(a.variants, e.variants, at + ".variants");
           });
    c.each(actual.meshes, expected.meshes, "meshes",
           [&](Model::Mesh const& a, Model::Mesh const& e, std::string const& at) {
               c.same(a.name, e.name, at + ".name");
               c.each(a.vertices, e.vertices, at + ".vertices",
                      [&](Model::Vertex const& va, Model::Vertex const& ve, std::string const& vat) {
                          // The eight numbers are compared as one array, so a differing normal is
                          // reported as its vertex, such as "meshes[0].vertices[5]", without the
                          // component.
                          c.same(std::array{va.x, va.y, va.z, va.nx, va.ny, va.nz, va.u, va.v},
                                 std::array{ve.x, ve.y, ve.z, ve.nx, ve.ny, ve.nz, ve.u, ve.v}, vat);
                      });
               c.each(a.faces, e.faces, at + ".faces",
                      [&](Model::Face const& fa, Model::Face const& fe, std::string const& fat) {
                          c.same(fa.vertex, fe.vertex, fat + ".vertex");
                          c.same(fa.texture, fe.texture, fat + ".texture");
                          c.same(fa.color, fe.color, fat + ".color");
                          c.same(fa.ghost_hidden, fe.ghost_hidden, fat + ".ghost_hidden");
                      });
               c.same(a.ghost_positions, e.ghost_positions, at + ".ghost_positions");
           });
    c.each(actual.textures, expected.textures, "textures",
           [&](Model::Texture const& a, Model::Texture const& e, std::string const& at) {
               c.same(a.name, e.name, at + ".name");
               c.same(a.bytes, e.bytes, at + ".bytes");
               c.same(a.webp, e.webp, at + ".webp");
           });
    c.same(actual.trailing_zero, expected.trailing_zero, "trailing_zero");
    if (c.difference.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "models differ at " << c.difference;
}

} // namespace varn::test
