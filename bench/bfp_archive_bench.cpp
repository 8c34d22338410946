// Opening an archive and walking its members happens for every archive a race build reads.
#include "data/bfp_archive.hpp"
#include "tests/support/bfp_writer.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

varn::test::Bytes const& large_archive()
{
    static varn::test::Bytes const bytes = [] {
        std::vector<varn::test::Bytes> members;
        for (std::size_t i = 0; i < 4000; ++i)
            members.emplace_back(1 + (i * 7919) % 8192, static_cast<std::uint8_t>(i));
        return varn::test::write_bfp(members);
    }();
    return bytes;
}

// The asset store reads a file into a vector and moves it into parse; the copy standing in for
// that read is made outside the timed part.
void open_and_walk(benchmark::State& state)
{
    varn::test::Bytes const& bytes = large_archive();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint8_t> file = bytes;
        state.ResumeTiming();
        varn::BfpCursor cursor(varn::BfpArchive::parse(std::move(file)));
        std::uint64_t total = 0;
        while (std::optional<varn::BfpMember> const member = cursor.next())
            total += member->bytes().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(open_and_walk);

} // namespace
