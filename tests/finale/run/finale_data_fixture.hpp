#pragma once

// A game-data tree for the whole finale: the sample data with its track copied as track 1's
// archives, car models and shadows, driver tables the computer drivers accept, the sound banks and
// the finale's own archive.

#include "data/asset_store.hpp"
#include "data/bfp_archive.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/finale_writer.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/sound_bank_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

// Driver tables of 27 banks of 16 drivers with rows the computer driver accepts.
inline Bytes finale_driver_tables()
{
    ByteWriter w;
    w.u32(3);
    for (int c = 0; c < 10; ++c) {
        w.fixed("CAR" + std::to_string(c), 10);
    }
    w.u32(1104).u32(1105).u32(1112).u32(1116).u32(1120);
    for (int bank = 0; bank < 27; ++bank) {
        for (int i = 0; i < 16; ++i) {
            w.fixed("DRIVER" + std::to_string(i), 16);
            w.u8(static_cast<std::uint8_t>(1 + i / 2 % 8))
                .u8(0)
                .u8(static_cast<std::uint8_t>(1 + i % 10))
                .u8(3);
            w.u8(0).u8(1).u8(1).u8(2).u8(2).zeros(3).u32(0xC000).zeros(8);
        }
    }
    w.u32(2).u32(1).u32(3);
    w.i16(-5).i16(7).i16(100).i16(1).i16(2).i16(3);
    return w.bytes;
}

inline Bytes finale_lap_bounds()
{
    ByteWriter w;
    for (int p = 0; p < 24 + 90; ++p) {
        w.u16(static_cast<std::uint16_t>(60 + p)).u16(static_cast<std::uint16_t>(90 + p));
    }
    return w.bytes;
}

// Writes what the finale needs over a copy of the sample data into `root`.
inline void write_finale_data(std::filesystem::path const& root)
{
    namespace fs = std::filesystem;
    fs::copy(sample_data_root(), root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    write_bytes(root / "data/silvhor.bfp", write_finale_horizon());
    for (char const* part : {"keep", "free"}) {
        // Written rather than copied over: Windows' C++ library cannot copy over a file.
        test::write_file(root / "data" / (std::string("silv") + part + ".bfp"),
                         test::read_file(root / "data" / (std::string("donl") + part + ".bfp")));
    }
    // The sample's text tables stay after the driver tables and lap-time bounds.
    std::vector<Bytes> config{finale_driver_tables(), finale_lap_bounds()};
    {
        BfpArchive const sample = BfpArchive::parse([&] {
            AssetStore const store(root, "");
            return store.read("data/config.bfp");
        }());
        for (std::size_t m = 2; m < sample.size(); ++m) {
            auto const bytes = sample.member(m).bytes();
            config.emplace_back(bytes.begin(), bytes.end());
        }
    }
    write_bytes(root / "data/config.bfp", write_bfp(config));
    std::vector<Bytes> cars;
    for (std::uint8_t i = 0; i < 34; ++i) {
        cars.push_back(finale_vehicle_model(4.0, 1.8, 1.2, static_cast<std::uint8_t>(1 + i % 3)));
    }
    write_bytes(root / "data/allcars.bfp", write_bfp(cars));
    std::vector<std::uint8_t> const palette = make_shared_palette(2);
    write_bytes(root / "data/lowimage.bfp",
                write_bfp(std::vector<Bytes>{
                    make_bmp8(64, 64, palette, 256, std::vector<std::uint8_t>(64 * 64, 40)),
                    make_bmp8(64, 64, palette, 256, std::vector<std::uint8_t>(64 * 64, 128))}));
    write_sound_banks(root);
    write_bytes(root / "data/champfin.bfp", write_champfin());
}

// The finale's game data, written to a folder of its own and opened.
struct FinaleFiles {
    TempDir dir;
    std::optional<AssetStore> store;

    FinaleFiles()
    {
        write_finale_data(dir.path());
        store.emplace(dir.path(), "");
    }
};

} // namespace varn::test
