#include "tests/support/bundled_store.hpp"

#include <filesystem>

namespace varn::test {

void BundledStore::SetUp()
{
    std::filesystem::path const root = std::filesystem::path(VARN_RUNTIME_DIR) / "assets/original-data";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << "build the sample data first: " << root;
    store.emplace(root, std::filesystem::path());
}

} // namespace varn::test
