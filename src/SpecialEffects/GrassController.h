// GrassController: the scene's generated grass. Finds the grass surfaces
// ("Grass_Surface%02i") and samples ("Grass_Sample%02i", 01, 02, ... until
// the first gap), reads the generation settings from the tuned-value tree,
// makes one GrassArea per enabled surface / sample pair, keeps the surface
// grids (NetSurface, loaded from "<surface>.bin" or cast from the object),
// the vertex shaders and the declaration all areas share, forwards the
// bound render settings to every area and regenerates on request.
//
// Tuned paths (prefix "Grass", ambient path "Ambient.Grass" in the product):
// prefix ".Generation.<S>.ShowSurface", ".Generation.<S>.<T>" (pair on),
// ".Generation.<S>.Subdivisions.{Height,Width}{SubAreas,Cells}",
// ".Generation.Quality<q>.<S>_<jj>.{GrassPerCell,MinHeight,TotalScale,
// MaxScaleDelta,UseSoftGrass}", and the bound ".WaveDistort.*",
// ".WaveDirX.*", ".WaveDirY.*", ".WaveSpeed.*", ".LightingWaveScale.*",
// ".LightingScaleBias.*", ".MaxDrawDistance", ".UseFrustumCulling",
// ".UseProjectionShadows", ".UseDoublePassRendering" and ambient ".R/.G/.B".
//
// Objects the controller takes out of the scene (the samples, and surfaces
// whose ShowSurface is below 0.5) are deleted with it; the bound setters are
// removed from the tuning tree by the destructor. Delete the controller
// before the scene and the tree.
//
// Frame step of the scene (RenderFrame): SetFog, viewer position to every
// area, sort far to near, GrassArea::Render on each.
//
// Thread: main rendering thread only.
#pragma once

#include "Graphics/DXUtil.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class GeomObject;
class GrassArea;
class GrassGenerationParams;
class NetSurface;
class Scene;
class TuningControl;

// The grid of one surface and the cell counts it was built with.
struct SurfaceGridEntry
{
    NetSurface* m_pSurface = nullptr;
    int m_WidthCells = 0;
    int m_HeightCells = 0;
};

class GrassController
{
public:
    // Stores the arguments, Setup(quality), RegisterParameters.
    GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& prefix,
                    int quality, const std::string& ambientPath);
    // No prefix, ambient path "Ambient.Grass", no set-up.
    GrassController(Scene* scene, const D3DCAPS9* caps);
    ~GrassController();
    GrassController(const GrassController&) = delete;
    GrassController& operator=(const GrassController&) = delete;

    //--- Set-up ---------------------------------------------------------------------------

    void Setup(int quality);
    // Deletes every area and grid, Setup(quality) and sends the bound
    // settings again.
    void ApplyParameters(int quality);
    void RegisterParameters();
    void InitQualityDefaults(const std::string& areaName);
    void CreateArea(GeomObject* surface, GeomObject* sample, int sampleIndex, const std::string& heightMapName,
                    int quality);
    void InterpolateQualitySettings(const std::string& areaName);
    void InterpolateAllQualitySettings();
    // The grid of the surface object, loaded or cast on first request.
    NetSurface* GetSurface(GeomObject* surface, int widthCells, int heightCells);
    // Generates an area from ready params; null (deleted) on failure.
    GrassArea* AddArea(const GrassGenerationParams& params);

    //--- Areas --------------------------------------------------------------------------------

    GrassArea* GetArea(int index) const;
    GrassArea* FindArea(const std::string& surfaceName) const;
    int GetAreaCount() const { return int(m_Areas.size()); }
    const std::vector<GeomObject*>& GetSurfaces() const { return m_Surfaces; }
    const std::vector<GeomObject*>& GetSamples() const { return m_Samples; }

    //--- Fog and frame ------------------------------------------------------------------------

    // A new mode forgets both shaders (made again for that mode at first use).
    void SetFog(const DXUtil::FogRecord& fog);
    const DXUtil::FogRecord& GetFog() const { return m_Fog; }
    void SetSecondFog(const DXUtil::FogRecord& fog) { m_SecondFog = fog; }
    const DXUtil::FogRecord& GetSecondFog() const { return m_SecondFog; }
    // Viewer, sort and render on the scene's current camera position.
    void RenderAll();
    // The same from a given viewer position.
    void RenderFrom(const D3DXVECTOR3& viewer);
    void RenderDebug();
    void SortTriangles(const D3DXVECTOR3& eye, bool farFirst);

    //--- Shared device objects -----------------------------------------------------------------

    IDirect3DVertexShader9* GetVertexShader();
    IDirect3DVertexShader9* GetProjectionVertexShader();
    IDirect3DVertexDeclaration9* GetVertexDeclaration();
    // The shader files of a fog mode.
    static const char* VertexShaderFile(DWORD fogMode);
    static const char* ProjectionVertexShaderFile(DWORD fogMode);

    //--- Broadcast setters (every area) ---------------------------------------------------------

    void SetWaveDistortX(const D3DXVECTOR4& v);
    void SetWaveDistortY(const D3DXVECTOR4& v);
    void SetWaveDistortZ(const D3DXVECTOR4& v);
    void SetWaveDirX(const D3DXVECTOR4& v);
    void SetWaveDirY(const D3DXVECTOR4& v);
    void SetWaveSpeed(const D3DXVECTOR4& v);
    void SetLightingWaveScale(const D3DXVECTOR4& v);
    void SetLightingScaleBias(const D3DXVECTOR4& v);
    void SetAmbient(const D3DXVECTOR4& v);
    void SetMaxDrawDistance(float distance);
    void SetUseFrustumCulling(bool on);
    void SetUseFrustumCulling(float value) { SetUseFrustumCulling(value > 0.5f); }
    void SetUseProjectionShadows(bool on);
    void SetUseProjectionShadows(float value) { SetUseProjectionShadows(value > 0.5f); }
    void SetUseDoublePassRendering(bool on);
    void SetUseDoublePassRendering(float value) { SetUseDoublePassRendering(value > 0.5f); }
    void SetUseSoftGrass(bool on);

    const std::string& GetPrefix() const { return m_Prefix; }
    int GetQuality() const { return m_Quality; }

private:
    // The stored shader, or one made from file (logged once per file while
    // it keeps failing).
    IDirect3DVertexShader9* LoadShader(const char* file);
    void ReleaseShaders();
    void DeleteAreas();
    void DeleteGrids();
    std::string QualityRoot(int quality, const std::string& areaName) const;
    float Read(const std::string& path, float defaultValue);
    // The bound paths in notification order.
    std::vector<std::string> BoundPaths() const;
    template <typename F> void ForEachArea(F f);

    TuningControl* m_pTuning = nullptr;
    int m_Quality = 0;
    std::string m_Prefix;
    std::string m_AmbientPath = "Ambient.Grass";
    Scene* m_pScene;
    DXUtil::FogRecord m_Fog;
    DXUtil::FogRecord m_SecondFog;
    const D3DCAPS9* m_pCaps;
    std::vector<GrassArea*> m_Areas;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DVertexShader9* m_pProjectionVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    std::map<GeomObject*, SurfaceGridEntry> m_SurfaceGrids;
    std::vector<GeomObject*> m_Surfaces;
    std::vector<GeomObject*> m_Samples;
    std::vector<GeomObject*> m_TakenObjects;  // out of the scene, deleted with the controller
    std::set<std::string> m_FailedShaderFiles;
    std::vector<std::shared_ptr<const void>> m_Bindings;  // this controller's tuned-value callbacks
};

// Assembles the vs.1.1 file read through the main storage and creates the
// shader; null (logged, except below vertex shader 1.1) on failure.
IDirect3DVertexShader9* LoadGrassVertexShader(const char* fileName);
// The same, logging only when log is true.
IDirect3DVertexShader9* LoadGrassVertexShader(const char* fileName, bool log);
