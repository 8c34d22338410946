#pragma once

#include "data/asset_store.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace varn::test {

// Tests over the sample game-data tree of the build, opened as the asset store a run would
// use; a test fails when the tree is missing.
class BundledStore : public testing::Test {
  protected:
    void SetUp() override;

    std::optional<AssetStore> store;
};

} // namespace varn::test
