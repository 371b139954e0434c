// GrassArea: generation: checks, placement over the grid and height map,
// instancing into the byte vectors, and the pooled buffers.
#include "SpecialEffects/GrassArea.h"

#include "SpecialEffects/GrassController.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Platform/D3DX/D3DXFvf.h"
#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Units/NetSurface.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// r = rand() / 32767, in [0, 1].
float RandomUnit()
{
    // Divides by 32767, the top of the 15-bit generator's range, so both ends of [0, 1] can be
    // drawn; each call takes one value from the shared sequence, which fixes the draw order the
    // header describes.
    return float(Platform::Rand()) / 32767.0f;
}

// Hands the already formatted text through "%s", so any percent sign in a surface or sample name
// is printed as it is rather than read as a format directive.
void LogText(const std::string& text)
{
    LogPrintf(&g_Log, "%s", text.c_str());
}

} // namespace

GrassArea::GrassArea(GrassController* controller, Scene* scene, const D3DCAPS9* caps)
    : m_pController(controller), m_pCache(CResourceManager::GetInstance()), m_pDevice(m_pCache->GetDevice()),
      m_pCaps(caps), m_pScene(scene), m_Clock(1.0f, 0.0, nullptr)
{
    // Eight corner points at the origin until ComputeBounds fills in the real box; Prepare calls
    // it on every path that reaches placement.
    m_Corners.assign(8, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    m_Clock.SetTime(0.0f);
    // Identity until SetProjectionMatrix supplies the projection-shadow matrix.
    D3DXMatrixIdentity(&m_ProjectionMatrix);
}

GrassArea::~GrassArea()
{
    // Sub-areas are raw pointers owned by this area, so they are deleted here; the pooled buffers
    // are released after them.
    DeleteSubAreas();
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
}

std::string GrassArea::GetSurfaceName() const
{
    return m_Params.m_pSurface ? m_Params.m_pSurface->GetName() : std::string();
}

// Examples: -0.25 becomes 0.25, 1.25 becomes 0.75, and 0.6 stays 0.6.
float GrassArea::FoldCoordinate(float value)
{
    if (value < 0.0f)
        value = -value;
    if (value > 1.0f)
        value = 2.0f - value;
    return value;
}

//--- Generate ---------------------------------------------------------------------------------

bool GrassArea::Generate(const GrassGenerationParams& params)
{
    // Generate works on its own copy of params; the height map in that copy is released on every
    // path through this method.
    m_Params = params;
    if (!Prepare()) {
        // Nothing else was made yet; the height map goes all the same.
        m_Params.ReleaseHeightMap();
        return false;
    }
    // The && keeps CreateBuffers from running when placement added no grass; the CPU-side vectors
    // are freed either way.
    const bool ok = PlaceGrass() && CreateBuffers();
    ReleaseGenerationData();
    m_bGenerated = ok;
    return ok;
}

bool GrassArea::Regenerate(const GrassGenerationParams& params)
{
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
    // Every count and byte size goes back to zero, so an area whose regeneration fails reports no
    // geometry; m_bEnabled stays false afterwards, and only Show sets it again.
    m_TrianglesPerInstance = m_TriangleCount = m_VerticesPerInstance = m_VertexCount = 0;
    m_TemplateVertexBytes = m_VertexBytes = m_TemplateIndexBytes = m_IndexBytes = 0;
    m_IndicesPerInstance = 0;
    m_bEnabled = false;
    m_bChanged = true;
    m_bGenerated = false;
    DeleteSubAreas();
    LogPrintf(&g_Log, "Recreating grass.\n");
    return Generate(params);
}

bool GrassArea::Prepare()
{
    if (!m_Params.IsValid()) {
        LogPrintf(&g_Log, "Error while generating grass. Bad parameters passed.\n");
        return false;
    }
    // A grid in the params is used as given; otherwise the controller builds one from the surface
    // at the requested cell counts, and the absence of a controller counts as failure.
    if (m_Params.m_pGrid) {
        m_pGrid = m_Params.m_pGrid;
    } else {
        m_pGrid = m_pController ? m_pController->GetSurface(m_Params.m_pSurface, m_Params.m_WidthCells,
                                                             m_Params.m_HeightCells)
                                : nullptr;
        if (!m_pGrid) {
            LogPrintf(&g_Log, "Error while generating grass. Unable to generate surface.\n");
            return false;
        }
    }
    // The area's box on a ready grid too: without it the frustum test would
    // judge the area by eight points at the origin.
    ComputeBounds();
    GeomObject* sample = m_Params.m_pSample;
    // The sample must have exactly one mesh; its vertex and face counts become the size of one
    // instance.
    Mesh* mesh = sample->GetNumMeshes() == 1 ? sample->GetMesh(0) : nullptr;
    if (!mesh) {
        LogText(FormatString(
            "Error while generating grass. Grass sample(\"%s\") has wrong number of meshes. One mesh required.\n",
            sample->GetName().c_str()));
        return false;
    }
    // A surface without meshes has no material and no light map to draw with.
    GeomObject* surface = m_Params.m_pSurface;
    if (surface->GetNumMeshes() == 0 || !surface->GetMesh(0)) {
        LogText(FormatString("GRASS: surface \"%s\" has no mesh; no grass grows on it\n", surface->GetName().c_str()));
        return false;
    }
    m_pInstanceMaterial = dynamic_cast<Material*>(mesh->GetMaterial());
    // Missing textures only produce warnings; generation goes on, and only the grid, the sample
    // mesh and the surface's first mesh can stop it.
    if (!m_pInstanceMaterial || !m_pInstanceMaterial->GetDiffuseAlphaMap() ||
        !m_pInstanceMaterial->GetDiffuseAlphaMap()->GetCurrentTexture())
        LogPrintf(&g_Log, "Warning. Diffuse and alpha textures must be in one map in grass instance material.\n");
    m_pSurfaceMaterial = dynamic_cast<Material*>(surface->GetMesh(0)->GetMaterial());
    const bool hasLightmap = m_pSurfaceMaterial && m_pSurfaceMaterial->GetLightMap() &&
                             m_pSurfaceMaterial->GetLightMap()->GetCurrentTexture();
    if (!hasLightmap)
        LogPrintf(&g_Log, "Warning. Grass surface must have a lightmap.\n");

    m_VerticesPerInstance = int(mesh->GetVertexCount());
    m_TrianglesPerInstance = int(mesh->GetFaceCount());
    m_IndicesPerInstance = 3 * m_TrianglesPerInstance;
    m_GrassFVF = kGrassFVF;
    m_VertexSize = int(D3DXGetFVFVertexSize(kGrassFVF));
    // Index size is reset to 16 bits on each preparation; PlaceGrass may raise it to 32 when the
    // device's limits call for it.
    m_TemplateIndexSize = 2;
    m_IndexSize = 2;
    m_IndexFormat = D3DFMT_INDEX16;

    if (!hasLightmap)
        LogText(FormatString("Warning. No lightmap on grass surface. \"%s\"\n", surface->GetName().c_str()));
    if (surface->GetNumMeshes() != 1)
        LogText(FormatString("Warning. Grass surface must contain one mesh. \"%s\"\n", surface->GetName().c_str()));
    return true;
}

bool GrassArea::PlaceGrass()
{
    Mesh* mesh = m_Params.m_pSample->GetMesh(0);
    const int V = m_VerticesPerInstance;
    const int T = m_TrianglesPerInstance;

    // 1. The sample in the grass vertex format, and its indices.
    m_TemplateVertexBytes = V * m_VertexSize;
    m_TemplateVertices.assign(std::size_t(m_TemplateVertexBytes), 0);
    if (m_TemplateVertexBytes > 0)
        mesh->CopyVertices(m_TemplateVertices.data(), UINT(m_TemplateVertexBytes), kGrassFVF);
    m_TemplateIndexBytes = m_IndicesPerInstance * m_TemplateIndexSize;
    m_TemplateIndices.assign(std::size_t(m_TemplateIndexBytes), 0);
    const std::vector<std::uint32_t>& source = mesh->GetIndexData();
    // The template keeps 16-bit indices relative to one instance; if the source has fewer indices
    // than the face count implies, the remaining template indices stay 0.
    for (int i = 0; i < m_IndicesPerInstance && std::size_t(i) < source.size(); ++i) {
        const std::uint16_t index = std::uint16_t(source[std::size_t(i)]);
        std::memcpy(&m_TemplateIndices[std::size_t(i) * 2], &index, 2);
    }
    m_Vertices.clear();
    m_Indices.clear();

    // 2-3. The target count, within the device's limits.
    // In double and bounded first: a large per-cell count would not fit the
    // integer, whose conversion is then undefined.
    const double target =
        double(m_Params.m_WidthCells) * double(m_Params.m_GrassPerCell) * double(m_Params.m_HeightCells);
    // Example: 200 × 50 × 200 cells gives a target of 2,000,000 instances; a product above INT_MAX
    // is clamped to INT_MAX before conversion, and a zero or negative product gives 0.
    long long N = target > 0.0 ? static_cast<long long>(std::min(target, double(INT_MAX))) : 0;
    D3DCAPS9 deviceCaps{};
    const D3DCAPS9* caps = m_pCaps;
    // With no caps handed in and no answer from the device, no limit is applied and 16-bit indices
    // are kept.
    if (!caps && m_pDevice && SUCCEEDED(m_pDevice->GetDeviceCaps(&deviceCaps)))
        caps = &deviceCaps;
    if (caps) {
        int indexSize = 2;
        N = LimitInstanceCount(N, V, T, *caps, &indexSize);
        m_IndexSize = indexSize;
        m_IndexFormat = indexSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    }
    if (N < 0)
        N = 0;

    // 4. The sub-area grid, column by column.
    const float ox = m_pGrid->GetOriginX(), oy = m_pGrid->GetOriginY();
    const float X = m_pGrid->GetMaxX(), Y = m_pGrid->GetMaxY();
    DeleteSubAreas();
    m_SubAreaGrid.Reset(ox, oy, X, Y, m_Params.m_WidthSubAreas, m_Params.m_HeightSubAreas);
    m_SubAreas.reserve(std::size_t(m_Params.m_WidthSubAreas) * std::size_t(m_Params.m_HeightSubAreas));
    // Columns form the outer loop, so the list runs column by column; FindSubArea indexes this
    // list by the grid's cell number while the list is complete.
    for (int i = 0; i < m_Params.m_WidthSubAreas; ++i)
        for (int k = 0; k < m_Params.m_HeightSubAreas; ++k)
            m_SubAreas.push_back(new GrassSubArea(this, m_SubAreaGrid.ColumnEdge(i), m_SubAreaGrid.RowEdge(k),
                                                  m_SubAreaGrid.ColumnEdge(i + 1), m_SubAreaGrid.RowEdge(k + 1)));

    // 5-6. Placement.
    m_Params.LockHeightMap();
    long long placed = 0;
    // At most 10 × N attempts, each drawing x and y. A point off the height map, failing the
    // height test or outside every sub-area uses up its draws and is discarded; the loop ends
    // early once N blades are placed.
    for (long long attempt = 0; attempt < 10 * N && placed < N; ++attempt) {
        const float x = RandomUnit() * (X - ox) + ox;
        const float y = RandomUnit() * (Y - oy) + oy;
        D3DXVECTOR3 point(x, y, 0.0f);
        if (!m_pGrid->GetHeightAt(x, y, &point))
            continue;
        float value = 0.0f;
        if (!TestPoint(point, &value))
            continue;
        GrassSubArea* subArea = FindSubArea(point);
        if (!subArea)
            continue;
        // value × (1 − r × MaxScaleDelta) × TotalScale. Example: value 0.8, delta 0.5, r 0.5 gives
        // 0.8 × 0.75 = 0.6, and a total scale of 2 makes it 1.2.
        const float scale = (value - RandomUnit() * m_Params.m_MaxScaleDelta * value) * m_Params.m_TotalScale;
        subArea->AddGrass(scale, point);
        ++placed;
    }

    // 7-8.
    m_Vertices.assign(std::size_t(V) * std::size_t(m_VertexSize) * std::size_t(placed), 0);
    m_Indices.assign(std::size_t(m_IndicesPerInstance) * std::size_t(m_IndexSize) * std::size_t(placed), 0);
    m_Params.UnlockHeightMap();

    // 9. Only sub-areas with grass stay.
    RemoveEmptySubAreas();

    // 10. Instances, sub-area by sub-area.
    int a = 0;
    // Instances are written in sub-area order, so each sub-area's blades form one contiguous run
    // of vertices and indices, which lets each sub-area be drawn with a single call.
    for (GrassSubArea* subArea : m_SubAreas)
        for (const GrassItem& item : subArea->GetItems())
            WriteInstance(item.m_Scale, item.m_Position, a++);

    // 11.
    if (a > 0) {
        m_VertexCount = a * V;
        m_VertexBytes = a * V * m_VertexSize;
        m_TriangleCount = a * T;
        m_IndexBytes = a * m_IndicesPerInstance * m_IndexSize;
        return true;
    }
    LogText(FormatString("Error while generating grass. No grass were added to surface \"%s\". \n",
                         GetSurfaceName().c_str()));
    return false;
}

// Example with V 12 and T 8: if MaxVertexIndex is 65535, L is 5461, so a target of 10000 drops to
// 5461. If MaxVertexIndex is 1048575, indices switch to 32 bits and the count stays 10000; a
// MaxPrimitiveCount of 65535 then lowers it to 65535 / 8 = 8191.
long long GrassArea::LimitInstanceCount(long long target, int V, int T, const D3DCAPS9& caps, int* indexSize)
{
    *indexSize = 2;
    // A sample with no vertices or triangles leaves the target unchanged; PlaceGrass then writes
    // zero-length instances.
    if (V <= 0 || T <= 0)
        return target;
    long long N = target;
    const long long M = caps.MaxVertexIndex;
    const long long P = caps.MaxPrimitiveCount;
    const long long L = std::min<long long>(M, 65535) / V;
    if (N > L) {
        if (M <= 65535) {
            N = L;
        } else {
            *indexSize = 4;
            N = std::min(N, M / V);
        }
    }
    if (P < N * T)
        N = P / T;
    return N;
}

bool GrassArea::TestPoint(const D3DXVECTOR3& point, float* value)
{
    if (!m_pGrid)
        return false;
    const RegularNet& net = m_pGrid->GetNet();
    const float extentX = net.GetExtentX(), extentY = net.GetExtentY();
    const float u = FoldCoordinate(extentX != 0.0f ? (point.x - net.GetOriginX()) / extentX : 0.0f);
    // v is flipped, so the grid's origin row samples the bottom of the height map; a zero extent
    // samples coordinate 0.
    const float v = FoldCoordinate(1.0f - (extentY != 0.0f ? (point.y - net.GetOriginY()) / extentY : 0.0f));
    const float sampled = m_Params.SampleHeight(u, v);
    if (value)
        *value = sampled;
    // Example: a minimum height of 51 gives a threshold of 0.2, so a sample of 0.1 is rejected, as
    // is an exact 0.
    return sampled != 0.0f && !(sampled < float(m_Params.m_MinHeight) / 255.0f);
}

void GrassArea::WriteInstance(float scale, const D3DXVECTOR3& position, int instance)
{
    const D3DXVECTOR3 offset = position - *m_Params.m_pSurface->GetPosition();
    D3DXMATRIX R, S, M;
    // Roll turns the blade about the z axis by a random angle in [−π, π]; scaling is applied
    // before rotation in M, so scaling and rotating happen about the sample's own origin.
    D3DXMatrixRotationYawPitchRoll(&R, 0.0f, 0.0f, RandomUnit() * 6.2831855f - 3.1415927f);
    D3DXMatrixScaling(&S, scale, scale, scale);
    D3DXMatrixMultiply(&M, &S, &R);

    const int V = m_VerticesPerInstance;
    BYTE* vertices = m_Vertices.data() + std::size_t(instance) * std::size_t(V) * std::size_t(m_VertexSize);
    std::memcpy(vertices, m_TemplateVertices.data(), std::size_t(V) * std::size_t(m_VertexSize));
    for (int i = 0; i < V; ++i) {
        // Each 24-byte vertex is six floats: 0 to 2 hold position, 3 and 4 hold u and v, and 5
        // holds the instance scale, which is overwritten here for every vertex.
        float* v = reinterpret_cast<float*>(vertices + std::size_t(i) * std::size_t(m_VertexSize));
        v[5] = scale;
        D3DXVECTOR3 p(v[0], v[1], v[2]);
        D3DXVec3TransformCoord(&p, &p, &M);
        v[0] = p.x + offset.x;
        v[1] = p.y + offset.y;
        v[2] = p.z + offset.z;
    }

    BYTE* indices = m_Indices.data() + std::size_t(instance) * std::size_t(m_IndicesPerInstance) * std::size_t(m_IndexSize);
    // Each instance's vertices start at instance × V, so every template index is shifted by that
    // base; in 16-bit mode the sum is kept to its low 16 bits.
    const std::uint32_t base = std::uint32_t(instance) * std::uint32_t(V);
    for (int i = 0; i < m_IndicesPerInstance; ++i) {
        std::uint16_t index16 = 0;
        std::memcpy(&index16, &m_TemplateIndices[std::size_t(i) * 2], 2);
        if (m_IndexSize == 2) {
            const std::uint16_t value = std::uint16_t(index16 + base);
            std::memcpy(indices + std::size_t(i) * 2, &value, 2);
        } else {
            const std::uint32_t value = index16 + base;
            std::memcpy(indices + std::size_t(i) * 4, &value, 4);
        }
    }
}

bool GrassArea::CreateBuffers()
{
    m_pVertexBuffer = CVertexBufferManager::GetInstance()->CreateVertexBuffer(
        UINT(m_VertexBytes), kGrassFVF, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    m_pIndexBuffer = CIndexBufferManager::GetInstance()->CreateIndexBuffer(
        UINT(m_IndexBytes), m_IndexFormat, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    // The managers log their own failures; an area without both buffers is
    // never drawn.
    if (!m_pVertexBuffer || !m_pIndexBuffer) {
        m_pVertexBuffer.reset();
        m_pIndexBuffer.reset();
        return false;
    }
    BYTE* vertices = m_pVertexBuffer->Lock(true);
    BYTE* indices = m_pIndexBuffer->Lock(true);
    if (!vertices || !indices) {
        m_pVertexBuffer.reset();
        m_pIndexBuffer.reset();
        return false;
    }
    // The copies use the CPU vectors' full sizes, which match m_VertexBytes and m_IndexBytes
    // because both were sized from the same placed count.
    std::memcpy(vertices, m_Vertices.data(), m_Vertices.size());
    std::memcpy(indices, m_Indices.data(), m_Indices.size());
    return true;
}

void GrassArea::ReleaseGenerationData()
{
    // shrink_to_fit returns the CPU copies' memory; after this only the pooled buffers and the
    // sub-areas' bounds remain.
    m_TemplateVertices.clear();
    m_TemplateVertices.shrink_to_fit();
    m_Vertices.clear();
    m_Vertices.shrink_to_fit();
    m_TemplateIndices.clear();
    m_TemplateIndices.shrink_to_fit();
    m_Indices.clear();
    m_Indices.shrink_to_fit();
    ClearGrassItems();
    m_Params.ReleaseHeightMap();
}

void GrassArea::SampleSize(float* halfWidth, float* height) const
{
    const D3DXVECTOR3 lo = m_Params.m_pSample->GetBoundsMin(false);
    const D3DXVECTOR3 hi = m_Params.m_pSample->GetBoundsMax(false);
    *halfWidth = std::max(hi.x - lo.x, hi.y - lo.y) / 2.0f;
    *height = hi.z - lo.z;
}

void GrassArea::ComputeBounds()
{
    float d = 0.0f, height = 0.0f;
    SampleSize(&d, &height);
    const float bottom = m_pGrid->IsValid() ? m_pGrid->GetMinHeight() : 0.0f;
    // The grid's box is widened by the sample's half width on every side and raised by its height,
    // so blades standing at the edges or on the highest point stay inside the bounds used for
    // culling.
    GrassBoxCorners(m_Corners, m_pGrid->GetOriginX() - d, m_pGrid->GetOriginY() - d, bottom, m_pGrid->GetMaxX() + d,
                    m_pGrid->GetMaxY() + d, m_pGrid->GetMaxHeight() + height);
}

GrassSubArea* GrassArea::FindSubArea(const D3DXVECTOR3& point) const
{
    // While the list is the whole grid (during placement) the grid answers
    // by row and column; a scan would cost the whole list for every blade.
    const std::size_t cells = std::size_t(m_SubAreaGrid.GetColumns()) * std::size_t(m_SubAreaGrid.GetRows());
    // This fast path applies only while the list still holds every cell of the grid; a negative
    // cell number means the point falls outside the grid.
    if (cells > 0 && m_SubAreas.size() == cells) {
        const int index = m_SubAreaGrid.Locate(point.x, point.y);
        return index < 0 ? nullptr : m_SubAreas[std::size_t(index)];
    }
    for (GrassSubArea* subArea : m_SubAreas)
        if (subArea->Contains(point))
            return subArea;
    return nullptr;
}

void GrassArea::RemoveEmptySubAreas()
{
    // Deletes each empty sub-area while erasing it from the list, so none is left dangling; the
    // survivors then get corners widened by the sample's size.
    std::erase_if(m_SubAreas, [](GrassSubArea* s) {
        if (s->GetCount() != 0)
            return false;
        delete s;
        return true;
    });
    float d = 0.0f, height = 0.0f;
    if (m_Params.m_pSample)
        SampleSize(&d, &height);
    for (GrassSubArea* s : m_SubAreas)
        s->ComputeCorners(d, height);
}

void GrassArea::ClearGrassItems()
{
    for (GrassSubArea* s : m_SubAreas)
        s->ClearItems();
}

void GrassArea::DeleteSubAreas()
{
    for (GrassSubArea* s : m_SubAreas)
        delete s;
    m_SubAreas.clear();
}
