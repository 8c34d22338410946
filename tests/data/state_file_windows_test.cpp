#include "data/state_file.hpp"
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <windows.h>

// The writer's Windows side: a running save's temporary is known by its LockFileEx lock.
namespace varn {
namespace {

using test::read_file;
using test::TempDir;

TEST(StateFile, ASuccessfulWriteRemovesOnlyTheUnlockedTemporariesOfItsTarget)
{
    TempDir temp;
    auto const target = temp / "slot-1.dat";
    test::write_file(temp / "slot-1.dat.tmp-1", "left by a killed save");
    test::write_file(temp / "slot-1.dat.tmp-12a", "not ours");
    // A save still running holds the lock on its temporary file, as the writer does.
    test::write_file(temp / "slot-1.dat.tmp-11", "in flight");
    HANDLE const running = CreateFileW((temp / "slot-1.dat.tmp-11").c_str(), GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_NE(LockFileEx(running, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at), 0);

    write_state_file(target, "new");
    EXPECT_FALSE(std::filesystem::exists(temp / "slot-1.dat.tmp-1"));
    EXPECT_TRUE(std::filesystem::exists(temp / "slot-1.dat.tmp-12a"));
    EXPECT_EQ(read_file(target), "new");

    // The running save ends. Its file outlives its handle: the sweep left it alone rather than
    // marking it for deletion (which would also have failed that save's replace).
    CloseHandle(running);
    EXPECT_TRUE(std::filesystem::exists(temp / "slot-1.dat.tmp-11"));
    // The next write takes it.
    write_state_file(target, "newer");
    EXPECT_FALSE(std::filesystem::exists(temp / "slot-1.dat.tmp-11"));
    EXPECT_EQ(read_file(target), "newer");
}

} // namespace
} // namespace varn
