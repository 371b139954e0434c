// Glow: makes chosen scene objects (lamps, lanterns, candles, glowing
// figures) shine.
//
// Every frame it draws only those objects into a render target, after the
// geometry that can stand in front of them (the occluders) has filled the
// target's depth buffer, blurs the target with a CRandomBlur and adds the
// blurred image over the finished frame. With the texture-space optimisation
// only the screen window the glow objects cover (widened by the viewport
// extents) is rendered, magnified to the whole target.
//
// Life: construct, Init once while the scene loads, LinkParameters, then
// Render once per frame near the end of the frame. The target and the blur
// targets are device objects and come back by themselves after a device
// loss. Tuned-value bindings check that the glow still lives, and the
// one-value ones are removed by the destructor.
//
// Thread: main rendering thread only.
#pragma once

#include "Graphics/MeshPieces.h"
#include "Graphics/RenderToTexture.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/TuningControl.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CRandomBlur;
class CResourceManager;
class GeomObject;
class Material;
class Mesh;
class Scene;

class Glow
{
public:
    using Callback = std::function<void()>;

    // A window in fractions of the viewport.
    struct Window
    {
        float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
    };

    Glow();
    ~Glow();
    Glow(const Glow&) = delete;
    Glow& operator=(const Glow&) = delete;

    // The target (width x height, with depth) and a new blur of
    // blurSize x blurSize over it; the target's failure result, E_FAIL for
    // a blur that is not valid, else 0.
    HRESULT Init(IDirect3DDevice9* device, UINT width, UINT height, UINT blurSize);
    bool IsInitialised() const { return m_bInitialised; }

    void AddObject(GeomObject* object);
    // Only objects with at least one mesh.
    void AddOccluder(GeomObject* object);
    void RemoveOccluder(GeomObject* object);
    // Adds every GeomObject of the scene whose whole name matches a line of
    // the list file (one expression per line, read through the main
    // storage), as glow objects or as occluders, in the registry's name
    // order per line. Empty lines (a CR LF file gives one per line) are
    // skipped; a line that is no valid expression is logged by the scene and
    // matches nothing. Answers the number added.
    int AddObjectsFromList(Scene& scene, const char* fileName, bool occluders);
    // Run after the occluders / the glow objects are drawn into the target.
    // An empty callback is refused with a log line.
    void AddOccluderCallback(Callback callback);
    void AddObjectCallback(Callback callback);
    // Not owned; null keeps the current one.
    void SetOccluderMaterial(Material* material);

    IDirect3DTexture9* GetBlurredTexture() const { return m_pBlurredTexture; }
    const D3DXMATRIX& GetTextureSpaceMatrix() const { return m_TextureSpaceMatrix; }

    void SetTotalBlur(float total) { m_TotalBlur = int(total); }
    void SetNumAdds(float count) { m_NumAdds = int(count); }
    void SetUseAdvancedSettings(bool use) { m_bUseAdvancedSettings = use; }
    void SetAdvancedParameters(float spread, int passes, int samples);
    void SetViewportExtents(float left, float top, float right, float bottom);
    void SetUseTextureSpaceOptimization(bool use) { m_bUseTextureSpaceOptimization = use; }
    void SetDrawSource(bool draw) { m_bDrawSource = draw; }
    void SetModulateFactor(float factor);

    // Creates (with their defaults) and binds the tuned values under prefix.
    void LinkParameters(TuningControl& tuning, const std::string& prefix);

    // The per-frame work (see Glow.cpp).
    void Render();
    // Fills the target's depth with the occluders, colour untouched.
    void RenderOccluders(CResourceManager* cache);

    // The window of this frame for a viewport of width x height pixels.
    Window ComputeWindow(float width, float height) const;
    CRandomBlur* GetBlur() const { return m_pBlur; }
    CRenderToTexture& GetTarget() { return m_Target; }
    int GetTotalBlur() const { return m_TotalBlur; }
    int GetNumAdds() const { return m_NumAdds; }
    bool GetDrawSource() const { return m_bDrawSource; }
    bool GetUseAdvancedSettings() const { return m_bUseAdvancedSettings; }
    bool GetUseTextureSpaceOptimization() const { return m_bUseTextureSpaceOptimization; }
    const std::vector<GeomObject*>& GetObjects() const { return m_Objects; }
    const std::vector<GeomObject*>& GetOccluders() const { return m_Occluders; }

private:
    // Where the glowing objects can fall in the target, seen through these
    // matrices: the rectangles of their meshes' pieces; false when that
    // cannot be told (an object round the eye).
    bool TargetRects(const D3DXMATRIX& view, const D3DXMATRIX& projection, std::vector<RECT>& rects);
    // A mesh's pieces, made on first use and again when its vertices are replaced.
    const std::vector<MeshPieceBox>& PiecesOf(const Mesh& mesh);
    void DrawGlowObjects(IDirect3DDevice9* device);
    void DrawOccluderMeshes(IDirect3DDevice9* device, GeomObject* occluder);

    std::vector<GeomObject*> m_Objects;
    std::vector<GeomObject*> m_Occluders;
    CRenderToTexture m_Target;
    CRandomBlur* m_pBlur = nullptr;
    bool m_bInitialised = false;
    Material* m_pOccluderMaterial = nullptr;
    Material* m_pAlphaOccluderMaterial = nullptr;
    // Occluder materials of our own; a material handed in is not owned.
    std::unique_ptr<Material> m_pOwnOccluderMaterial;
    std::unique_ptr<Material> m_pOwnAlphaOccluderMaterial;
    int m_TotalBlur = 0;
    int m_NumAdds = 0;
    bool m_bUseAdvancedSettings = false;
    float m_Spread = 0.0f;
    int m_Passes = 0;
    int m_Samples = 0;
    bool m_bDrawSource = false;
    float m_ModulateFactor = 1.0f;
    IDirect3DTexture9* m_pBlurredTexture = nullptr;
    std::vector<Callback> m_OccluderCallbacks;
    std::vector<Callback> m_ObjectCallbacks;
    float m_ExtentLeft = 0.0f;
    float m_ExtentTop = 0.0f;
    float m_ExtentRight = 0.0f;
    float m_ExtentBottom = 0.0f;
    bool m_bUseTextureSpaceOptimization = true;
    D3DXMATRIX m_TextureSpaceMatrix;
    struct Pieces
    {
        const void* vertices = nullptr;  // the vertex data they were made from
        std::size_t size = 0;
        std::vector<MeshPieceBox> boxes;
    };
    std::unordered_map<const Mesh*, Pieces> m_Pieces;

    std::shared_ptr<Glow*> m_pAlive;
    TuningControl* m_pTuning = nullptr;
    std::vector<TuningControl::Binding> m_Bindings;
};
