#pragma once

#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/view/world_line.hpp"
#include "simulation/ground_scrape_source.hpp"
#include "track/effect_inputs.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn::scene {

// The spark sources of one car scraping the ground.
struct GroundScrape {
    std::array<SparkSource, 8> requests{};
    std::uint64_t count = 0;
};

inline constexpr std::uint32_t spark_colour = 0xFFFFF096u;
inline constexpr std::uint32_t scrape_queue_capacity = 10;

// The scrapes of a car whose body slides on the ground. Throws std::runtime_error "Ground scrape
// requires the original0..10 request queue count" for a queue count above 10, and as
// simulation::car_body_half_extents for a car above 9.
GroundScrape make_ground_scrape(simulation::GroundScrapeSource const& source);

struct Spark {
    Q16Vector head{};
    Q16Vector tail{};
    std::uint32_t colour = 0;
    Q16Vector previous_head{};
    Q16Vector previous_tail{};
    std::uint32_t previous_colour = 0;
    Q16Vector velocity{};
    std::int32_t life = 0;
};

// The short bright lines that fly from contacts, at most 64.
class ContactSparks {
  public:
    static constexpr std::size_t capacity = 64;

    // Throws std::runtime_error "Contact sparks require the original cyclic table cursor".
    explicit ContactSparks(CyclicRandomTables& tables);

    void spawn(SparkSource const& request);
    void step();
    void clear() { sparks_.clear(); }
    std::size_t count() const { return sparks_.size(); }
    std::vector<Spark> const& sparks() const { return sparks_; }

    // One line per spark, head first. Throws std::runtime_error "Spark presentation requires a finite
    // fraction".
    std::vector<WorldLine> present(float fraction) const;

  private:
    CyclicRandomTables* tables_;
    std::vector<Spark> sparks_;
};

} // namespace varn::scene
