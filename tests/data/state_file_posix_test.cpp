#include "data/shared_read_stream.hpp"
#include "data/state_file.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/file.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

// The writer's POSIX side: flock held by a running save, file systems that refuse locks, a size
// limit by setrlimit, the file-name limit's errno.
namespace varn {
namespace {

using test::read_file;
using test::TempDir;

std::vector<std::string> sorted_entries(std::filesystem::path const& directory)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StateFile, ASuccessfulWriteRemovesTheStaleTemporaryFilesOfItsTarget)
{
    TempDir temp;
    auto const target = temp / "slot-1.dat";
    for (char const* name : {"slot-1.dat.tmp-1", "slot-1.dat.tmp-4294967295"}) {
        test::write_file(temp / name, "left by a killed save");
    }
    std::vector<std::string> kept{"slot-1.dat.tmp-",   "slot-1.dat.tmp-12345678901", "slot-1.dat.tmp-12a",
                                  "slot-2.dat.tmp-1",  "xslot-1.dat.tmp-1",          "slot-1.dat.tmp-9",
                                  "slot-1.dat.tmp-10", "slot-1.dat.tmp-11",          "elsewhere"};
    for (std::size_t i = 0; i < 5; ++i) {
        test::write_file(temp / kept[i], "not ours");
    }
    std::filesystem::create_directory(temp / "slot-1.dat.tmp-9");
    test::write_file(temp / "elsewhere", "the link's target");
    std::filesystem::create_symlink(temp / "elsewhere", temp / "slot-1.dat.tmp-10");
    // A save still running holds the lock on its temporary file.
    test::write_file(temp / "slot-1.dat.tmp-11", "in flight");
    int const running = ::open((temp / "slot-1.dat.tmp-11").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    write_state_file(target, "new");
    ::close(running);
    kept.push_back("slot-1.dat");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(sorted_entries(temp.path()), kept);
    EXPECT_EQ(read_file(temp / "elsewhere"), "the link's target");
    EXPECT_EQ(read_file(target), "new");

    // Once the other save has ended, the next write takes its file too.
    write_state_file(target, "newer");
    EXPECT_FALSE(std::filesystem::exists(temp / "slot-1.dat.tmp-11"));
}

// The errno every lock call gives while a RefusedLocks is alive.
int refused_lock_error = 0;

int refusing_lock(int, int)
{
    errno = refused_lock_error;
    return -1;
}

// Acts out a file system whose every lock call fails with `error`, for the guard's lifetime.
class RefusedLocks {
  public:
    explicit RefusedLocks(int error) : previous_(replace_state_file_lock_call(&refusing_lock))
    {
        refused_lock_error = error;
    }
    ~RefusedLocks() { replace_state_file_lock_call(previous_); }
    RefusedLocks(RefusedLocks const&) = delete;
    RefusedLocks& operator=(RefusedLocks const&) = delete;

  private:
    StateFileLockCall previous_;
};

TEST(StateFile, AFileSystemWithoutLocksStillSavesAndSweepsOnlyOldTemporaries)
{
    for (int const error : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL}) {
        SCOPED_TRACE(std::strerror(error));
        TempDir temp;
        auto const target = temp / "records.dat";
        // A write still running elsewhere, and one killed long ago.
        test::write_file(temp / "records.dat.tmp-5", "in flight");
        test::write_file(temp / "records.dat.tmp-6", "left by a killed save");
        std::filesystem::last_write_time(temp / "records.dat.tmp-6",
                                         std::filesystem::file_time_type::clock::now() -
                                             std::chrono::hours(2));
        {
            RefusedLocks const refused(error);
            write_state_file(target, "saved without a lock");
        }
        EXPECT_EQ(read_file(target), "saved without a lock");
        EXPECT_EQ(sorted_entries(temp.path()),
                  (std::vector<std::string>{"records.dat", "records.dat.tmp-5"}));
    }
}

TEST(StateFile, ALockThatFailsForAnotherReasonFailsTheSaveWithItsReason)
{
    TempDir temp;
    auto const target = temp / "records.dat";
    write_state_file(target, "old");
    std::string what;
    {
        RefusedLocks const refused(ENOMEM);
        what = test::error_text<std::system_error>([&] { write_state_file(target, "new"); });
    }
    EXPECT_EQ(what, "Locking state file failed: " + target.string() + ": " +
                        std::generic_category().message(ENOMEM));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(sorted_entries(temp.path()), std::vector<std::string>{"records.dat"});
}

// Limits the size of files this process may write, with the limit's signal ignored, so that a
// write past it fails with EFBIG as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

  private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(StateFile, AFailedWriteNamesTheFileAndTheSystemsReason)
{
    struct Case {
        std::size_t size;
        char const* sentence;
    };
    // Beyond the stream's buffer the bytes are written at once; within it, by the flush.
    for (Case const& c :
         {Case{1 << 20, "Writing state file failed"}, Case{100, "Flushing state file failed"}}) {
        SCOPED_TRACE(c.sentence);
        TempDir temp;
        auto const target = temp / "ghost.dat";
        write_state_file(target, "old");
        std::string what;
        {
            FileSizeLimit const limit(16);
            what = test::error_text<std::system_error>(
                [&] { write_state_file(target, std::string(c.size, 'g')); });
        }
        EXPECT_EQ(what, std::string(c.sentence) + ": " + target.string() + ": " +
                            std::generic_category().message(EFBIG));
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(sorted_entries(temp.path()), std::vector<std::string>{"ghost.dat"});
    }
}

TEST(StateFile, ATemporaryFileThatCannotBeCreatedNamesTheTargetAndTheSystemError)
{
    TempDir temp;
    // The name itself fits; with the temporary suffix it exceeds the file-name limit.
    auto const target = temp / std::string(250, 'r');
    bool caught = false;
    try {
        write_state_file(target, "x");
    } catch (std::system_error const& error) {
        caught = true;
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::filename_too_long));
        EXPECT_EQ(std::string(error.what()),
                  "Creating state file failed: " + target.string() + ": " +
                      std::make_error_code(std::errc::filename_too_long).message());
    }
    EXPECT_TRUE(caught);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// Renames are POSIX's: a reader holding the target all along goes on with the file it opened.
TEST(StateFile, AReaderHoldingTheTargetKeepsTheOldFileWhileTheSaveReplacesIt)
{
    TempDir temp;
    auto const target = temp / "records.dat";
    write_state_file(target, "old records");
    SharedReadStream reader(target);
    ASSERT_EQ(reader.get(), 'o');
    write_state_file(target, "new records");
    EXPECT_EQ(read_file(target), "new records");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
              "ld records");
}

} // namespace
} // namespace varn
