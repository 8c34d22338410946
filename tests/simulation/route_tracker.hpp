#pragma once

#include "data/fixed_point.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <vector>

// Where sixteen cars are along a route of POINTS records, as a race session would tell the rival
// fleet: each car's nearest record followed from step to step, its laps, its distance along the
// lap, and the running order.
namespace varn::test {

class RouteTracker {
  public:
    explicit RouteTracker(std::span<std::uint8_t const> points)
    {
        std::uint32_t count = 0;
        std::memcpy(&count, points.data(), 4);
        for (std::uint32_t r = 0; r < count; ++r) {
            std::int32_t x = 0;
            std::int32_t z = 0;
            std::memcpy(&x, points.data() + 4 + 64 * r + 12, 4);
            std::memcpy(&z, points.data() + 4 + 64 * r + 20, 4);
            b_.push_back({x / 65536.0, z / 65536.0});
        }
        cumulative_.push_back(0.0);
        for (std::size_t r = 0; r + 1 < b_.size(); ++r) {
            cumulative_.push_back(cumulative_.back() + length(r));
        }
        lap_ = cumulative_.back() + length(b_.size() - 1);
    }

    std::size_t records() const { return b_.size(); }
    double lap_length() const { return lap_; }

    void update(std::array<Q16Vector, 16> const& positions)
    {
        auto const n = static_cast<std::int64_t>(b_.size());
        for (std::size_t k = 0; k < 16; ++k) {
            double const x = positions[k][0] / 65536.0;
            double const z = positions[k][2] / 65536.0;
            std::size_t nearest = 0;
            double best = 1e300;
            for (std::size_t r = 0; r < b_.size(); ++r) {
                double const d = (b_[r][0] - x) * (b_[r][0] - x) + (b_[r][1] - z) * (b_[r][1] - z);
                if (d < best) {
                    best = d;
                    nearest = r;
                }
            }
            Car& car = cars_[k];
            if (car.seen) {
                std::int64_t const step =
                    static_cast<std::int64_t>(nearest) - static_cast<std::int64_t>(car.record);
                car.laps += step < -n / 2 ? 1 : step > n / 2 ? -1 : 0;
            } else {
                car.seen = true;
                car.start = static_cast<double>(nearest);
            }
            car.record = nearest;
            car.offset = offset(nearest, x, z);
        }
    }

    // The record after each car's nearest one.
    std::array<std::uint32_t, 16> next_points() const
    {
        std::array<std::uint32_t, 16> next{};
        for (std::size_t k = 0; k < 16; ++k) {
            next[k] = static_cast<std::uint32_t>((cars_[k].record + 1) % b_.size());
        }
        return next;
    }

    // Records passed since the first update (a lap is records()).
    double progress(std::size_t k) const
    {
        return static_cast<double>(cars_[k].laps) * static_cast<double>(b_.size()) +
               static_cast<double>(cars_[k].record) - cars_[k].start;
    }

    // Distance from the route's racing line, units.
    double offset(std::size_t k) const { return cars_[k].offset; }

    // Distance along the lap of each car's nearest record (16.16), for the fleet's gaps.
    std::array<std::int32_t, 16> distances() const
    {
        std::array<std::int32_t, 16> out{};
        for (std::size_t k = 0; k < 16; ++k) {
            out[k] = static_cast<std::int32_t>(cumulative_[cars_[k].record] * 65536.0);
        }
        return out;
    }
    std::int32_t lap_q16() const { return static_cast<std::int32_t>(lap_ * 65536.0); }

    // The actors from the leader back, by laps and records.
    std::array<std::uint32_t, 16> running_order() const
    {
        std::array<std::uint32_t, 16> order{};
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [this](std::uint32_t a, std::uint32_t b) { return standing(a) > standing(b); });
        return order;
    }

  private:
    struct Car {
        bool seen = false;
        std::size_t record = 0;
        std::int64_t laps = 0;
        double start = 0;
        double offset = 0;
    };

    double length(std::size_t r) const
    {
        auto const& a = b_[r];
        auto const& b = b_[(r + 1) % b_.size()];
        return std::hypot(b[0] - a[0], b[1] - a[1]);
    }

    // The distance of (x, z) from the line through record r's point B towards the next one.
    double offset(std::size_t r, double x, double z) const
    {
        auto const& a = b_[r];
        auto const& b = b_[(r + 1) % b_.size()];
        double const dx = b[0] - a[0];
        double const dz = b[1] - a[1];
        return std::abs((x - a[0]) * dz - (z - a[1]) * dx) / std::hypot(dx, dz);
    }

    double standing(std::uint32_t k) const
    {
        return static_cast<double>(cars_[k].laps) * lap_ + cumulative_[cars_[k].record];
    }

    std::vector<std::array<double, 2>> b_;
    std::vector<double> cumulative_;
    double lap_ = 0;
    std::array<Car, 16> cars_{};
};

} // namespace varn::test
