// CScenePond: the town's pond. On capable hardware the planar water
// renderer draws "Water01" from three textures the scene renders anew every
// frame (refraction, smoothed reflection and the sun's specular highlight);
// on weak hardware, or when those targets cannot be made, "Water02" is
// drawn with a texture mixer's scrolling layers instead.
//
// Water modes: 0 mixer water, 1 pond at the low target sizes, 2 pond at
// full size (low sizes when full size cannot be made). Init may lower the
// mode to 0; it does not change afterwards.
//
// Device loss: the pond's targets and the pond make their default-pool
// textures again themselves and are handed the new ones every frame; the
// mixer's target is made here, so here it is let go of before a reset
// ("Water02" shows its own texture meanwhile) and made again, for the mixer
// and "Water02", on the next mixer frame.
//
// Works on the scene application's host; the pond points into the main
// scene, so Release (or the destructor) must run before the scene goes.
// Main thread only, inside the device scene for the passes.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Graphics/RenderToTexture.h"
#include "SpecialEffects/WaterfallPond.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CRandomBlur;
class DiffuseMap;
class GeomObject;
class Mesh;
class Material;
class TextureMixer;
struct ProductSceneHost;

class CScenePond : public CDeviceObject
{
public:
    // Draws a list of objects, each part by part even when it is hidden
    // in the normal scene drawing.
    using ObjectListRenderer = std::function<void(const std::vector<GeomObject*>&)>;
    using SkyRenderer = std::function<void()>;

    enum Target : int
    {
        kRefraction = 0,
        kReflection,
        kSpecular,
        kTargetCount
    };

    explicit CScenePond(ProductSceneHost& host);
    ~CScenePond() override;
    CScenePond(const CScenePond&) = delete;
    CScenePond& operator=(const CScenePond&) = delete;

    // The whole set-up for the water mode, which it may lower to 0.
    void Init(int& waterMode);
    // The three targets and the pond's depth texture at full or low size;
    // a failure releases what was made and is returned.
    HRESULT CreatePondTargets(bool lowQuality);

    // The frame's pond work (modes 1 and 2): the three passes, then the
    // surface with fog off, from the main scene's current camera.
    // Passes and surface are left out while no part of the surface is in the
    // camera's frustum.
    void Render(const ObjectListRenderer& renderList, const SkyRenderer& renderSky);
    // Whether one of the surface's pieces (the boxes of its faces in an 8 x 8
    // grid over the ground) reaches into the frustum the device has now.
    bool IsSurfaceInView();
    void RenderRefraction(const ObjectListRenderer& renderList);
    void RenderReflection(const ObjectListRenderer& renderList, const SkyRenderer& renderSky);
    void RenderSpecular(const ObjectListRenderer& renderList);
    void RenderSpecularOccluders();
    void RenderSurface();

    // The mixer water (mode 0): the mixer, then "Water02" part by part.
    void RenderTextureMixer();
    // Re-reads the mixer's move speeds after an edit.
    void ApplyTextureMixerSpeeds();

    // Releases the textures, the mixer and the targets.
    void Release();
    // Lets go of the mixer's target before a reset.
    void OnDeviceLost() override;

    CWaterfallPond& GetPond() { return m_Pond; }
    CRenderToTexture& GetTarget(Target target) { return m_Targets[target]; }
    TextureMixer* GetTextureMixer() const { return m_pTextureMixer.get(); }
    const CRandomBlur* GetReflectionBlur() const { return m_pReflectionBlur.get(); }
    IDirect3DTexture9* GetMixerTexture() const { return m_pMixerTexture; }
    GeomObject* GetPondSurface() const { return m_pPondSurfaceObject; }
    GeomObject* GetMixerSurface() const { return m_pMixerSurfaceObject; }
    const std::vector<GeomObject*>& GetUnderWaterObjects() const { return m_UnderWaterObjects; }
    const std::vector<GeomObject*>& GetAboveWaterObjects() const { return m_AboveWaterObjects; }
    const std::vector<GeomObject*>& GetSpecularObjects() const { return m_SpecularObjects; }
    const std::vector<GeomObject*>& GetSpecularOccluders() const { return m_SpecularOccluders; }
    const D3DXPLANE& GetReflectionClipPlane() const { return m_ReflectionClipPlane; }
    bool IsSpecularTargetReady() const { return m_bSpecularTargetReady; }
    // A rectangle in a pass's clip space, x and y from -1 to 1.
    struct ClipRect
    {
        float left, bottom, right, top;
    };
    // How far from the water's own rectangle the surface reads the passes'
    // textures (the ripples' displacement), in clip-space units of the pass.
    static constexpr float kReadMargin = 0.15f;
    // How much further the reflection is smoothed: the bump map's strongest
    // slopes (one read in a hundred) seen from straight above.
    static constexpr float kSmoothExtraMargin = 0.35f;
    // The pixels of a width x height texture of the pass that hold the
    // rectangle, a pixel more each way.
    static RECT PixelRect(const ClipRect& rect, int width, int height);

    // The projection of the passes: the camera's, with _11, _22 and _33
    // scaled by the tuned "Pond.All.ProjectionScale" values.
    D3DXMATRIX WidenedProjection(const D3DXMATRIX& projection) const;

private:
    void InitTextureMixer();
    // A new mixer target of the source's size and format, handed to the
    // mixer and shown by "Water02"; false when it cannot be made.
    bool CreateMixerTarget();
    // Widens the current camera's projection and applies the camera; the
    // camera's own projection is returned for RestoreProjection.
    D3DXMATRIX WidenCameraProjection();
    void RestoreProjection(const D3DXMATRIX& saved);
    // The main scene's static-object culling and occluder volumes for the
    // view the device has now (the eye taken from the current view matrix,
    // so a mirrored view culls from the mirrored eye). The main view's
    // culling is made afresh by the scene's own render.
    void CullForCurrentView();
    void ApplyCamera();
    void SetWaterReflection(bool on);
    void BuildSurfacePieces(const Mesh& mesh);
    // Narrows the published frustum's sides to the screen rectangle of the
    // surface's pieces in view with kReadMargin round it; the planes are
    // those of the view and projection the device has now. Answers that
    // rectangle (clip space), or nothing when the view stays whole.
    std::optional<ClipRect> NarrowToSurface();
    float Tuned(const std::string& path) const;

    ProductSceneHost& m_Host;
    CWaterfallPond m_Pond;
    CRenderToTexture m_Targets[kTargetCount];
    bool m_bSpecularTargetReady = false;
    bool m_bReflectionTargetReady = false;
    struct SurfacePiece
    {
        D3DXVECTOR3 lo, hi;
    };
    std::vector<SurfacePiece> m_SurfacePieces;  // world space
    const Mesh* m_pSurfacePiecesOf = nullptr;
    GeomObject* m_pPondSurfaceObject = nullptr;
    GeomObject* m_pMixerSurfaceObject = nullptr;
    IDirect3DTexture9* m_pBumpTexture = nullptr;
    IDirect3DCubeTexture9* m_pPondEnvironmentCube = nullptr;
    std::unique_ptr<CRandomBlur> m_pReflectionBlur;
    std::vector<GeomObject*> m_UnderWaterObjects;
    std::vector<GeomObject*> m_AboveWaterObjects;
    std::vector<GeomObject*> m_SpecularObjects;
    std::vector<GeomObject*> m_SpecularOccluders;
    std::unique_ptr<Material> m_pOccluderMaterial;
    std::unique_ptr<TextureMixer> m_pTextureMixer;
    IDirect3DTexture9* m_pMixerTexture = nullptr;
    // What the mixer mixes ("Water02"'s own texture, held by the mixer and
    // the scene) and the map that shows the mixer's target.
    IDirect3DTexture9* m_pMixerSource = nullptr;
    DiffuseMap* m_pMixerMap = nullptr;
    D3DSURFACE_DESC m_MixerSourceDesc{};
    bool m_bMixerTargetFailed = false;
    D3DXPLANE m_ReflectionClipPlane{0.0f, 0.0f, 1.0f, 0.0f};
    // Tuned values read every frame, looked up once at Init; null without a
    // tuning store.
    const float* m_pClipPlaneShift = nullptr;
    const float* m_pReflectionTotalBlur = nullptr;
};
