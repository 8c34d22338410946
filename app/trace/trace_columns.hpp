#pragma once

// The traces' rows as tables: each column is one entry holding its header name and how its cell is
// read from the row's source, so that a header and its row come from the same list.

#include "app/trace/trace_cells.hpp"

#include <array>
#include <cstddef>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string_view>

namespace varn {

// One column of a trace row whose values are read from a `Source`.
template <typename Source> struct TraceColumn {
    std::string_view name;
    void (*write)(TraceCells& cells, Source const& source);
};

// A column's cell: `__VA_ARGS__` over the row's source `f`, in the cells' formatting; a text cell
// is written as a CSV text (write_trace_text).
#define VARN_TRACE_CELL(...) [](TraceCells& c, auto const& f) { c << (__VA_ARGS__); }
#define VARN_TRACE_TEXT(...) [](TraceCells& c, auto const& f) { c.text(__VA_ARGS__); }

// The header names of a table, in its order.
template <typename Source, std::size_t N>
constexpr std::array<std::string_view, N> column_names(TraceColumn<Source> const (&columns)[N])
{
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) {
        names[i] = columns[i].name;
    }
    return names;
}

template <std::size_t A, std::size_t B>
constexpr std::array<std::string_view, A + B> joined_names(std::array<std::string_view, A> const& a,
                                                           std::array<std::string_view, B> const& b)
{
    std::array<std::string_view, A + B> all{};
    for (std::size_t i = 0; i < A; ++i) {
        all[i] = a[i];
    }
    for (std::size_t i = 0; i < B; ++i) {
        all[A + i] = b[i];
    }
    return all;
}

// One cell per column in the table's order; std::logic_error "Trace column wrote other than one
// cell" when an entry writes none or several (the row would no longer match its header).
template <typename Source>
void write_columns(TraceCells& cells, std::span<TraceColumn<Source> const> columns, Source const& source)
{
    for (TraceColumn<Source> const& column : columns) {
        std::size_t const before = cells.written();
        column.write(cells, source);
        if (cells.written() != before + 1) {
            throw std::logic_error("Trace column wrote other than one cell");
        }
    }
}

// A header line: the names joined by ",", then a line feed.
inline void write_trace_header(std::ostream& out, std::span<std::string_view const> names)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        out << (i == 0 ? "" : ",") << names[i];
    }
    out << '\n';
}

} // namespace varn
