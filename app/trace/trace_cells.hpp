#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string_view>

namespace varn {

// Writes text as a CSV cell (app/diagnostic_trace.hpp).
void write_trace_text(std::ostream& out, std::string_view text);

// The values of one trace row in their stream's default formatting: booleans as 0 or 1, bytes as
// numbers, floats widened. Each value but a row's first follows a comma. With column names the
// writer also follows where it stands, so that `expect` can check a group starts at its column and
// `finish` that the row is whole (std::logic_error "Trace row columns are out of order" otherwise).
class TraceCells {
  public:
    TraceCells(std::ostream& out, bool first, std::span<std::string_view const> columns = {})
        : out_{out}, columns_{columns}, first_{first}
    {
    }

    template <typename T>
    TraceCells& operator<<(T const& value)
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

    TraceCells& expect(std::string_view column)
    {
        if (written_ >= columns_.size() || columns_[written_] != column) {
            throw std::logic_error("Trace row columns are out of order");
        }
        return *this;
    }
    void finish() const
    {
        if (written_ != columns_.size()) {
            throw std::logic_error("Trace row columns are out of order");
        }
    }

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
    std::span<std::string_view const> columns_;
    std::size_t written_ = 0;
    bool first_;
};

} // namespace varn
