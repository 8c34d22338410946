/*
 * Tests saving state files on every platform, from the plain writer up to the native format built
 * on it. The first group saves through write_state_file, then compares both the content and the
 * whole directory listing, so a forgotten temporary file shows up. Failures are provoked with real
 * obstacles in a temporary directory, and the error must name the target and the system's reason.
 * The NativeStateFile group checks the 452-byte image, made of an 8-byte header, the payload and a
 * 4-byte CRC, and the order in which damage is detected. The last two tests drive the writer and
 * reader cursors field by field.
 */
#include "data/native_state_file.hpp"
#include "data/shared_read_stream.hpp"
#include "data/state_file.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/native_file.hpp"
#include "tests/support/platform.hpp"
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>

namespace varn {
namespace {

using test::read_file;
using test::TempDir;
using ::testing::ThrowsMessage;

// Lists one level only, sorted because directory iteration has no fixed order.
std::vector<std::string> directory_entries(std::filesystem::path const& directory)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(utf8_string(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StateFile, ReplacesTheTargetWholeAndLeavesNoTemporaryFile)
{
    TempDir temp;
    auto const target = temp / "records.dat";
    // The first content is the longer one, so writing over it in place would leave its tail behind
    // "second".
    write_state_file(target, "first content that is long");
    write_state_file(target, "second");
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"records.dat"});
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
    // A bare name has an empty parent path, so there is no folder to create. The current directory
    // belongs to the whole process and is put back before the temporary directory goes away.
    std::filesystem::current_path(temp.path());
    write_state_file("bare.cfg", "x");
    std::filesystem::current_path(previous);
    EXPECT_EQ(read_file(temp / "bare.cfg"), "x");
}

// The error of `write`, a write_state_file that must fail.
template <class Write> std::system_error failure_of(Write&& write)
{
    try {
        write();
    } catch (std::system_error const& error) {
        // Returns a copy, since the caught exception does not outlive its handler.
        return error;
    }
    // ADD_FAILURE records the failure but lets the function go on, so a value must still be
    // returned. Its zero code equals none of the conditions the callers expect.
    ADD_FAILURE() << "the write did not fail";
    return std::system_error(std::error_code());
}

TEST(StateFile, FailedRenameKeepsTheOldContentAndRemovesTheTemporaryFile)
{
    TempDir temp;
    auto const target = temp / "slot-1.dat";
    // A directory that is not empty stands at the target's name. The temporary file can still be
    // created beside it, so the save gets as far as the final replace before it fails.
    std::filesystem::create_directories(target / "inside");
    test::write_file(target / "inside" / "old", "old content");
    // The player reads the file they know and the system's reason, not the temporary name.
    std::system_error const error = failure_of([&] { write_state_file(target, "new"); });
    // The same obstacle is reported differently: Windows denies access, POSIX says the target is a
    // directory.
    EXPECT_EQ(error.code(), test::windows_build ? std::errc::permission_denied : std::errc::is_a_directory);
    EXPECT_EQ(std::string(error.what()),
              "Replacing state file failed: " + display_path(target) + ": " + error.code().message());
    EXPECT_EQ(read_file(target / "inside" / "old"), "old content");
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"slot-1.dat"});
}

TEST(StateFile, AFolderThatCannotBeMadeNamesTheTargetAndTheSystemsReason)
{
    TempDir temp;
    // A file stands where a folder must be made: a read-only place even for the superuser.
    test::write_file(temp / "file", "");
    // In the first path the parent itself is the file; in the second a folder would have to be
    // made beneath it.
    for (auto const& target : {temp / "file" / "records.dat", temp / "file" / "sub" / "records.dat"}) {
        std::system_error const error = failure_of([&] { write_state_file(target, "x"); });
        EXPECT_EQ(std::string(error.what()), "Creating state file folder failed: " + display_path(target) +
                                                 ": " + error.code().message());
        // On Windows the code itself is left open, and only the message built from it is checked.
        if (!test::windows_build) {
            EXPECT_EQ(error.code(), std::errc::not_a_directory);
        }
    }
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"file"});
}

TEST(StateFile, AReaderOfTheTargetDoesNotFailTheNextSave)
{
    TempDir temp;
    auto const target = temp / "records.dat";
    write_state_file(target, "old records");
    auto reader = std::make_unique<SharedReadStream>(target);
    ASSERT_TRUE(reader->is_open());
    // Reading one character proves the reader really has the file in use before the save begins.
    ASSERT_EQ(reader->get(), 'o');
    // Where a file open for reading cannot be renamed over (wine, older Windows), the save waits
    // for the reader, which is done in a moment.
    std::thread done_reading([&reader] {
        // Only this thread touches the reader until the join. Where the rename succeeds at once,
        // the save is finished long before the pause ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.reset();
    });
    EXPECT_NO_THROW(write_state_file(target, "new records"));
    // The join must come before the end of the test, because destroying a joinable thread
    // terminates the program and the lambda refers to the local reader.
    done_reading.join();
    EXPECT_EQ(read_file(target), "new records");
    EXPECT_EQ(directory_entries(temp.path()), std::vector<std::string>{"records.dat"});
}

TEST(StateFile, KeepsUtf8NamesBothWays)
{
    TempDir temp;
    // Two-byte and three-byte UTF-8 sequences, spelled as escapes so that the encoding of the
    // source file does not matter.
    std::string const name = "Zeitfahren-\xc3\xa9t\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.dat";
    auto const target = temp.path() / utf8_path("S\xc3\xa4ves") / utf8_path(name);
    write_state_file(target, "record");
    EXPECT_EQ(directory_entries(temp.path() / utf8_path("S\xc3\xa4ves")), std::vector<std::string>{name});
    SharedReadStream reader(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
              "record");
    // The displayed path joins its parts with a forward slash on Windows too.
    EXPECT_EQ(display_path(target), display_path(temp.path()) + "/S\xc3\xa4ves/" + name);
}

// A Time Trial records image with a recognisable payload.
std::vector<std::uint8_t> sample_image()
{
    // The filler 0xee stays in the 8 header bytes and the 4 checksum bytes. The test below expects
    // real values there, so the writer has to supply them.
    std::vector<std::uint8_t> image(track_records_layout.size, 0xee);
    for (std::size_t i = 8; i < image.size() - 4; ++i) {
        // The cast keeps the low 8 bits: index 40 gives 280 - 256 = 24. Neighbouring bytes differ,
        // so a shifted payload cannot pass unnoticed.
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
    // 8 header bytes, 440 of payload and 4 of checksum.
    ASSERT_EQ(expected.size(), 452u);
    EXPECT_EQ(read_file(target), test::as_chars(expected));
    // The reader returns the whole image, header and checksum included.
    EXPECT_EQ(read_native_state_file(target, track_records_layout), expected);
}

TEST(NativeStateFile, RefusesAnImageOfAnotherSize)
{
    TempDir temp;
    // One byte below and one above the layout's 452.
    for (std::size_t size : {451u, 453u}) {
        std::vector<std::uint8_t> image(size, 0);
        EXPECT_THAT([&] { write_native_state_file(temp / "r.dat", image, track_records_layout); },
                    ThrowsMessage<std::runtime_error>("Track records: native layout size mismatch"));
    }
    // The size is refused before anything is created on disk.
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

    // A changed length spoils the checksum as well, yet the size is what gets reported, so it must
    // be checked first.
    for (std::size_t size : {451u, 453u}) {
        auto bytes = good;
        bytes.resize(size, 0);
        write(bytes);
        EXPECT_EQ(read_message(), "Track records: invalid file size") << size; // the caller names the file
    }
    // Flips one bit in the header, the payload and the checksum in turn, including the first and
    // last byte of the file. Damage to the header also reads as a CRC mismatch, because the
    // checksum is compared before the header fields.
    for (std::size_t offset : {0u, 3u, 4u, 8u, 200u, 447u, 448u, 451u}) {
        auto bytes = good;
        bytes[offset] ^= 0x01;
        write(bytes);
        EXPECT_EQ(read_message(), "Track records: CRC32 mismatch") << offset;
    }
    // These two files carry a matching checksum, so they get past the CRC test and fail on the
    // header alone: first a different tag, then a different number after it.
    write(test::native_file_image("VNCH", std::vector<std::uint8_t>(440, 1)));
    EXPECT_EQ(read_message(), "Track records: invalid native header");
    write(test::native_file_image("VNLR", std::vector<std::uint8_t>(440, 1), 2));
    EXPECT_EQ(read_message(), "Track records: invalid native header");
    // The undamaged file is read last, to show that the refusals came from the damage.
    write(good);
    EXPECT_EQ(read_message(), "(no exception)");
}

TEST(NativeStateFile, WriterCursorChecksEveryField)
{
    // Room for a 4-byte text, a 4-byte number and 4 bytes to spare.
    std::array<std::uint8_t, 12> buffer{};
    NativeWriter writer{buffer.data(), buffer.size(), "Track records"};
    // Four characters would leave no room for the closing zero in a 4-byte field.
    EXPECT_THAT([&] { writer.put_text("ABCD", 4); },
                ThrowsMessage<std::runtime_error>("Track records: invalid text"));
    // A zero inside the text would cut it short when read back.
    EXPECT_THAT([&] { writer.put_text(std::string_view("A\0B", 3), 4); },
                ThrowsMessage<std::runtime_error>("Track records: invalid text"));
    EXPECT_EQ(writer.remaining, 12u) << "a refused text takes nothing";
    // With 0xff everywhere, the zero after "ABC" can only come from put_text.
    buffer.fill(0xff);
    writer.put_text("ABC", 4);
    writer.put_u32(0x01020304);
    // Four bytes are still unwritten, and finish accepts only a completely filled buffer.
    EXPECT_THAT([&] { writer.finish(); },
                ThrowsMessage<std::runtime_error>("Track records: native layout size mismatch"));
    // Asking for more than is left takes nothing, or the take(4) that follows would fail.
    EXPECT_THAT([&] { writer.take(5); },
                ThrowsMessage<std::runtime_error>("Track records: native layout size mismatch"));
    writer.take(4);
    writer.finish();
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 8)),
              (std::vector<std::uint8_t>{'A', 'B', 'C', 0, 4, 3, 2, 1}));
}

TEST(NativeStateFile, ReaderCursorChecksEveryField)
{
    // The payload is "AB" without a closing zero, then a 5-byte text field with stray bytes after
    // its zero, then a number.
    auto const bytes = test::PayloadBuilder{}.text("AB", 2).raw(std::string_view("AB\0zz", 5)).u32(7).bytes;
    NativeReader reader{bytes.data(), bytes.size(), "Track records"};
    // Unlike the writer, the reader moves past the field it refuses: the next read starts at the
    // second "AB" and not at the first.
    EXPECT_THAT([&] { reader.get_text(2, "text"); },
                ThrowsMessage<std::runtime_error>("Track records: unterminated text"));
    EXPECT_EQ(reader.get_text(5, "text"), "AB");
    EXPECT_EQ(reader.get_u32(), 7u);
    EXPECT_THAT([&] { reader.get_u32(); },
                ThrowsMessage<std::runtime_error>("Track records: incomplete number"));
    // The name passed in appears in the message once the bytes run out.
    EXPECT_THAT([&] { reader.get_text(1, "driver"); },
                ThrowsMessage<std::runtime_error>("Track records: incomplete driver"));
}

} // namespace
} // namespace varn
