// The shared 16.16 primitives run many times per car and step; each is measured per call.
#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

// A linear congruential generator with a fixed seed wraps modulo 2^32, so every run measures the
// same inputs. The signed shift by 8 keeps the sign and leaves raw values from -8388608 to
// 8388607, that is from -128 to just under 128 in 16.16.
std::vector<std::int32_t> values(std::size_t count)
{
    std::vector<std::int32_t> result;
    std::uint32_t state = 2024;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        result.push_back(static_cast<std::int32_t>(state) >> 8);
    }
    return result;
}

// Built once, on the first call, then shared by the benchmarks. The count must match the index
// masks: i & 4095 turns index 4096 back into 0.
std::vector<std::int32_t> const& inputs()
{
    static std::vector<std::int32_t> const data = values(4096);
    return data;
}

// Takes three neighbouring inputs, each index wrapped on its own: i = 4095 reads elements 4095, 0
// and 1.
varn::Q16Vector vector_at(std::size_t i)
{
    auto const& v = inputs();
    return {v[i & 4095], v[(i + 1) & 4095], v[(i + 2) & 4095]};
}

void product(benchmark::State& state)
{
    auto const& v = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(varn::mul(v[i & 4095], v[(i + 7) & 4095]));
        ++i;
    }
}
BENCHMARK(product);

void rounded_dot(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(varn::rounded_dot(vector_at(i), vector_at(i + 11)));
        ++i;
    }
}
BENCHMARK(rounded_dot);

void square_root(benchmark::State& state)
{
    auto const& v = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        // The cast keeps the bits, so negative inputs become large operands: -1 turns into
        // 4294967295.
        benchmark::DoNotOptimize(varn::q16_sqrt(static_cast<std::uint32_t>(v[i & 4095])));
        ++i;
    }
}
BENCHMARK(square_root);

void length(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(varn::q16_length(vector_at(i)));
        ++i;
    }
}
BENCHMARK(length);

void normalise(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(varn::unit_vector_q16(vector_at(i)));
        ++i;
    }
}
BENCHMARK(normalise);

void reciprocal(benchmark::State& state)
{
    auto const& v = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        // Setting the lowest bit rules out a zero operand: 0 becomes 1, 6 becomes 7 and -4 becomes
        // -3.
        std::int32_t const x = v[i & 4095] | 1;
        benchmark::DoNotOptimize(varn::q16_reciprocal(x));
        ++i;
    }
}
BENCHMARK(reciprocal);

void sine_and_cosine(benchmark::State& state)
{
    auto const& v = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(varn::q16_sin(v[i & 4095]) + varn::q16_cos(v[(i + 3) & 4095]));
        ++i;
    }
}
BENCHMARK(sine_and_cosine);

void radians_to_angle(benchmark::State& state)
{
    auto const& v = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        // Dividing by 4096 shrinks inputs within 128 of zero to angles within 0.03125 radians.
        benchmark::DoNotOptimize(varn::radians_to_angle(varn::q16_to_double(v[i & 4095]) / 4096.0));
        ++i;
    }
}
BENCHMARK(radians_to_angle);

} // namespace
