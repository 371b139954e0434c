// GrassArea: the generated grass of one surface / sample pair. Many copies of
// the sample mesh are planted at random on the surface's grid, sized by the
// red channel of a height map, and stored in one pooled vertex buffer and one
// index buffer, grouped by sub-area so that each sub-area is one draw.
//
// Grass vertex (24 bytes, FVF 0x10102 = XYZ | TEX1 | TEXCOORDSIZE3(0)):
// position relative to the surface object, the sample's u and v, and the
// instance scale (the shader scales the wave offset by it).
//
// Drawing (Render): the vertex shader path (waves, lighting, light map, fog,
// distance fade), the projection-shadow paths, or the fixed-function
// fallback when no shader can be made. Every vertex-shader constant is set
// by SetShaderConstants; see GrassArea.cpp for the register table.
//
// Random values come from the program's 15-bit generator (Platform::Rand),
// two per placement attempt (x, y), one per accepted attempt (scale) and one
// per instance (rotation), in that order.
//
// Thread: main rendering thread only.
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "SpecialEffects/GrassGenerationParams.h"
#include "SpecialEffects/GrassSubArea.h"
#include "SpecialEffects/WaveParameters.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <string>
#include <vector>

class CResourceManager;
class GrassController;
class Material;
class NetSurface;
class Scene;

class GrassArea : public WaveSettings
{
public:
    static constexpr DWORD kGrassFVF = 0x10102;
    static constexpr int kVertexSize = 24;

    // caps may be null: the device's capabilities are asked then.
    GrassArea(GrassController* controller, Scene* scene, const D3DCAPS9* caps);
    ~GrassArea();
    GrassArea(const GrassArea&) = delete;
    GrassArea& operator=(const GrassArea&) = delete;

    //--- Generation ----------------------------------------------------------------------

    // Copies params, then Prepare, PlaceGrass, CreateBuffers and
    // ReleaseGenerationData; generated when all succeed.
    bool Generate(const GrassGenerationParams& params);
    // Drops buffers, counts and sub-areas, logs "Recreating grass.\n" and
    // generates again.
    bool Regenerate(const GrassGenerationParams& params);
    bool Prepare();
    bool PlaceGrass();
    bool CreateBuffers();
    void ReleaseGenerationData();
    void ComputeBounds();
    // The height-map value at the point's x and y and whether grass grows
    // there (value not 0 and at least min height / 255).
    bool TestPoint(const D3DXVECTOR3& point, float* value);
    // The first sub-area in list order that holds the point (bounds
    // included), or null.
    GrassSubArea* FindSubArea(const D3DXVECTOR3& point) const;
    void RemoveEmptySubAreas();
    void ClearGrassItems();
    void DeleteSubAreas();
    // The height-map coordinate of x (or y) folded into [0, 1]: a negative
    // value is negated and a value above 1 becomes 2 - value.
    static float FoldCoordinate(float value);
    // The instance count the device can draw: target lowered to what 16-bit
    // indices address (or, on a device that indexes further, switched to
    // 32-bit indices and lowered to MaxVertexIndex / V), then to
    // MaxPrimitiveCount / T. V, T: vertices and triangles per instance.
    static long long LimitInstanceCount(long long target, int V, int T, const D3DCAPS9& caps, int* indexSize);

    //--- Frame -------------------------------------------------------------------------------

    void SetViewerPosition(const D3DXVECTOR3& viewer);
    void Render();
    void RenderShader();
    void RenderShaderPass();
    void RenderFixedFunction();
    void RenderProjectionShadows();
    void DrawSubAreas();
    void SetShaderConstants();
    void SetShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    void SetProjectionShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    void SetLightmapStates();
    void SetInstanceStates();
    void SetProjectionPassStates();
    void SetProjectionStates();
    void RenderProjectionPass(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    bool IsInFrustum();
    void RenderDebug();
    void SortTriangles(const D3DXVECTOR3& eye, bool farFirst);

    //--- Settings ------------------------------------------------------------------------------

    void SetAmbient(const D3DXVECTOR4& ambient) { m_Ambient = ambient; }
    const D3DXVECTOR4& GetAmbient() const { return m_Ambient; }
    void SetProjectionMatrix(const D3DXMATRIX& m) { m_ProjectionMatrix = m; }
    void SetProjectionTexture(IDirect3DBaseTexture9* texture) { m_pProjectionTexture = texture; }
    void SetMaxDrawDistance(float distance) { m_MaxDrawDistance = distance; }
    float GetMaxDrawDistance() const { return m_MaxDrawDistance; }
    void SetUseFrustumCulling(bool on) { m_bUseFrustumCulling = on; }
    bool GetUseFrustumCulling() const { return m_bUseFrustumCulling; }
    void SetUseSoftGrass(bool on) { m_bUseSoftGrass = on; }
    bool GetUseSoftGrass() const { return m_bUseSoftGrass; }
    // Both also set changed.
    void SetUseProjectionShadows(bool on) { m_bUseProjectionShadows = on; m_bChanged = true; }
    void SetUseDoublePassRendering(bool on) { m_bUseDoublePassRendering = on; m_bChanged = true; }
    bool GetUseProjectionShadows() const { return m_bUseProjectionShadows; }
    bool GetUseDoublePassRendering() const { return m_bUseDoublePassRendering; }
    void Show(bool enabled) { m_bEnabled = enabled; }

    const GrassGenerationParams& GetParams() const { return m_Params; }
    NetSurface* GetGrid() const { return m_pGrid; }
    bool IsVisible() const { return m_bVisible; }
    bool IsGenerated() const { return m_bGenerated; }
    bool IsEnabled() const { return m_bEnabled; }
    float GetDistance() const { return m_Distance; }
    int GetRenderedSubAreas() const { return m_RenderedSubAreas; }
    std::string GetSurfaceName() const;
    const std::vector<GrassSubArea*>& GetSubAreas() const { return m_SubAreas; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }
    int GetVertexCount() const { return m_VertexCount; }
    int GetTriangleCount() const { return m_TriangleCount; }
    int GetVerticesPerInstance() const { return m_VerticesPerInstance; }
    int GetTrianglesPerInstance() const { return m_TrianglesPerInstance; }
    int GetIndexSize() const { return m_IndexSize; }
    D3DFORMAT GetIndexFormat() const { return m_IndexFormat; }
    const ManagedVertexBufferPtr& GetVertexBuffer() const { return m_pVertexBuffer; }
    const ManagedIndexBufferPtr& GetIndexBuffer() const { return m_pIndexBuffer; }
    // For tests: the clock's time taken at the last render.
    float GetTime() const { return m_Time; }
    void SetClockTime(float seconds) { m_Clock.SetTime(seconds); }

private:
    void WriteInstance(float scale, const D3DXVECTOR3& position, int instance);
    // The sample's half horizontal size and height (world bounds).
    void SampleSize(float* halfWidth, float* height) const;
    void DrawWithShader(IDirect3DVertexShader9* shader);
    void ApplyInstanceMaterial();
    void SetMaterialOnly();
    // The material, the lightmap, projection and diffuse textures and stages
    // 0 to 2, which both projection passes share.
    void SetProjectionMaps();

    GrassController* m_pController;
    NetSurface* m_pGrid = nullptr;
    CResourceManager* m_pCache;
    IDirect3DDevice9* m_pDevice;
    const D3DCAPS9* m_pCaps;
    GrassGenerationParams m_Params;
    Scene* m_pScene;
    std::vector<BYTE> m_TemplateVertices;
    std::vector<BYTE> m_Vertices;
    ManagedVertexBufferPtr m_pVertexBuffer;
    DWORD m_GrassFVF = kGrassFVF;
    int m_TrianglesPerInstance = 0;
    int m_TriangleCount = 0;
    int m_VertexSize = kVertexSize;
    int m_VerticesPerInstance = 0;
    int m_VertexCount = 0;
    int m_TemplateVertexBytes = 0, m_VertexBytes = 0;
    std::vector<BYTE> m_TemplateIndices;
    std::vector<BYTE> m_Indices;
    ManagedIndexBufferPtr m_pIndexBuffer;
    D3DFORMAT m_IndexFormat = D3DFMT_INDEX16;
    int m_TemplateIndexSize = 2;
    int m_IndexSize = 2;
    int m_IndicesPerInstance = 0;
    int m_TemplateIndexBytes = 0, m_IndexBytes = 0;
    Material* m_pInstanceMaterial = nullptr;
    Material* m_pSurfaceMaterial = nullptr;
    bool m_bGenerated = false;
    D3DXVECTOR3 m_SurfacePosition;
    float m_Distance = 0.0f;
    D3DXVECTOR3 m_ViewerPosition;
    bool m_bUseProjectionShadows = false;
    bool m_bUseDoublePassRendering = false;
    DXUtil::FogRecord m_Fog, m_SecondFog;
    CLocalTimer m_Clock;
    float m_Time = 0.0f;
    bool m_bEnabled = false;
    bool m_bChanged = true;
    bool m_bUseFrustumCulling = false;
    bool m_bVisible = true;
    std::vector<D3DXVECTOR3> m_Corners;
    std::vector<GrassSubArea*> m_SubAreas;
    GrassSubAreaGrid m_SubAreaGrid;
    int m_RenderedSubAreas = 0;
    bool m_bUseSoftGrass = false;
    float m_MaxDrawDistance = 3.4028235e38f;
    IDirect3DBaseTexture9* m_pProjectionTexture = nullptr;
    D3DXMATRIX m_ProjectionMatrix;
    D3DXVECTOR4 m_Ambient{0.25f, 0.25f, 0.25f, 1.0f};
};
