// The walkable grid: a regular grid of nodes laid over the walk surface
// mesh, its links, queries, path search and the surface file.
//
// Geometry: grid point (row r, column c) lies at x = origin x + c * cell x,
// y = origin y + r * cell y. A world point falls in row trunc((y - origin y)
// / cell y) and column trunc((x - origin x) / cell x), truncated toward zero
// (CellRow / CellColumn); every lookup uses that rule. Rows run along y,
// columns along x; the cell with corner (r, c) spans to (r + 1, c + 1).
//
// Nodes are heap objects owned by the net and reached through rows[r][c]
// (null where the ground is not walkable) and, once CollectNodes has run,
// through the node list in row-major order. Links are built once by
// LinkNodes: orthogonal neighbours first, then diagonals only where both
// orthogonal companions exist; each link costs 9 minus its target's link
// count, so well-connected nodes are cheap and the path search keeps away
// from the edges of the walkable area.
//
// Surface file (little-endian, no padding): u32 format 0, u32 version 1,
// three u32 mesh-hash lanes, f32 extent x and y, f32 cell x and y (not read
// back: recomputed from extents and cell counts), f32 origin x and y, i32
// width cells and height cells, then 20-byte node records to the end of the
// file (i32 row, i32 column, f32 x, y, z; only row, column and z are read),
// written column by column. A cut last record and records outside the grid
// are ignored.
//
// Files of the grid come from content (the main storage, which may include
// folders the user can write to), so ReadFile checks every header field
// against the file's real size and sane limits before it allocates.
//
// Source files: RegularNet.cpp (grid, links, file), RegularNetQueries.cpp
// (lookups, random choices, collections), RegularNetPath.cpp (path search).
//
// Thread: main thread only. A search keeps its marks in the nodes, so two
// searches on one net must not overlap.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <string>
#include <vector>

class CDebugInfo;
class GeomObject;
class NetNode;
class RegularNet;

// One link of a node: its cost and its neighbour (not owned).
struct NodeLink
{
    float m_Cost = 0.0f;
    NetNode* m_pTarget = nullptr;
};

// One walkable grid point.
class NetNode
{
public:
    // The search mark of a node that the current search has not reached.
    static constexpr int kUnvisited = 2147483647;

    explicit NetNode(const D3DXVECTOR3& position);

    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    int GetLinkCount() const { return static_cast<int>(m_Links.size()); }
    // A link with cost 0 and no target when index is out of range.
    NodeLink GetLink(int index) const;
    // Out of range: nothing.
    void SetLinkCost(int index, float cost);
    // Appends a link to neighbour; null is ignored.
    void AddLink(NetNode* neighbour);
    int GetWave() const { return m_Wave; }
    void SetWave(int wave) { m_Wave = wave; }
    const std::vector<NodeLink>& GetLinks() const { return m_Links; }

    D3DXVECTOR3 m_Position;
    // Search mark: kUnvisited, -1 for the start, n when reached in wave n.
    int m_Wave = 0;
    std::vector<NodeLink> m_Links;
};

// A named subset of a net's nodes (members not owned, kept in the order
// added, duplicates allowed).
class NodeCollection
{
public:
    NodeCollection(const std::string& name, RegularNet* owner);

    const std::string& GetName() const { return m_Name; }
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }
    void AddNode(NetNode* node) { m_Nodes.push_back(node); }
    // Appends every node of the owner's node list whose 3D distance from
    // position is at most radius, in list order, again when already present.
    void AddNodes(const D3DXVECTOR3& position, float radius);
    // Not available: logs and adds nothing.
    void AddNodes(GeomObject* areaBoundingBox);
    // A random member; null when empty.
    NetNode* GetRandomNode() const;

private:
    RegularNet* m_pOwner;
    std::string m_Name;
    std::vector<NetNode*> m_Nodes;
};

// Three 32-bit lanes identifying the vertex positions a grid was made from.
struct MeshHash
{
    // A new hash holds the seeds.
    MeshHash();
    MeshHash(std::uint32_t a, std::uint32_t b, std::uint32_t c) : m_Lanes{a, b, c} {}

    // x into lane 0, y into lane 1, z into lane 2 (their bit patterns).
    void XorVector(const D3DXVECTOR3& v);
    bool operator==(const MeshHash& other) const;
    bool operator!=(const MeshHash& other) const { return !(*this == other); }

    std::uint32_t m_Lanes[3];
};

// The seeds XORed with every vertex position of that mesh of the object; a
// null object or mesh gives the seeds.
MeshHash HashMeshVertices(const GeomObject* object, unsigned meshIndex);
// The hash stored in surface files: the vertex hash of mesh 0 for an object
// with exactly one mesh; 0, 0, 0 for two or more meshes; the seeds for a null
// object or one without meshes.
MeshHash HashObject(const GeomObject* object);

// True when the 3D distance of a and b is below threshold (strictly).
bool IsCloserThan(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float threshold);

class RegularNet
{
public:
    // Size of the header of a surface file and of one node record.
    static constexpr int kHeaderBytes = 52;
    static constexpr int kRecordBytes = 20;
    // Largest cell count per axis a surface file may declare.
    static constexpr int kMaxFileCells = 2048;

    RegularNet();
    ~RegularNet();
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    //--- Building (RegularNet.cpp) ------------------------------------------------------

    // Sets the geometry: columns and rows count grid points (cells + 1).
    // With fewer than 2 of either there are no node slots. Expects an empty
    // net.
    void InitGrid(float originX, float originY, float extentX, float extentY, int columns, int rows);
    // Creates the node of an existing slot (replacing one already there) at
    // the ground height z; out-of-range positions are ignored.
    void AddNode(int row, int column, float z);
    // Deletes the node of an existing slot; out of range: nothing.
    void RemoveNode(int row, int column);
    void LinkNodes();
    // Builds the node list once.
    void CollectNodes();

    // Reads a surface file through the main storage, checked against hash
    // and (when not 0) the two cell counts. False (with a log line for a
    // bad file) leaves the nodes as they were.
    bool ReadFile(const std::string& fileName, const MeshHash& hash, int widthCells, int heightCells);
    // Writes the surface file into the file system; false when it cannot be
    // created.
    bool WriteFile(const std::string& fileName, const MeshHash& hash) const;

    //--- Geometry --------------------------------------------------------------------------

    float GetOriginX() const { return m_OriginX; }
    float GetOriginY() const { return m_OriginY; }
    float GetExtentX() const { return m_ExtentX; }
    float GetExtentY() const { return m_ExtentY; }
    float GetCellX() const { return m_CellX; }
    float GetCellY() const { return m_CellY; }
    int GetWidthCells() const { return m_WidthCells; }
    int GetHeightCells() const { return m_HeightCells; }
    float GetLowestZ() const { return m_LowestZ; }
    float GetHighestZ() const { return m_HighestZ; }
    float GetMaxX() const { return m_OriginX + m_ExtentX; }
    float GetMaxY() const { return m_OriginY + m_ExtentY; }
    int GetNodeCount() const { return static_cast<int>(m_Nodes.size()); }
    // Null out of range.
    NetNode* GetNodeByIndex(int index) const;
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }
    // The row / column of the cell a world y / x falls in. A coordinate that
    // cannot be placed (a grid without cells) gives a row far outside.
    int CellRow(float y) const;
    int CellColumn(float x) const;

    //--- Queries (RegularNetQueries.cpp) ---------------------------------------------------

    // Null for an empty or out-of-range slot.
    NetNode* GetNode(int row, int column) const;
    bool IsOnCompleteCell(const D3DXVECTOR3& point) const;
    // Ring search around the point's cell (far outside: the nearest by
    // distance); null on an empty grid.
    NetNode* NearestNode(const D3DXVECTOR3& point) const;
    // The corner of the point's cell that best faces target, else
    // NearestNode; null when the point is the target's position.
    NetNode* NearestNodeToward(const D3DXVECTOR3& point, const NetNode* target) const;
    NetNode* GetRandomNode();
    NetNode* GetRandomNodeInRing(const D3DXVECTOR3& centre, float minimum, float maximum) const;
    NodeCollection* FindCollection(const std::string& name) const;
    NodeCollection* CreateCollection(const std::string& name);
    void AddNodeToCollection(const std::string& name, NetNode* node);
    void AddNodesToCollectionByPosition(const std::string& name, const D3DXVECTOR3& position, float radius);
    void AddNodesToCollectionByBoundingBox(const std::string& name, GeomObject* box);
    NetNode* GetRandomNodeFromCollection(const std::string& name) const;
    void DeleteCollections();
    const std::vector<NodeCollection*>& GetCollections() const { return m_Collections; }
    // One white line per link.
    void DrawLinks(CDebugInfo* debug) const;

    //--- Path search (RegularNetPath.cpp) ---------------------------------------------------

    // Breadth-first waves from start to target, trace back, optional
    // thinning; the nodes are appended to path (start first). False (path
    // untouched) for null or equal nodes or when target cannot be reached.
    bool FindPath(NetNode* start, NetNode* target, std::vector<NetNode*>& path, bool smooth);
    bool FindPathFromPosition(const D3DXVECTOR3& position, NetNode* target, std::vector<NetNode*>& path,
                              bool smooth);
    bool AllNodeReachable();
    bool IsSegmentOnSurface(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const;
    void ResetWaves();
    NetNode* ChoosePredecessor(const NetNode* node, const NetNode* start) const;
    void StringPull(std::vector<NetNode*>& path) const;
    bool StringPullScaled(std::vector<NetNode*>& path, int factor) const;
    void SmoothPathBySight(std::vector<NetNode*>& path) const;

    // Whether grid paths are smoothed by sight instead of string pulling.
    // Off; nothing in the program turns it on.
    static bool s_bSmoothPathBySight;

private:
    void ClearAll();
    bool InRange(int row, int column) const;
    void ExpandFront(int wave, const NetNode* target);
    void TraceBack(NetNode* start, NetNode* target, std::vector<NetNode*>& path) const;

    std::vector<std::vector<NetNode*>> m_Rows;
    float m_ExtentX = 0.0f, m_ExtentY = 0.0f;
    float m_CellX = 0.0f, m_CellY = 0.0f;
    float m_OriginX = 0.0f, m_OriginY = 0.0f;
    int m_WidthCells = 0, m_HeightCells = 0;
    std::vector<NetNode*> m_Nodes;
    bool m_bNodesCollected = false;
    float m_LowestZ = 3.4028235e38f;
    float m_HighestZ = -3.4028235e38f;
    std::vector<NetNode*> m_CurrentFront;
    std::vector<NetNode*> m_NextFront;
    bool m_bReached = false;
    std::vector<NodeCollection*> m_Collections;
};
