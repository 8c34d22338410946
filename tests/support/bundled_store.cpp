/*
 * Opens the store before each test; a missing directory is a fatal failure, so the test body does
 * not run.
 */
#include "tests/support/bundled_store.hpp"

#include "tests/support/sample_root.hpp"

#include <filesystem>

namespace varn::test {

void BundledStore::SetUp()
{
    std::filesystem::path const root = sample_data_root();
    ASSERT_TRUE(std::filesystem::is_directory(root)) << "build the sample data first: " << root;
    store.emplace(root, std::filesystem::path());
}

} // namespace varn::test
