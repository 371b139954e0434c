// GrassGenerationParams: checks, and the height map's load, lock and samples.
#include "SpecialEffects/GrassGenerationParams.h"

#include "Graphics/ResourceManager.h"
#include "SpecialEffects/ShaderFile.h"
#include "Graphics/TextureUtils.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

#include <algorithm>

GrassGenerationParams::GrassGenerationParams(GeomObject* sample, GeomObject* surface,
                                             const std::string& heightMapName, int widthCells, int heightCells,
                                             float grassPerCell, int widthSubAreas, int heightSubAreas,
                                             int minHeight, float totalScale, float maxScaleDelta)
    : m_pSample(sample), m_pSurface(surface), m_HeightCells(heightCells), m_WidthCells(widthCells),
      m_GrassPerCell(grassPerCell), m_HeightSubAreas(std::max(1, heightSubAreas)),
      m_WidthSubAreas(std::max(1, widthSubAreas)), m_MinHeight(std::clamp(minHeight, 0, 255)),
      m_TotalScale(std::max(0.0f, totalScale)), m_MaxScaleDelta(std::clamp(maxScaleDelta, 0.0f, 1.0f)),
      m_HeightMapName(heightMapName)
{
    // A failed load is only logged here, and the object still gets built with a null map. IsValid
    // tries the load again later.
    LoadHeightMap();
}

// The members start at their defaults, so the assignment's ReleaseHeightMap has nothing to release
// or unlock on the new object.
GrassGenerationParams::GrassGenerationParams(const GrassGenerationParams& other)
{
    *this = other;
}

GrassGenerationParams& GrassGenerationParams::operator=(const GrassGenerationParams& other)
{
    if (this == &other)
        return *this;
    // The new reference is taken before this object's own is released. When both objects already
    // share the same texture, releasing first could drop its count to zero before it is reused.
    if (other.m_pHeightMap)
        other.m_pHeightMap->AddRef();
    // This also unlocks this object if it was locked. The lock fields are not copied, so the
    // result is always unlocked.
    ReleaseHeightMap();
    m_pSample = other.m_pSample;
    m_pSurface = other.m_pSurface;
    m_pGrid = other.m_pGrid;
    m_HeightCells = other.m_HeightCells;
    m_WidthCells = other.m_WidthCells;
    m_GrassPerCell = other.m_GrassPerCell;
    m_HeightSubAreas = other.m_HeightSubAreas;
    m_WidthSubAreas = other.m_WidthSubAreas;
    m_MinHeight = other.m_MinHeight;
    m_TotalScale = other.m_TotalScale;
    m_MaxScaleDelta = other.m_MaxScaleDelta;
    m_HeightMapName = other.m_HeightMapName;
    m_pHeightMap = other.m_pHeightMap;
    return *this;
}

GrassGenerationParams::~GrassGenerationParams()
{
    // The destructor unlocks the level if needed and drops this object's one reference to the
    // texture.
    ReleaseHeightMap();
}

bool GrassGenerationParams::LoadHeightMap()
{
    std::string bytes;
    if (!ReadShaderFile(m_HeightMapName.c_str(), bytes)) {
        LogPrintf(&g_Log, "%s",
                  FormatString("Error while generating grass. Failed to open file for height map \"%s\"\n",
                               m_HeightMapName.c_str())
                      .c_str());
        return false;
    }
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    IDirect3DTexture9* texture = nullptr;
    // The texture has one mip level, a dynamic usage, the A8R8G8B8 format and the system-memory
    // pool, so it can be locked and read on the CPU. The width and height are left to D3DX.
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        device, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DUSAGE_DYNAMIC,
        D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr,
        &texture);
    if (FAILED(hr) || !texture) {
        LogPrintf(&g_Log, "GRASS: height map \"%s\" could not be decoded\n", m_HeightMapName.c_str());
        return false;
    }
    // The old map is only replaced once the new one has decoded. A failed reload keeps whatever
    // map was held before.
    ReleaseHeightMap();
    m_pHeightMap = texture;
    return true;
}

bool GrassGenerationParams::IsValid()
{
    const char* failure = nullptr;
    // Each check is reached only when all earlier ones pass, so the height map is loaded only for
    // otherwise usable settings. The test !(m_GrassPerCell > 0) also rejects NaN.
    if (!m_pSample)
        failure = "Error while generating grass. Grass instance is NULL.\n";
    else if (!m_pSurface)
        failure = "Error while generating grass. Grass surface is NULL.\n";
    else if (m_HeightCells <= 0)
        failure = "Error while generating grass. Surface height cells must be > 0. \n";
    else if (m_WidthCells <= 0)
        failure = "Error while generating grass. Surface width cells must be > 0. \n";
    else if (!(m_GrassPerCell > 0.0f))
        failure = "Error while generating grass. Grasses per cell must be > 0. \n";
    else if (!m_pHeightMap && !LoadHeightMap())
        failure = "Error while generating grass. Failed to load height map. \n";
    else if (m_WidthSubAreas <= 0)
        failure = "Error while generating grass. Width sub areas must be greater than 0. \n";
    else if (m_HeightSubAreas <= 0)
        failure = "Error while generating grass. Height sub areas must be greater than 0. \n";
    else if (m_MinHeight > 255)
        failure = "Error while generating grass. Grass min height must be in range [0..255].\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        return false;
    }
    return true;
}

bool GrassGenerationParams::LockHeightMap()
{
    // Locking a second time succeeds without locking again, and one unlock undoes it.
    if (m_bLocked)
        return true;
    if (!m_pHeightMap)
        return false;
    IDirect3DSurface9* level = nullptr;
    if (FAILED(m_pHeightMap->GetSurfaceLevel(0, &level)) || !level)
        return false;
    // If the description or the lock fails, the level reference is given back and nothing stays
    // locked.
    if (FAILED(level->GetDesc(&m_Description)) || FAILED(level->LockRect(&m_LockedRect, nullptr, 0))) {
        level->Release();
        return false;
    }
    // m_pLevel keeps its surface reference until UnlockHeightMap, because the locked bits belong
    // to that surface.
    m_pLevel = level;
    m_bLocked = true;
    return true;
}

bool GrassGenerationParams::UnlockHeightMap()
{
    if (!m_bLocked)
        return false;
    m_pLevel->UnlockRect();
    m_pLevel->Release();
    m_pLevel = nullptr;
    m_bLocked = false;
    return true;
}

void GrassGenerationParams::ReleaseHeightMap()
{
    // The level is unlocked and released before the texture that owns it is released.
    UnlockHeightMap();
    if (m_pHeightMap)
        m_pHeightMap->Release();
    m_pHeightMap = nullptr;
}

float GrassGenerationParams::SampleHeight(float u, float v) const
{
    if (!m_bLocked || !m_LockedRect.pBits || m_Description.Width == 0 || m_Description.Height == 0)
        return 1.0f;
    // Unsigned conversions: a negative product lands on the last column or
    // row, as the comparison below expects.
    const auto column = std::min<std::uint64_t>(m_Description.Width - 1,
                                                 std::uint64_t(std::int64_t(float(m_Description.Width) * u)));
    // For a width of 256, u = 0.5 gives column 128. u = 1.0 gives 256, which is clamped to 255.
    const auto row = std::min<std::uint64_t>(m_Description.Height - 1,
                                              std::uint64_t(std::int64_t(float(m_Description.Height) * v)));
    // Rows are stepped by Pitch, because a locked row can be longer than width times four bytes.
    const BYTE* bits = static_cast<const BYTE*>(m_LockedRect.pBits) + std::size_t(row) * std::size_t(m_LockedRect.Pitch);
    D3DXCOLOR colour(0.0f, 0.0f, 0.0f, 0.0f);
    // The texel at that column is read in the surface's format, and only the red component of the
    // resulting colour is returned.
    ReadTexel(bits, m_Description.Format, UINT(column), colour);
    return colour.r;
}
