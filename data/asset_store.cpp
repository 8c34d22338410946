/*
 * Turns a relative asset path into a canonical file under one of two roots and loads it as raw
 * bytes or as a parsed archive. A lookup splits the path into components, walks the bundled root
 * and, only when that finds nothing, walks the game-data root. Both read and archive go through
 * find, so the same path rules hold for them. A store with an engaged cache keeps parsed archives
 * by canonical path.
 */
#include "data/asset_store.hpp"

#include "data/file_error.hpp"
#include "data/path_within.hpp"
#include "data/utf8_path.hpp"

#include <cstddef>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace varn {
namespace fs = std::filesystem;

namespace {

bool separator(char c)
{
    return c == '/' || c == '\\';
}

// Splits a path into components, refusing anything but a plain relative path.
std::vector<std::string_view> split_components(std::string_view relative)
{
    // Refusing a colon keeps out drive prefixes such as "C:", and refusing a NUL keeps the text
    // from being cut short in a system call.
    if (relative.empty() || separator(relative.front()) || relative.find(':') != std::string_view::npos ||
        relative.find('\0') != std::string_view::npos)
        throw std::runtime_error("Asset paths must be relative to the game-data root");
    // The components are views into the caller's text, so they are valid only as long as that text
    // is.
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // Runs one step past the last character so that the final component is closed like the others:
    // "a/b" yields "a" at i = 1 and "b" at i = 3.
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && !separator(relative[i]))
            continue;
        std::string_view const component = relative.substr(start, i - start);
        if (component.empty() || component == "." || component == "..")
            throw std::runtime_error("Asset paths cannot contain empty, dot or parent components");
        components.push_back(component);
        // For "a/" this fires at i = 0 + 1, while "a" is being closed. Without it the next step
        // would report an empty component instead.
        if (i + 1 == relative.size())
            throw std::runtime_error("Asset paths cannot end with a separator");
        start = i + 1;
    }
    return components;
}

// Folds only A to Z and ignores the locale. Bytes of non-ASCII UTF-8 characters pass through
// unchanged, so those characters must match exactly.
char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

} // namespace

AssetStore::AssetStore(fs::path const& game_data_root, fs::path const& bundled_root)
{
    root_ = fs::canonical(game_data_root);
    // An empty path has no canonical form, so it is not converted; bundled_root_ then stays empty,
    // which resolve reads as "no bundled root".
    if (!bundled_root.empty())
        bundled_root_ = fs::canonical(bundled_root);
    if (!fs::is_directory(root_))
        throw std::runtime_error("Asset root is not a directory: " + display_path(root_));
    if (!bundled_root_.empty() && !fs::is_directory(bundled_root_))
        throw std::runtime_error("Bundled asset root is not a directory: " + display_path(bundled_root_));
}

AssetStore::AssetStore(AssetStore const& roots, std::function<void()> progress)
    : AssetStore(roots.root_, roots.bundled_root_)
{
    // Engaging the optional is what turns caching on; archive tests it to choose its route.
    cache_.emplace();
    progress_ = std::move(progress);
}

void AssetStore::progress() const
{
    // Calling an empty std::function would throw std::bad_function_call, and a plain store has no
    // hook.
    if (progress_)
        progress_();
}

std::optional<fs::path> AssetStore::resolve(std::string_view relative) const
{
    progress();
    std::vector<std::string_view> const components = split_components(relative);
    if (!bundled_root_.empty()) {
        // Only "not found" falls through to the game-data root. An exception here, for example for
        // an ambiguous component, ends the whole lookup.
        if (auto found = resolve_under_root(bundled_root_, components, relative))
            return found;
    }
    return resolve_under_root(root_, components, relative);
}

std::optional<fs::path> AssetStore::resolve_under_root(fs::path const& root,
                                                       std::vector<std::string_view> const& components,
                                                       std::string_view relative) const
{
    fs::path current = root;
    for (std::string_view const component : components) {
        // A file in the middle of the path means the asset does not exist; listing it as a
        // directory would throw instead.
        if (!fs::is_directory(fs::status(current)))
            return std::nullopt;
        std::optional<fs::path> match;
        // The scan goes on after a match. With both "Maps" and "maps" in one folder the lookup is
        // refused, even if one is spelled exactly as asked, so the result never depends on listing
        // order.
        for (fs::directory_entry const& entry : fs::directory_iterator(current)) {
            std::string const name = utf8_string(entry.path().filename());
            if (!same_ignoring_ascii_case(name, component))
                continue;
            if (match)
                throw std::runtime_error("Ambiguous ASCII-insensitive asset component: " +
                                         std::string(component));
            match = entry.path();
        }
        if (!match)
            return std::nullopt;
        // Symbolic links are resolved before the check, so it judges the real target. Doing this
        // for each component stops the walk before a directory outside the root is listed.
        current = fs::canonical(*match);
        if (!lies_within(current, root))
            throw std::runtime_error("Asset path escapes the game-data root: " + std::string(relative));
    }
    return current;
}

fs::path AssetStore::find(std::string_view relative) const
{
    std::optional<fs::path> found = resolve(relative);
    if (!found)
        throw std::runtime_error("Asset not found: " + std::string(relative));
    return std::move(*found);
}

std::vector<std::uint8_t> AssetStore::read(std::string_view relative) const
{
    std::vector<std::uint8_t> bytes = read_asset_file(find(relative), relative);
    progress();
    return bytes;
}

BfpArchive AssetStore::archive(std::string_view relative) const
{
    if (!cache_) {
        std::vector<std::uint8_t> bytes = read(relative);
        return about_file(relative, [&] { return BfpArchive::parse(std::move(bytes)); });
    }
    // The canonical path is the cache key, so spellings that differ only in ASCII case share one
    // entry.
    fs::path const file = find(relative);
    // A hit checks that the file is still a regular one but does not read it again, so later
    // changes to its contents are not seen.
    if (auto cached = cache_->find(file); cached != cache_->end()) {
        if (!fs::is_regular_file(fs::status(file)))
            throw std::runtime_error("Asset is not a regular file: " + std::string(relative));
        return cached->second;
    }
    std::vector<std::uint8_t> bytes = read_asset_file(file, relative);
    BfpArchive parsed = about_file(relative, [&] { return BfpArchive::parse(std::move(bytes)); });
    // Map entries do not move when others are inserted, so the reference stays valid. The archive
    // is stored before the hook runs and remains cached if the hook throws.
    BfpArchive const& stored = cache_->emplace(file, std::move(parsed)).first->second;
    progress();
    return stored;
}

std::vector<std::uint8_t> read_asset_file(fs::path const& file, std::string_view relative)
{
    std::string const name(relative);
    if (!fs::is_regular_file(fs::status(file)))
        throw std::runtime_error("Asset is not a regular file: " + name);
    std::uintmax_t const size = fs::file_size(file);
    // The size must fit both the signed count passed to the stream and the vector's size type, as
    // it is cast to each below.
    if (size > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max()) ||
        size > std::numeric_limits<std::size_t>::max())
        throw std::runtime_error("Asset is too large to read: " + name);
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error("Cannot open read-only asset: " + name);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size != 0) {
        stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        if (!stream || static_cast<std::uintmax_t>(stream.gcount()) != size)
            throw std::runtime_error("Cannot read complete asset: " + name);
    }
    // Looks one byte past the expected end to notice a file that grew after its size was taken;
    // one that shrank fails the read above.
    if (stream.peek() != std::ifstream::traits_type::eof())
        throw std::runtime_error("Asset changed size while reading: " + name);
    return bytes;
}

} // namespace varn
