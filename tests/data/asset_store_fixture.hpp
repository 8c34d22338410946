#pragma once

#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace varn::test {

// A game-data root in a temporary directory with Data/CONFIG.BFP and data2/empty.bin.
class AssetStoreTest : public testing::Test {
  protected:
    AssetStoreTest()
    {
        write_file(game / "Data/CONFIG.BFP", "config");
        write_file(game / "data2/empty.bin", "");
    }

    TempDir temp;
    std::filesystem::path const game = temp / "game";
};

} // namespace varn::test
