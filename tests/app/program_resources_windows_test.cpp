// varn.exe as Windows reads it: a program of the GUI subsystem (no console window beside the
// game), with the project's version and the menu entry's icon from its resource file.
#include "tests/support/build_tree.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <png.h>
#include <string>
#include <vector>
#include <windows.h>

namespace varn {
namespace {

std::filesystem::path program()
{
    return test::runtime_dir() / "varn.exe";
}

// Copied with memcpy because the offset need not be aligned. There is no bounds check, so the
// caller must keep at + 4 within the bytes.
std::uint32_t u32_at(std::vector<char> const& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST(ProgramResources, VarnExeIsAProgramOfTheGuiSubsystem)
{
    std::ifstream in(program(), std::ios::binary);
    // Binary mode and stream buffer iterators keep every byte, line ends and whitespace included,
    // so vector indexes equal file offsets.
    std::vector<char> const bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened gives an empty vector and stops here, before the fixed
    // offsets are read.
    ASSERT_GT(bytes.size(), 0x400u) << program();
    // The DOS header stores the file offset of the PE signature at 0x3c.
    std::uint32_t const pe = u32_at(bytes, 0x3c);
    ASSERT_EQ(std::string(bytes.data() + pe, 4), std::string("PE\0\0", 4));
    // The optional header follows the four-byte signature and the 20-byte file header.
    std::size_t const optional = pe + 24;
    std::uint16_t subsystem = 0;
    // The subsystem lies 68 bytes into the optional header for both 32-bit and 64-bit images. With
    // the signature at 0x80, the header starts at 0x98 and the field at 0xDC.
    std::memcpy(&subsystem, bytes.data() + optional + 68, sizeof subsystem);
    EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

std::wstring version_string(std::vector<char>& info, wchar_t const* name)
{
    void* value = nullptr;
    UINT length = 0;
    // String tables are keyed by language and code page in hex: 0409 is US English, 04B0 is 1200,
    // Unicode.
    std::wstring const key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
        // A missing entry becomes an empty string, so the caller's comparison fails instead of
        // reading a null pointer.
        return {};
    }
    return static_cast<wchar_t const*>(value);
}

TEST(ProgramResources, ItsVersionInformationIsTheProjectsVersion)
{
    DWORD ignored = 0;
    DWORD const size = GetFileVersionInfoSizeW(program().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program().c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block is the fixed version structure. The pointer leads into `info`, which must
    // outlive it.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit numbers: version 1.2.3 gives 0x00010002 here and 0x00030000 in
    // the lower half.
    EXPECT_EQ(fixed->dwFileVersionMS, (VARN_VERSION_MAJOR << 16) | VARN_VERSION_MINOR);
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(VARN_VERSION_PATCH) << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    std::string const version = VARN_VERSION;
    EXPECT_EQ(version_string(info, L"ProductVersion"), std::wstring(version.begin(), version.end()));
    EXPECT_EQ(version_string(info, L"FileVersion"), std::wstring(version.begin(), version.end()));
    EXPECT_EQ(version_string(info, L"ProductName"), L"VARN");
    EXPECT_EQ(version_string(info, L"OriginalFilename"), L"varn.exe");
}

// The picture of one icon resource: a PNG, decoded to RGBA.
struct IconPicture {
    // Both sizes stay 0 unless decoding succeeds, which the size checks in the icon test then
    // catch.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

IconPicture decode(void const* data, DWORD size)
{
    IconPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        return picture;
    }
    // Must be set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: 16x16 in
    // RGBA takes 1024 bytes.
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the pixel lookup in the icon test relies
    // on.
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        picture.width = image.width;
        picture.height = image.height;
    }
    png_image_free(&image);
    return picture;
}

TEST(ProgramResources, ItsIconIsTheMenuEntrysPictureAtEachSizeWindowsAsksFor)
{
    // Mapped as data only, so no program code runs and no dependencies are loaded.
    HMODULE const module =
        LoadLibraryExW(program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC const group = FindResourceW(module, L"VARN", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr) << "no icon named VARN";
    // The group is only a directory of sizes and ids; each picture is a separate icon resource.
    // Its memory belongs to the module, so FreeLibrary comes last.
    auto* const directory = static_cast<PBYTE>(LockResource(LoadResource(module, group)));
    ASSERT_NE(directory, nullptr);
    for (int const side : {16, 32, 48, 256}) {
        SCOPED_TRACE(side);
        // Returns the closest match, not necessarily the exact size, hence the check of the
        // decoded width and height.
        int const id = LookupIconIdFromDirectoryEx(directory, TRUE, side, side, LR_DEFAULTCOLOR);
        HRSRC const icon = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)); // RT_ICON
        ASSERT_NE(icon, nullptr);
        IconPicture const picture =
            decode(LockResource(LoadResource(module, icon)), SizeofResource(module, icon));
        ASSERT_EQ(picture.width, static_cast<std::uint32_t>(side));
        ASSERT_EQ(picture.height, static_cast<std::uint32_t>(side));
        // The menu entry's picture: its dark rounded square, transparent outside it.
        auto const pixel = [&](int x, int y) {
            std::uint8_t const* p = &picture.rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            // Red goes in the top byte and alpha in the lowest, so 0x1D2633FF is an opaque 1D, 26,
            // 33.
            return static_cast<std::uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        };
        // Halfway across, near the top edge: the row is 1, 2, 3 and 20 for the four sizes.
        EXPECT_EQ(pixel(side / 2, side * 5 / 64), 0x1D2633FFu);
        // Only alpha is compared, as the colour of a fully transparent pixel is not visible.
        EXPECT_EQ(pixel(0, 0) & 0xFF, 0u);
    }
    FreeLibrary(module);
}

} // namespace
} // namespace varn
