/*
 * Lays out a small game-data root in which each archive is a file holding its own relative name,
 * so that no two have equal content.
 */
#include "tests/support/fingerprint_data.hpp"

namespace varn::test {

std::vector<std::string> fingerprint_archive_names()
{
    std::vector<std::string> names{"data/config.bfp", "data/allcars.bfp"};
    for (char const* prefix :
         {"donl", "silv", "thru", "bran", "oult", "dons", "crof", "knoc", "snet", "land"}) {
        names.push_back(std::string("data/") + prefix + "keep.bfp");
        names.push_back(std::string("data/") + prefix + "free.bfp");
    }
    return names;
}

void write_fingerprint_archives(std::filesystem::path const& root)
{
    for (std::string const& name : fingerprint_archive_names()) {
        write_file(root / name, name);
    }
}

FingerprintGameData::FingerprintGameData()
{
    // `root` is declared before `store`, so the directory exists by the time this body runs and is
    // destroyed after the store.
    write_fingerprint_archives(root.path());
    store = std::make_unique<AssetStore>(root.path(), std::filesystem::path{});
}

} // namespace varn::test
