// GrassGenerationParams: the settings one grass area is generated from, and
// its height map: a JPEG read through the main storage into a system-memory
// A8R8G8B8 texture whose red channel says where grass grows and how tall.
//
// Copies share the height-map texture with a reference each (the last one
// releases it); a copy starts unlocked.
//
// Thread: main thread only.
#pragma once

#include "Platform/D3D9/D3D9.h"

#include <string>

class GeomObject;
class NetSurface;

class GrassGenerationParams
{
public:
    GrassGenerationParams() = default;
    // Stores and clamps the values (sub-areas below 1 become 1, min height
    // to 0-255, total scale below 0 becomes 0, max scale delta to 0-1) and
    // loads the height map.
    GrassGenerationParams(GeomObject* sample, GeomObject* surface, const std::string& heightMapName, int widthCells,
                          int heightCells, float grassPerCell, int widthSubAreas, int heightSubAreas, int minHeight,
                          float totalScale, float maxScaleDelta);
    GrassGenerationParams(const GrassGenerationParams& other);
    GrassGenerationParams& operator=(const GrassGenerationParams& other);
    ~GrassGenerationParams();

    // Checks in order and logs the first failure (the height map is loaded
    // again when missing).
    bool IsValid();
    // Reads the file and creates the texture; false (the first logged) when
    // the file is missing or does not decode.
    bool LoadHeightMap();
    // Locks level 0 (when valid and not locked yet).
    bool LockHeightMap();
    // False when it was not locked.
    bool UnlockHeightMap();
    void ReleaseHeightMap();
    // The red channel / 255 at (u, v) in [0, 1] of the locked level; 1 while
    // not locked (a map that cannot be locked grows grass everywhere).
    float SampleHeight(float u, float v) const;

    GeomObject* m_pSample = nullptr;
    GeomObject* m_pSurface = nullptr;
    NetSurface* m_pGrid = nullptr;  // a ready grid instead of the controller's; not owned
    int m_HeightCells = 0;
    int m_WidthCells = 0;
    float m_GrassPerCell = 0.0f;
    int m_HeightSubAreas = 0;
    int m_WidthSubAreas = 0;
    int m_MinHeight = 0;             // 0-255
    float m_TotalScale = 0.0f;       // factor (1 = the sample's size)
    float m_MaxScaleDelta = 0.0f;    // 0-1
    std::string m_HeightMapName;
    IDirect3DTexture9* m_pHeightMap = nullptr;  // one reference per params object
    bool m_bLocked = false;
    D3DLOCKED_RECT m_LockedRect{};
    D3DSURFACE_DESC m_Description{};
    IDirect3DSurface9* m_pLevel = nullptr;
};
