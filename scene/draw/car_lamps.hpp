#pragma once

#include "data/model_container.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn::scene {

// Which of a car's lamps are lit, as its presentation carries it.
struct CarLampState {
    std::uint8_t headlights = 0;
    std::uint8_t wet = 0; // lights the tail lamps
    std::uint8_t brake_lights = 0;
    // Broken lamps, hidden: 0 front table side, 1 front mirrored side, 2 rear mirrored side,
    // 3 rear table side.
    std::array<std::uint8_t, 4> broken{};
};

// One flat lamp triangle in the car's frame (x forward, y up, z across), colour 0xAARRGGBB.
struct CarLampTriangle {
    std::array<std::array<float, 3>, 3> points{};
    std::uint32_t colour = 0;
};

struct CarLamps {
    std::array<CarLampTriangle, 8> triangles{};
    std::uint64_t count = 0;
};

// One glowing piece cut from a car model's lamp surfaces.
struct CarLampModelTriangle {
    struct Vertex {
        float x = 0, y = 0, z = 0;
        float nx = 0, ny = 0, nz = 0;
        float u = 0, v = 0;
    };
    std::array<Vertex, 3> vertices{};
    std::uint64_t node = 0;       // the model node it was cut from
    std::uint32_t node_value = 0; // that node's id flags
    std::int16_t texture = -1;    // the face's texture
    std::uint8_t lamp = 0;        // 0 front table side, 1 front mirrored, 2 rear mirrored, 3 rear table side
    std::uint8_t lamp_set = 0;    // 0 rear lamps, 1 front lamps
};

// The lit lamp triangles of render identity `car` (10 draws as 2) at graphics detail `detail`: the
// headlamps when `front`, else the tail and brake lamps; the table side first, then its mirror
// image. Throws std::runtime_error "Car lamps require an original car and graphics detail" for a car
// above 10 or a detail above 4. Allocates nothing.
CarLamps& build_car_lamps(CarLamps& out, unsigned car, unsigned detail, CarLampState const& state,
                          bool front);

// The car model's lamp surfaces cut to the lamp outlines of `car`, pushed slightly out along their
// normals. Throws what build_car_lamps throws and std::out_of_range for a mesh reference or face
// vertex outside the model.
std::vector<CarLampModelTriangle> build_car_lamp_models(ModelContainer const& car_model, unsigned car);

} // namespace varn::scene
