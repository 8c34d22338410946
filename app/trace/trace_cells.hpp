#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace varn {

// Writes text as a CSV cell (app/diagnostic_trace.hpp).
void write_trace_text(std::ostream& out, std::string_view text);

// The values of one trace row in their stream's default formatting: booleans as 0 or 1, bytes as
// numbers, floats widened. Each value but a row's first follows a comma; the writer counts the
// cells, so that a table of columns can check each of its entries wrote one.
class TraceCells {
  public:
    TraceCells(std::ostream& out, bool first) : out_{out}, first_{first} {}

    template <typename T> TraceCells& operator<<(T const& value)
    {
        separate();
        out_ << value;
        return *this;
    }
    TraceCells& operator<<(bool value)
    {
        separate();
        out_ << (value ? 1 : 0);
        return *this;
    }
    TraceCells& operator<<(std::uint8_t value)
    {
        separate();
        out_ << static_cast<unsigned>(value);
        return *this;
    }
    TraceCells& operator<<(std::int8_t value)
    {
        separate();
        out_ << static_cast<int>(value);
        return *this;
    }
    TraceCells& operator<<(float value)
    {
        separate();
        out_ << static_cast<double>(value);
        return *this;
    }
    TraceCells& text(std::string_view value)
    {
        separate();
        write_trace_text(out_, value);
        return *this;
    }
    // Any stream output inside one cell (a list of entries).
    std::ostream& open_cell()
    {
        separate();
        return out_;
    }

    std::size_t written() const noexcept { return written_; }

  private:
    void separate()
    {
        if (!first_) {
            out_ << ',';
        }
        first_ = false;
        ++written_;
    }

    std::ostream& out_;
    std::size_t written_ = 0;
    bool first_;
};

} // namespace varn
