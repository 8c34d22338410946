/*
 * Reads a growing CSV trace and lets tests wait on it or press keys until it shows a condition.
 * Each look goes through newest(), which keeps the header, the unfinished tail and the row count
 * between calls; the waiting functions poll it every 20 ms.
 */
#include "tests/support/csv_file.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <charconv>
#include <thread>

namespace varn::test {

std::string TraceRow::operator[](std::string_view column) const
{
    if (header_ == nullptr) {
        return {};
    }
    // An unknown column gives the header's size as index, which is past the cells of a row no
    // longer than the header, so the result is empty.
    auto const at = std::find(header_->begin(), header_->end(), column);
    auto const index = static_cast<std::size_t>(at - header_->begin());
    return index < cells_.size() ? cells_[index] : std::string{};
}

std::int64_t TraceRow::number(std::string_view column) const
{
    std::string const cell = (*this)[column];
    std::int64_t value = -1;
    auto const [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // The whole cell must parse: "12x" gives -1, the same as a cell that really holds -1.
    return error == std::errc{} && end == cell.data() + cell.size() && !cell.empty() ? value : -1;
}

TraceRow const& TraceWatch::newest()
{
    // The program may not have created the file yet, so each look tries again and returns the
    // empty row until then.
    if (!stream_.is_open()) {
        stream_.open(file_, std::ios::binary);
        if (!stream_.is_open()) {
            return newest_;
        }
    }
    stream_.clear(); // past the old end, the file may have grown
    char buffer[65536];
    std::string last;
    while (true) {
        stream_.read(buffer, sizeof buffer);
        std::streamsize const got = stream_.gcount();
        if (got <= 0) {
            break;
        }
        // New bytes join the tail of the last read. After "a,b\n1,2\n3," the header is a,b, one
        // row is counted and "3," waits for its line feed.
        partial_.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end = partial_.find('\n'); end != std::string::npos;
             end = partial_.find('\n', start)) {
            std::string_view const line(partial_.data() + start, end - start);
            if (header_.empty()) {
                header_ = csv_cells(line);
            } else {
                // Only the last complete line of a look is split into cells; earlier ones are just
                // counted, so a condition that held only on them goes unseen.
                last.assign(line);
                ++rows_;
            }
            start = end + 1;
        }
        partial_.erase(0, start);
    }
    // A quoted field may hold a line feed, which this line-wise reading would split; the trace's
    // texts (screen names, numbers) hold none.
    if (!last.empty()) {
        // The row points at this object's header_, so a copy of it must not outlive the watch.
        newest_ = TraceRow(&header_, csv_cells(last));
    }
    return newest_;
}

bool TraceWatch::wait_for(std::function<bool(TraceRow const&)> const& condition,
                          std::chrono::milliseconds timeout)
{
    auto const give_up = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so even a zero timeout takes one look.
    while (!condition(newest())) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

bool press_until(PrivateDisplay& display, TraceWatch& trace, char const* keysym,
                 std::function<bool(TraceRow const&)> const& condition, std::size_t rows_per_try,
                 std::chrono::milliseconds timeout)
{
    auto const give_up = std::chrono::steady_clock::now() + timeout;
    while (!condition(trace.newest())) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        display.press(keysym);
        std::size_t const pressed_at = trace.rows();
        // With 40 rows at the press and 12 per try, the key is pressed again once 52 rows are
        // there.
        while (!condition(trace.newest()) && trace.rows() < pressed_at + rows_per_try &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
    }
    return true;
}

std::function<bool(TraceRow const&)> shows(std::string column, std::string value)
{
    return [column = std::move(column), value = std::move(value)](TraceRow const& row) {
        return row[column] == value;
    };
}

std::function<bool(TraceRow const&)> shows(std::string column, std::int64_t value)
{
    return [column = std::move(column), value](TraceRow const& row) { return row.number(column) == value; };
}

std::function<bool(TraceRow const&)> shows(std::string column, race::SessionState value)
{
    // The state is compared as its underlying number, through the integer overload.
    return shows(std::move(column), static_cast<std::int64_t>(value));
}

} // namespace varn::test
