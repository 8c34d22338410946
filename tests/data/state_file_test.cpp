#include "data/native_state_file.hpp"
#include "data/state_file.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/native_file.hpp"
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace varn {
namespace {

using test::read_file;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

std::vector<std::string> directory_entries(std::filesystem::path const& directory)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StateFile, ReplacesTheTargetWholeAndLeavesNoTemporaryFile)
{
    TempDir temp;
    auto const target = temp / "records.dat";
    write_state_file(target, "first content that is long");
    write_state_file(target, "second");
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"records.dat"});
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
    EXPECT_EQ(directory_entries(temp.path()), kept);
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
        EXPECT_EQ(directory_entries(temp.path()),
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
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"records.dat"});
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
        EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"ghost.dat"});
    }
}

TEST(StateFile, CreatesTheMissingDirectoryChain)
{
    TempDir temp;
    auto const target = temp / "a" / "b" / "c" / "extras.cfg";
    write_state_file(target, "version=1\n");
    EXPECT_EQ(read_file(target), "version=1\n");
}

TEST(StateFile, WritesABareFileNameInTheCurrentDirectory)
{
    TempDir temp;
    auto const previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    write_state_file("bare.cfg", "x");
    std::filesystem::current_path(previous);
    EXPECT_EQ(read_file(temp / "bare.cfg"), "x");
}

TEST(StateFile, FailedRenameKeepsTheOldContentAndRemovesTheTemporaryFile)
{
    TempDir temp;
    auto const target = temp / "slot-1.dat";
    std::filesystem::create_directories(target / "inside");
    test::write_file(target / "inside" / "old", "old content");
    // The player reads the file they know and the system's reason, not the temporary name.
    EXPECT_EQ(test::error_text<std::system_error>([&] { write_state_file(target, "new"); }),
              "Replacing state file failed: " + target.string() + ": " +
                  std::generic_category().message(EISDIR));
    EXPECT_EQ(read_file(target / "inside" / "old"), "old content");
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"slot-1.dat"});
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

TEST(StateFile, AFolderThatCannotBeMadeNamesTheTargetAndTheSystemsReason)
{
    TempDir temp;
    // A file stands where a folder must be made: a read-only place even for the superuser.
    test::write_file(temp / "file", "");
    for (auto const& target : {temp / "file" / "records.dat", temp / "file" / "sub" / "records.dat"}) {
        EXPECT_EQ(test::error_text<std::system_error>([&] { write_state_file(target, "x"); }),
                  "Creating state file folder failed: " + target.string() + ": " +
                      std::generic_category().message(ENOTDIR));
    }
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"file"});
}

// A Time Trial records image with a recognisable payload.
std::vector<std::uint8_t> sample_image()
{
    std::vector<std::uint8_t> image(track_records_layout.size, 0xee);
    for (std::size_t i = 8; i < image.size() - 4; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    return image;
}

TEST(NativeStateFile, WritesHeaderPayloadAndCrcByteExactly)
{
    TempDir temp;
    auto const target = temp / "time-trial" / "records.dat";
    auto image = sample_image();
    write_native_state_file(target, image, track_records_layout);

    std::vector<std::uint8_t> const payload(image.begin() + 8, image.end() - 4);
    auto const expected = test::native_file_image("VNLR", payload);
    ASSERT_EQ(expected.size(), 452u);
    EXPECT_EQ(read_file(target), test::as_chars(expected));
    EXPECT_EQ(read_native_state_file(target, track_records_layout), expected);
}

TEST(NativeStateFile, RefusesAnImageOfAnotherSize)
{
    TempDir temp;
    for (std::size_t size : {451u, 453u}) {
        std::vector<std::uint8_t> image(size, 0);
        EXPECT_THAT([&] { write_native_state_file(temp / "r.dat", image, track_records_layout); },
                    ThrowsMessage<std::runtime_error>("Track records: native layout size mismatch"));
    }
    EXPECT_FALSE(std::filesystem::exists(temp / "r.dat"));
}

TEST(NativeStateFile, RefusesDamagedFiles)
{
    TempDir temp;
    auto const path = temp / "records.dat";
    auto const good = test::native_file_image("VNLR", std::vector<std::uint8_t>(440, 1));
    auto write = [&](std::vector<std::uint8_t> const& bytes) {
        test::write_file(path, test::as_chars(bytes));
    };
    auto read_message = [&] {
        return test::error_text<std::runtime_error>(
            [&] { read_native_state_file(path, track_records_layout); });
    };

    for (std::size_t size : {451u, 453u}) {
        auto bytes = good;
        bytes.resize(size, 0);
        write(bytes);
        EXPECT_EQ(read_message(), "Track records: invalid file size") << size; // the caller names the file
    }
    for (std::size_t offset : {0u, 3u, 4u, 8u, 200u, 447u, 448u, 451u}) {
        auto bytes = good;
        bytes[offset] ^= 0x01;
        write(bytes);
        EXPECT_EQ(read_message(), "Track records: CRC32 mismatch") << offset;
    }
    write(test::native_file_image("VNCH", std::vector<std::uint8_t>(440, 1)));
    EXPECT_EQ(read_message(), "Track records: invalid native header");
    write(test::native_file_image("VNLR", std::vector<std::uint8_t>(440, 1), 2));
    EXPECT_EQ(read_message(), "Track records: invalid native header");
    write(good);
    EXPECT_EQ(read_message(), "(no exception)");
}

TEST(NativeStateFile, WriterCursorChecksEveryField)
{
    std::array<std::uint8_t, 12> buffer{};
    NativeWriter writer{buffer.data(), buffer.size(), "Track records"};
    EXPECT_THAT([&] { writer.put_text("ABCD", 4); },
                ThrowsMessage<std::runtime_error>("Track records: invalid text"));
    EXPECT_THAT([&] { writer.put_text(std::string_view("A\0B", 3), 4); },
                ThrowsMessage<std::runtime_error>("Track records: invalid text"));
    EXPECT_EQ(writer.remaining, 12u) << "a refused text takes nothing";
    buffer.fill(0xff);
    writer.put_text("ABC", 4);
    writer.put_u32(0x01020304);
    EXPECT_THAT([&] { writer.finish(); },
                ThrowsMessage<std::runtime_error>("Track records: native layout size mismatch"));
    EXPECT_THAT([&] { writer.take(5); },
                ThrowsMessage<std::runtime_error>("Track records: native layout size mismatch"));
    writer.take(4);
    writer.finish();
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 8)),
              (std::vector<std::uint8_t>{'A', 'B', 'C', 0, 4, 3, 2, 1}));
}

TEST(NativeStateFile, ReaderCursorChecksEveryField)
{
    auto const bytes = test::PayloadBuilder{}.text("AB", 2).raw(std::string_view("AB\0zz", 5)).u32(7).bytes;
    NativeReader reader{bytes.data(), bytes.size(), "Track records"};
    EXPECT_THAT([&] { reader.get_text(2, "text"); },
                ThrowsMessage<std::runtime_error>("Track records: unterminated text"));
    EXPECT_EQ(reader.get_text(5, "text"), "AB");
    EXPECT_EQ(reader.get_u32(), 7u);
    EXPECT_THAT([&] { reader.get_u32(); },
                ThrowsMessage<std::runtime_error>("Track records: incomplete number"));
    EXPECT_THAT([&] { reader.get_text(1, "driver"); },
                ThrowsMessage<std::runtime_error>("Track records: incomplete driver"));
}

} // namespace
} // namespace varn
