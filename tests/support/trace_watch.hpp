#pragma once

#include "race/session_state.hpp"
#include "tests/support/private_display.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {

// One row of a CSV trace with its header's names.
class TraceRow {
  public:
    TraceRow() = default;
    TraceRow(std::vector<std::string> const* header, std::vector<std::string> cells)
        : header_{header}, cells_{std::move(cells)}
    {
    }

    bool empty() const noexcept { return cells_.empty(); }
    // The cell of a column; empty when the row or the column is missing.
    std::string operator[](std::string_view column) const;
    // The cell as a number; -1 when it is missing or not a number.
    std::int64_t number(std::string_view column) const;

  private:
    std::vector<std::string> const* header_ = nullptr;
    std::vector<std::string> cells_;
};

// Follows a frame trace while the program writes it, reading only what was added since the last
// look; a row still being written (no line feed yet) is left for the next look.
class TraceWatch {
  public:
    explicit TraceWatch(std::filesystem::path file) : file_{std::move(file)} {}

    // Reads what was added; the newest complete row (empty before the first).
    TraceRow const& newest();
    // Complete rows so far (as of the last look).
    std::size_t rows() const noexcept { return rows_; }
    // Waits until `condition` holds on the newest row; false after `timeout`.
    bool wait_for(std::function<bool(TraceRow const&)> const& condition, std::chrono::milliseconds timeout);

  private:
    std::filesystem::path file_;
    std::ifstream stream_;
    std::string partial_;
    std::vector<std::string> header_;
    TraceRow newest_;
    std::size_t rows_ = 0;
};

// Presses a key until the program shows what it should do: after each press the trace gets
// `rows_per_try` more rows to show `condition` before the key is pressed again, so a press is
// judged by the program's own frames, not by the wall clock. Nothing is pressed when the condition
// already holds. False when it still does not hold after `timeout`.
bool press_until(PrivateDisplay& display, TraceWatch& trace, char const* keysym,
                 std::function<bool(TraceRow const&)> const& condition, std::size_t rows_per_try = 12,
                 std::chrono::milliseconds timeout = std::chrono::seconds{120});

// Conditions on one column of the newest row.
std::function<bool(TraceRow const&)> shows(std::string column, std::string value);
std::function<bool(TraceRow const&)> shows(std::string column, std::int64_t value);
std::function<bool(TraceRow const&)> shows(std::string column, race::SessionState value); // as traced

} // namespace varn::test
