#pragma once

#include "tests/support/byte_writer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

// The 16.16 identity matrix with a translation, as the container stores node matrices.
std::array<std::int32_t, 16> kr3d_matrix(std::int32_t x = 0, std::int32_t y = 0, std::int32_t z = 0);

// Raw 16.16 fields of one container vertex, in file order but grouped by meaning.
struct Kr3dVertexSpec {
    std::int32_t x = 0, y = 0, z = 0;
    std::int32_t u = 0, v = 0;
    std::int32_t nx = 0, ny = 0x10000, nz = 0;
};

struct Kr3dFaceSpec {
    std::array<std::uint16_t, 3> vertex{0, 1, 2};
    std::int16_t texture = -1;
    std::array<std::uint8_t, 4> color{0x11, 0x22, 0x33, 0x44};
    std::uint8_t flag = 0; // the last byte, which the terrain reader takes
};

struct Kr3dNodeSpec {
    std::int16_t parent = -1;
    std::array<std::int32_t, 16> matrix = kr3d_matrix();
    std::uint32_t id_flags = 0;
    std::vector<std::uint16_t> variants;
    std::optional<std::uint32_t> record_size;  // written instead of the right size
    std::optional<std::uint8_t> variant_count; // written instead of variants.size()
};

struct Kr3dMeshSpec {
    std::string name;
    std::vector<Kr3dVertexSpec> vertices;
    std::vector<Kr3dFaceSpec> faces;
    std::optional<std::uint32_t> record_size;
};

struct Kr3dTextureSpec {
    std::string name;
    Bytes image;                         // the embedded image file, normally a BMP
    std::optional<std::uint32_t> length; // written instead of image.size()
};

// A container to write. Every override replaces the value the writer would compute.
struct Kr3dSpec {
    std::string magic = "KR3D";
    std::uint32_t version = 100;
    std::uint32_t header_size = 32;
    std::vector<Kr3dNodeSpec> nodes;
    std::vector<Kr3dMeshSpec> meshes;
    std::vector<Kr3dTextureSpec> textures;
    std::optional<std::uint16_t> node_count, mesh_count, texture_count;
    std::optional<std::uint32_t> node_offset, mesh_offset, texture_offset;
    Bytes trailing; // appended after the last texture
};

// The bytes of a container.
Bytes write_kr3d(Kr3dSpec const& spec);

// A stand-in embedded image: "BM" followed by zeros up to `size` bytes (only its first bytes are checked
// by the container reader).
Bytes kr3d_stub_image(std::size_t size = 54);

// A unit triangle mesh with three vertices (0,0,0), (1,0,0), (0,0,1) and one face.
Kr3dMeshSpec kr3d_triangle(std::string name = "TRI");

// A closed box of eight corners (the bottom four round, then the top four above them): each of its
// twelve triangles in both windings, on texture 0.
Kr3dMeshSpec kr3d_box(std::string name, std::vector<Kr3dVertexSpec> corners);

} // namespace varn::test
