// The walkable-grid file of a ground object: a regular grid of points laid
// over the object, each point that lies over its mesh a node at the mesh's
// height there, found by casting straight down as the engine does when it
// has no file. Shipping the file saves the engine those ray casts at start.
//
// File layout (little-endian, no padding): u32 format 0, u32 version 1,
// u32 x3 hash of the object's mesh, f32 extent x, y, f32 cell x, y, f32
// origin x, y (world x, y of row 0, column 0), i32 width cells, height cells;
// then a 20-byte record per node to the end (i32 row, i32 column, f32 x, y,
// z), column by column and within a column row by row.
//
// The hash: with exactly one mesh, the seed words below XORed with the bit
// patterns of every vertex position of that mesh (x into lane 0, y into 1,
// z into 2); with two or more meshes, 0, 0, 0. The engine checks the file
// against the object by the same rule, so it must start from the same seeds.
#pragma once

#include "Content.h"

#include <array>
#include <cstdint>
#include <string>

namespace SceneGen {

inline constexpr std::array<std::uint32_t, 3> kSurfaceHashSeeds{0x2F6B1C35u, 0x5D3A9E47u, 0x7C14B2D9u};

// The hash of an object's meshes as written to the package (parts in order,
// positions in the object's own space).
std::array<std::uint32_t, 3> SurfaceHash(const ObjectRecord& object);

// The file's bytes for the object (its world matrix from the content) with
// the given numbers of cells along x and y.
std::string SurfaceGridFile(const CContent& content, const std::string& object, int widthCells, int heightCells);

} // namespace SceneGen
