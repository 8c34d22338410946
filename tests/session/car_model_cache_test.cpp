/*
 * Checks that a cache built around a caller's model set returns that very set for its own car id,
 * reads another id from an archive on disk once and returns the same object afterwards, and still
 * counts an id as not loaded when its load threw.
 */
#include "session/car_model_cache.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn {
namespace {

using test::Bytes;

// An archive whose model of member m carries the node value 1000 + m.
void write_car_archive(std::filesystem::path const& file)
{
    std::vector<Bytes> list;
    for (std::uint32_t member = 0; member < 34; ++member) {
        test::Kr3dSpec spec;
        spec.nodes = {{.id_flags = 1000 + member}};
        list.push_back(test::write_kr3d(spec));
    }
    Bytes const bytes = test::write_bfp(list);
    test::write_file(file, std::string(bytes.begin(), bytes.end()));
}

TEST(SessionCarModelCache, OwnSetThenEachIdentityOnce)
{
    test::TempDir data;
    write_car_archive(data / "data/allcars.bfp");
    AssetStore const store(data.path(), {});
    scene::CarModelSet own;
    own.car_id = 3;
    CarModelCache cache{own, {}};

    // Comparing addresses shows the cache refers to the caller's set and makes no copy, so own
    // must outlive both caches.
    EXPECT_EQ(&cache.get(store, 3), &own);
    EXPECT_FALSE(cache.loaded(3));
    scene::CarModelSet const& seven = cache.get(store, 7);
    EXPECT_EQ(seven.car_id, 7u);
    // Ties slot 0 to the archive member named in members[0], since each node value tells which
    // member it came from.
    EXPECT_EQ(seven.models[0].nodes.at(0).id_flags, 1000 + seven.members[0]);
    EXPECT_TRUE(cache.loaded(7));

    EXPECT_EQ(&cache.get(store, 7), &seven); // loaded once, kept
    EXPECT_THROW(cache.get(store, 11), std::out_of_range);

    test::TempDir empty;
    AssetStore const missing(empty.path(), {});
    CarModelCache failing{own, {}};
    EXPECT_ANY_THROW(failing.get(missing, 5));
    EXPECT_FALSE(failing.loaded(5)); // a failed load leaves the slot empty
}

} // namespace
} // namespace varn
