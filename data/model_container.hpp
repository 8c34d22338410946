#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varn {

// A parsed 3D model: the game's model container or an upgraded model converted to the same shape.
struct ModelContainer {
    struct Node {
        std::int16_t parent = -1;            // -1 for a root, else an earlier node
        std::array<float, 16> matrix{};      // relative to the parent; row vectors, m12..m14 translate
        std::uint32_t id_flags = 0;          // identity and flag word as stored
        std::vector<std::uint16_t> variants; // mesh per variant, 0xFFFF for none
    };

    struct Vertex {
        float x = 0, y = 0, z = 0;
        float nx = 0, ny = 0, nz = 0;
        float u = 0, v = 0;
    };

    struct Face {
        std::array<std::uint16_t, 3> vertex{};
        std::int16_t texture = -1;           // index into textures, -1 for none
        std::array<std::uint8_t, 4> color{}; // colour word as stored (R, G, B, A for upgraded models)
        std::uint8_t ghost_hidden = 0;       // set only by the upgraded-model loader
    };

    struct Mesh {
        std::string name; // at most 12 characters
        std::vector<Vertex> vertices;
        std::vector<Face> faces;
        std::vector<std::array<float, 3>> ghost_positions; // one per vertex, upgraded models only
    };

    struct Texture {
        std::string name;                // at most 12 characters
        std::vector<std::uint8_t> bytes; // the whole image file: BMP, or WebP when `webp`
        bool webp = false;
    };

    std::vector<Node> nodes;
    std::vector<Mesh> meshes;
    std::vector<Texture> textures;
    bool trailing_zero = false; // the game's container ended with one zero byte
};

} // namespace varn
