// The walkable grid: nodes, links, the mesh hash and the surface file.
#include "Units/RegularNet.h"

#include "Graphics/Mesh.h"
#include "Scene/GeomObject.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

// Bit-pattern view of a float for the hash.
std::uint32_t FloatBits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <class T>
T ReadLE(const unsigned char* bytes)
{
    // The file is little-endian like every platform this runs on.
    T value{};
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
void WriteLE(std::ofstream& out, T value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// A truncation toward zero that cannot overflow: values beyond the int range
// (a cell size of 0 gives infinities, an empty extent NaN) land far outside
// every grid instead of in undefined behaviour.
int TruncToCell(float value)
{
    constexpr float kFar = 1.0e9f;
    if (std::isnan(value))
        return -1000000000;
    if (value >= kFar)
        return 1000000000;
    if (value <= -kFar)
        return -1000000000;
    return static_cast<int>(value);
}

} // namespace

//--- NetNode, NodeLink, MeshHash -------------------------------------------------------

NetNode::NetNode(const D3DXVECTOR3& position) : m_Position(position)
{
    m_Links.reserve(8);
}

NodeLink NetNode::GetLink(int index) const
{
    if (index < 0 || index >= GetLinkCount())
        return NodeLink();
    return m_Links[static_cast<std::size_t>(index)];
}

void NetNode::SetLinkCost(int index, float cost)
{
    if (index >= 0 && index < GetLinkCount())
        m_Links[static_cast<std::size_t>(index)].m_Cost = cost;
}

void NetNode::AddLink(NetNode* neighbour)
{
    if (neighbour)
        m_Links.push_back(NodeLink{0.0f, neighbour});
}

// The same seed words as the town generator uses for the shipped grid files
// (tools/scenegen/SurfaceGrid.h): with other seeds the engine would refuse
// them and cast every grid itself at start.
MeshHash::MeshHash() : m_Lanes{0x2F6B1C35u, 0x5D3A9E47u, 0x7C14B2D9u} {}

void MeshHash::XorVector(const D3DXVECTOR3& v)
{
    m_Lanes[0] ^= FloatBits(v.x);
    m_Lanes[1] ^= FloatBits(v.y);
    m_Lanes[2] ^= FloatBits(v.z);
}

bool MeshHash::operator==(const MeshHash& other) const
{
    return m_Lanes[0] == other.m_Lanes[0] && m_Lanes[1] == other.m_Lanes[1] && m_Lanes[2] == other.m_Lanes[2];
}

MeshHash HashMeshVertices(const GeomObject* object, unsigned meshIndex)
{
    MeshHash hash;
    if (!object || meshIndex >= object->m_Meshes.size() || !object->m_Meshes[meshIndex])
        return hash;
    const Mesh* mesh = object->m_Meshes[meshIndex];
    const UINT count = mesh->GetVertexCount();
    std::vector<D3DXVECTOR3> positions(count);
    if (count)
        mesh->CopyVertices(positions.data(), count * UINT(sizeof(D3DXVECTOR3)), D3DFVF_XYZ);
    for (const D3DXVECTOR3& p : positions)
        hash.XorVector(p);
    return hash;
}

MeshHash HashObject(const GeomObject* object)
{
    MeshHash hash;
    if (!object)
        return hash;
    for (unsigned i = 0; i < object->m_Meshes.size(); ++i) {
        // Grid files made from objects of several meshes carry 0, 0, 0; the
        // shipped files depend on this.
        hash = (i == 0) ? HashMeshVertices(object, 0) : MeshHash(0, 0, 0);
    }
    return hash;
}

bool IsCloserThan(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float threshold)
{
    const D3DXVECTOR3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < threshold;
}

//--- RegularNet: building ----------------------------------------------------------------

bool RegularNet::s_bSmoothPathBySight = false;

RegularNet::RegularNet() = default;

RegularNet::~RegularNet()
{
    ClearAll();
}

void RegularNet::ClearAll()
{
    DeleteCollections();
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode*& node : row) {
            delete node;
            node = nullptr;
        }
    m_Rows.clear();
    m_Nodes.clear();
    m_bNodesCollected = false;
    m_CurrentFront.clear();
    m_NextFront.clear();
}

bool RegularNet::InRange(int row, int column) const
{
    return row >= 0 && column >= 0 && row < static_cast<int>(m_Rows.size()) &&
           column < static_cast<int>(m_Rows[static_cast<std::size_t>(row)].size());
}

int RegularNet::CellRow(float y) const
{
    return TruncToCell((y - m_OriginY) / m_CellY);
}

int RegularNet::CellColumn(float x) const
{
    return TruncToCell((x - m_OriginX) / m_CellX);
}

NetNode* RegularNet::GetNodeByIndex(int index) const
{
    if (index < 0 || index >= GetNodeCount())
        return nullptr;
    return m_Nodes[static_cast<std::size_t>(index)];
}

void RegularNet::InitGrid(float originX, float originY, float extentX, float extentY, int columns, int rows)
{
    // A second build of the same net starts from nothing rather than
    // leaving the old nodes behind.
    ClearAll();
    m_LowestZ = 3.4028235e38f;
    m_HighestZ = -3.4028235e38f;
    m_WidthCells = columns - 1;
    m_HeightCells = rows - 1;
    m_ExtentX = extentX;
    m_ExtentY = extentY;
    m_OriginX = originX;
    m_OriginY = originY;
    m_CellX = extentX / static_cast<float>(columns - 1);
    m_CellY = extentY / static_cast<float>(rows - 1);
    if (columns < 2 || rows < 2)
        return;
    m_Rows.assign(static_cast<std::size_t>(rows), std::vector<NetNode*>(static_cast<std::size_t>(columns), nullptr));
}

void RegularNet::AddNode(int row, int column, float z)
{
    if (!InRange(row, column))
        return;
    NetNode*& slot = m_Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    delete slot;
    slot = new NetNode(D3DXVECTOR3(m_OriginX + static_cast<float>(column) * m_CellX,
                                   m_OriginY + static_cast<float>(row) * m_CellY, z));
    m_LowestZ = std::min(m_LowestZ, z);
    m_HighestZ = std::max(m_HighestZ, z);
}

void RegularNet::RemoveNode(int row, int column)
{
    if (!InRange(row, column))
        return;
    NetNode*& slot = m_Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    delete slot;
    slot = nullptr;
}

void RegularNet::LinkNodes()
{
    for (int r = 0; r < static_cast<int>(m_Rows.size()); ++r) {
        for (int c = 0; c < static_cast<int>(m_Rows[static_cast<std::size_t>(r)].size()); ++c) {
            NetNode* node = GetNode(r, c);
            if (!node)
                continue;
            NetNode* up = GetNode(r - 1, c);
            NetNode* right = GetNode(r, c + 1);
            NetNode* down = GetNode(r + 1, c);
            NetNode* left = GetNode(r, c - 1);
            node->AddLink(up);
            node->AddLink(right);
            node->AddLink(down);
            node->AddLink(left);
            // A diagonal step only where both orthogonal steps beside it
            // exist, so a path never cuts the corner of a hole.
            if (up) {
                if (left)
                    node->AddLink(GetNode(r - 1, c - 1));
                if (right)
                    node->AddLink(GetNode(r - 1, c + 1));
            }
            if (down) {
                if (left)
                    node->AddLink(GetNode(r + 1, c - 1));
                if (right)
                    node->AddLink(GetNode(r + 1, c + 1));
            }
        }
    }
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* node : row)
            if (node)
                for (NodeLink& link : node->m_Links)
                    link.m_Cost = 9.0f - static_cast<float>(link.m_pTarget->GetLinkCount());
}

void RegularNet::CollectNodes()
{
    if (m_bNodesCollected)
        return;
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* node : row)
            if (node)
                m_Nodes.push_back(node);
    m_bNodesCollected = true;
}

//--- RegularNet: surface file ---------------------------------------------------------------

bool RegularNet::ReadFile(const std::string& fileName, const MeshHash& hash, int widthCells, int heightCells)
{
    // The name is formed from a scene object's name; it must stay a name
    // inside the storages, never climb out of a folder or name a root path.
    const bool rooted = !fileName.empty() && (fileName[0] == '/' || fileName[0] == '\\');
    if (rooted || fileName.find("..") != std::string::npos) {
        LogPrintf(&g_Log, "Error while loading surface \"%s\", not a plain file name. \n", fileName.c_str());
        return false;
    }
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(fileName.c_str());
    if (!file)
        return false;
    const int size = file->GetSize();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(size, 0)));
    const bool complete = size > 0 && file->Read(bytes.data(), size) != 0;
    storage->Close(file);
    if (size <= 0)
        return false;
    if (!complete || size < kHeaderBytes) {
        LogPrintf(&g_Log, "Error while loading surface \"%s\", file is shorter than its header (%d bytes). \n",
                  fileName.c_str(), size);
        return false;
    }
    if (ReadLE<std::uint32_t>(&bytes[0]) != 0) {
        LogPrintf(&g_Log, "Error while loading surface, bad surface format. \n");
        return false;
    }
    if (ReadLE<std::uint32_t>(&bytes[4]) != 1) {
        LogPrintf(&g_Log, "Error while loading surface, bad surface file header version. \n");
        return false;
    }
    const MeshHash fileHash(ReadLE<std::uint32_t>(&bytes[8]), ReadLE<std::uint32_t>(&bytes[12]),
                            ReadLE<std::uint32_t>(&bytes[16]));
    if (fileHash != hash) {
        LogPrintf(&g_Log,
                  "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n");
        return false;
    }
    const float extentX = ReadLE<float>(&bytes[20]);
    const float extentY = ReadLE<float>(&bytes[24]);
    const float originX = ReadLE<float>(&bytes[36]);
    const float originY = ReadLE<float>(&bytes[40]);
    const int fileWidth = ReadLE<std::int32_t>(&bytes[44]);
    const int fileHeight = ReadLE<std::int32_t>(&bytes[48]);
    if ((widthCells != 0 && widthCells != fileWidth) || (heightCells != 0 && heightCells != fileHeight)) {
        LogPrintf(&g_Log,
                  "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n");
        return false;
    }
    // The header is untrusted: its counts size the allocation and its
    // extents divide every lookup.
    const bool countsOk = fileWidth >= 1 && fileHeight >= 1 && fileWidth <= kMaxFileCells && fileHeight <= kMaxFileCells;
    const bool extentsOk = std::isfinite(extentX) && std::isfinite(extentY) && extentX > 0.0f && extentY > 0.0f &&
                           std::isfinite(originX) && std::isfinite(originY);
    if (!countsOk || !extentsOk) {
        LogPrintf(&g_Log, "Error while loading surface \"%s\", bad grid size (%d x %d cells, extent %g x %g). \n",
                  fileName.c_str(), fileWidth, fileHeight, double(extentX), double(extentY));
        return false;
    }

    // A height that is no number is a damaged file, not a hole in the grid:
    // refusing it lets the owner cast the grid afresh. Checked before the
    // net is touched, so a refused file leaves it as it was.
    for (int offset = kHeaderBytes, index = 0; offset + kRecordBytes <= size; offset += kRecordBytes, ++index) {
        const float z = ReadLE<float>(&bytes[static_cast<std::size_t>(offset)] + 16);
        if (!std::isfinite(z)) {
            LogPrintf(&g_Log, "Error while loading surface \"%s\", node record %d has no finite height. \n",
                      fileName.c_str(), index);
            return false;
        }
    }

    ClearAll();
    InitGrid(originX, originY, extentX, extentY, fileWidth + 1, fileHeight + 1);
    for (int offset = kHeaderBytes; offset + kRecordBytes <= size; offset += kRecordBytes) {
        const unsigned char* record = &bytes[static_cast<std::size_t>(offset)];
        AddNode(ReadLE<std::int32_t>(record), ReadLE<std::int32_t>(record + 4), ReadLE<float>(record + 16));
    }
    return true;
}

bool RegularNet::WriteFile(const std::string& fileName, const MeshHash& hash) const
{
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    WriteLE<std::uint32_t>(out, 0);
    WriteLE<std::uint32_t>(out, 1);
    for (std::uint32_t lane : hash.m_Lanes)
        WriteLE(out, lane);
    for (float value : {m_ExtentX, m_ExtentY, m_CellX, m_CellY, m_OriginX, m_OriginY})
        WriteLE(out, value);
    WriteLE<std::int32_t>(out, m_WidthCells);
    WriteLE<std::int32_t>(out, m_HeightCells);
    for (int c = 0; c <= m_WidthCells; ++c) {
        for (int r = 0; r <= m_HeightCells; ++r) {
            const NetNode* node = GetNode(r, c);
            if (!node)
                continue;
            WriteLE<std::int32_t>(out, r);
            WriteLE<std::int32_t>(out, c);
            WriteLE(out, node->m_Position.x);
            WriteLE(out, node->m_Position.y);
            WriteLE(out, node->m_Position.z);
        }
    }
    return bool(out);
}
