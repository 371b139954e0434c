// NetSurface: a walkable grid together with the scene object it was made
// from. The units and the grass each hold one; they first try to load the
// grid from its surface file ("<object name>.bin" through the main storage)
// and generate it from the object by downward ray casts when that fails.
//
// Until a Generate or Load succeeds the surface is not valid and every
// query answers without touching the grid: no node, false or 0, and true
// for GetHeightAt / ProjectOnSurface (the point stays where it is).
//
// Thread: main thread only.
#pragma once

#include "Units/RegularNet.h"

#include <string>
#include <vector>

class CDebugInfo;
class CSpline;
class GeomObject;

class NetSurface
{
public:
    NetSurface() = default;
    ~NetSurface();
    NetSurface(const NetSurface&) = delete;
    NetSurface& operator=(const NetSurface&) = delete;

    //--- Building ---------------------------------------------------------------------------

    // One grid point per (widthCells + 1) x (heightCells + 1) over the
    // object's world bounds; a node wherever a ray from above hits the
    // object, minus the nodes under blocking objects. False (logged) for a
    // null object. A grid without hits is still valid.
    bool Generate(GeomObject* object, int widthCells, int heightCells);
    // Reads fileName checked against the object's hash and, when not 0,
    // the cell counts. False leaves the surface as it was.
    bool Load(const std::string& fileName, GeomObject* object, int widthCells, int heightCells);
    // Writes the surface file with the source object's hash into the file
    // system; false (logged) when the surface is not valid.
    bool Save(const std::string& fileName);
    // Null is ignored. Used by the next Generate.
    void AddBlockingObject(GeomObject* object);

    //--- Accessors ------------------------------------------------------------------------

    bool IsValid() const { return m_bValid; }
    GeomObject* GetSourceObject() const { return m_pSourceObject; }
    RegularNet& GetNet() { return m_Net; }
    const RegularNet& GetNet() const { return m_Net; }
    float GetMaxX() const { return m_Net.GetMaxX(); }
    float GetMaxY() const { return m_Net.GetMaxY(); }
    float GetOriginX() const { return m_Net.GetOriginX(); }
    float GetOriginY() const { return m_Net.GetOriginY(); }
    // The net's highest / lowest node z while valid, else 0.
    float GetMaxHeight() const { return m_bValid ? m_Net.GetHighestZ() : 0.0f; }
    float GetMinHeight() const { return m_bValid ? m_Net.GetLowestZ() : 0.0f; }

    //--- Queries ---------------------------------------------------------------------------

    // The first existing node of the nine slots around the point's cell.
    NetNode* GetNodeAt(float x, float y) const;
    // The ground point under (x, y) from the two triangles of its cell;
    // false (out untouched) when a corner of the cell is missing.
    bool GetHeightAt(float x, float y, D3DXVECTOR3* out) const;
    // Puts position on the ground at (x, y) when its cell is complete;
    // otherwise true (unchanged) when the nearest node is within
    // cell x + cell y, false beyond that or without nodes.
    bool ProjectOnSurface(float x, float y, D3DXVECTOR3* position) const;
    NetNode* GetNode(int row, int column) const;
    NetNode* GetRandomNode();
    NetNode* GetRandomNodeInRing(const D3DXVECTOR3& centre, float minimum, float maximum) const;
    void DrawLinks(CDebugInfo* debug) const;

    //--- Path search -------------------------------------------------------------------------

    // False when not valid, a node is null or both are the same; otherwise
    // empties path and searches.
    bool FindPath(NetNode* start, NetNode* target, std::vector<NetNode*>& path, bool smooth);
    bool FindPathFromPosition(const D3DXVECTOR3& position, NetNode* target, std::vector<NetNode*>& path,
                              bool smooth);
    // As FindPath; on success points is emptied and receives the node
    // positions in order.
    bool FindPathPoints(NetNode* start, NetNode* target, CSpline& points, bool smooth);

private:
    GeomObject* m_pSourceObject = nullptr;
    bool m_bValid = false;
    std::vector<GeomObject*> m_BlockingObjects;
    RegularNet m_Net;
};
