// Small walkable grids for the unit tests: surface file bytes written field
// by field, and nets drawn as text maps ('#' a node, '.' no node; the first
// line is row 0, characters are columns; cell size 1, origin 0, z 0).
#pragma once

#include "Units/NetSurface.h"
#include "Units/RegularNet.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace UnitsTest {

struct GridRecord
{
    std::int32_t row = 0, column = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct GridFile
{
    std::uint32_t format = 0, version = 1;
    std::uint32_t hash[3] = {0, 0, 0};
    float extentX = 40.0f, extentY = 30.0f;
    float cellX = 123.0f, cellY = 456.0f;  // not read back: recomputed from the extents
    float originX = -20.0f, originY = 5.0f;
    std::int32_t widthCells = 4, heightCells = 3;
    std::vector<GridRecord> records;

    template <class T>
    static void Put(std::string& out, T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        out.append(bytes, sizeof(T));
    }

    std::string Bytes() const
    {
        std::string out;
        Put(out, format);
        Put(out, version);
        for (std::uint32_t lane : hash)
            Put(out, lane);
        for (float value : {extentX, extentY, cellX, cellY, originX, originY})
            Put(out, value);
        Put(out, widthCells);
        Put(out, heightCells);
        for (const GridRecord& record : records) {
            Put(out, record.row);
            Put(out, record.column);
            Put(out, record.x);
            Put(out, record.y);
            Put(out, record.z);
        }
        return out;
    }

    void SetHash(const MeshHash& h)
    {
        for (int i = 0; i < 3; ++i)
            hash[i] = h.m_Lanes[i];
    }
};

// Fills net from a text map (see the header comment), links and collects.
inline void BuildNet(RegularNet& net, const std::vector<std::string>& map, float cell = 1.0f)
{
    const int rows = static_cast<int>(map.size());
    const int columns = static_cast<int>(map.front().size());
    net.InitGrid(0.0f, 0.0f, cell * float(columns - 1), cell * float(rows - 1), columns, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (map[std::size_t(r)][std::size_t(c)] == '#')
                net.AddNode(r, c, 0.0f);
    net.LinkNodes();
    net.CollectNodes();
}

// The same map as surface file bytes (hash of a null object), for the
// NetSurface forms, which only fill through Load or Generate.
inline std::string MapFileBytes(const std::vector<std::string>& map, float cell = 1.0f,
                                float (*height)(int row, int column) = nullptr)
{
    GridFile file;
    file.SetHash(HashObject(nullptr));
    file.originX = 0.0f;
    file.originY = 0.0f;
    file.widthCells = static_cast<std::int32_t>(map.front().size()) - 1;
    file.heightCells = static_cast<std::int32_t>(map.size()) - 1;
    file.extentX = cell * float(file.widthCells);
    file.extentY = cell * float(file.heightCells);
    for (int r = 0; r < static_cast<int>(map.size()); ++r)
        for (int c = 0; c < static_cast<int>(map[std::size_t(r)].size()); ++c)
            if (map[std::size_t(r)][std::size_t(c)] == '#')
                file.records.push_back({r, c, 0.0f, 0.0f, height ? height(r, c) : 0.0f});
    return file.Bytes();
}

} // namespace UnitsTest
