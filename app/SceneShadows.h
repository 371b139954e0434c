// CSceneShadows: the town's two kinds of moving shadow, driven from the
// application object.
//
// Projection shadows: every frame the walking units are drawn, seen from the
// light camera "Cam_shadow01", as flat silhouettes into a grey render target;
// the target is blurred and the ProjectionShadows renderer lays it over
// copies of the ground and building objects listed in "shadowed.txt". A
// silhouette fades as its unit approaches an invisible bridge volume
// ("Bridge_volume.*": walking over a bridge must not throw a shadow onto the
// river bed far below) and dims while the unit stands in a shadow box.
//
// Shadow boxes: invisible convex boxes ("Shadow_[bB]ox\d+") inside which
// units and hats ("Unit_hat.*") darken (ShadowVolumesControl).
//
// Life: the load calls InitBridgeVolumes, InitProjectionShadows (only while
// the quality switch allows projection shadows) and InitShadowBoxes in that
// order; every frame UpdateShadowVolumes runs after the camera step and
// RenderProjectionShadows near the end, before the glow. The receiver
// copies belong to the main scene, which must outlive this object's use of
// them; they are kept out of the scene's render queue, since the projection
// draws them itself.
//
// Tuned values: "Shadow.Texture.Width/Height", "Shadow.Blur.ResultTextureSize"
// (read once), "Shadow.CameraFov", "Shadow.AspectRatio" (live),
// "Shadow.Blur.TotalBlur", "Shadow.Color.R/G/B", "Shadow.BridgeFadeDistance"
// (read every frame), "ShadowVolumes.MinFactor_01" / "FadeTime_01" (live,
// bound by the shadow-box control).
//
// Thread: main thread only.
#pragma once

#include "Graphics/RenderToTexture.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/TuningControl.h"

#include <memory>
#include <string>
#include <vector>

class Camera;
class CRandomBlur;
class CUnit;
class GeomObject;
class Material;
class ProjectionShadows;
class ShadowVolumesControl;
class ShadowVolumeTarget;
struct ProductSceneHost;
struct QualitySwitches;

class CSceneShadows
{
public:
    // Distances beyond any bridge: the "no volume near" value of the fade.
    static constexpr float kFarDistance = 1000000.0f;
    // Grey the silhouette target is cleared to: projected, it changes nothing.
    static constexpr D3DCOLOR kClearColour = 0x80808080u;

    // What the shadows need of one walking unit.
    struct UnitCaster
    {
        CUnit* m_pUnit = nullptr;             // its position, every frame
        GeomObject* m_pObject = nullptr;      // the geometry drawn as silhouette
        std::string m_PositionObjectName;     // the model object the boxes test
    };

    // One silhouette of the projection shadows.
    struct ShadowedUnit
    {
        CUnit* m_pUnit = nullptr;
        GeomObject* m_pObject = nullptr;
        // The shadow-box record of the same geometry; null when it has none.
        ShadowVolumeTarget* m_pShadowBoxRecord = nullptr;
    };

    // host and quality belong to the application object and outlive this one.
    CSceneShadows(ProductSceneHost& host, QualitySwitches& quality);
    ~CSceneShadows();
    CSceneShadows(const CSceneShadows&) = delete;
    CSceneShadows& operator=(const CSceneShadows&) = delete;

    //--- Load ------------------------------------------------------------------------------

    // One plane list per "Bridge_volume.*" geometry object, in name order,
    // from its upright faces (one mesh per face, the first vertex carrying
    // position and outward normal); the volumes are hidden. A mesh whose
    // vertices carry no normal is logged and gives no plane.
    void InitBridgeVolumes();
    // Target, light camera, silhouette material, blur, projection renderer,
    // the receiver copies of "shadowed.txt" and the units' silhouettes.
    // Failures switch the projection shadows off (see the .cpp).
    void InitProjectionShadows(const std::vector<UnitCaster>& units);
    // The shadow boxes, the units and hats they darken, their tuned values;
    // links each unit's silhouette to its box record. Gives the light
    // camera its tuned aspect again (the camera set-up runs in between).
    void InitShadowBoxes(const std::vector<UnitCaster>& units);

    //--- Frame -----------------------------------------------------------------------------

    // The boxes' per-frame test (planes kept).
    void UpdateShadowVolumes();
    // Silhouettes, blur and projection of one frame. Nothing without a target.
    void RenderProjectionShadows();

    //--- Rules -----------------------------------------------------------------------------

    // Inside when p is on the inner side of the first four planes (of all of
    // them when there are fewer); minDistance is unchanged then. Outside:
    // minDistance := min(minDistance, 1000000, distance), the distance being
    // sqrt(d1² + d2²) of the first two negative plane values, or |d1| with
    // one. An empty list contains nothing and leaves minDistance alone.
    static bool BridgeDistanceTest(const D3DXVECTOR3& p, const std::vector<D3DXPLANE>& planes, float& minDistance);
    // 0 inside a bridge volume, rising linearly to 1 at fadeDistance outside
    // the nearest one, 1 beyond it (and with no volume at all).
    float BridgeFactor(const D3DXVECTOR3& p, float fadeDistance) const;
    // The silhouette colour at strength f: f x (r, g, b) + (1 - f) x 0.499,
    // opaque; channels rounded to bytes and clamped.
    static D3DCOLOR SilhouetteColour(float f, float r, float g, float b);

    //--- State -----------------------------------------------------------------------------

    const std::vector<std::vector<D3DXPLANE>>& GetBridgeVolumes() const { return m_BridgeVolumes; }
    const std::vector<ShadowedUnit>& GetShadowedObjects() const { return m_ShadowedObjects; }
    CRenderToTexture& GetShadowTarget() { return m_ShadowTarget; }
    Camera* GetShadowCamera() const { return m_pShadowCamera; }
    Material* GetShadowMaterial() const { return m_pShadowMaterial.get(); }
    CRandomBlur* GetShadowBlur() const { return m_pShadowBlur.get(); }
    ProjectionShadows* GetProjectionShadows() const { return m_pProjectionShadows.get(); }
    ShadowVolumesControl* GetShadowVolumes() const { return m_pShadowVolumes.get(); }
    // The colour the last frame gave each silhouette, in entry order.
    const std::vector<D3DCOLOR>& GetLastSilhouetteColours() const { return m_LastColours; }

private:
    void AddReceivers();
    void AddUnitSilhouettes(const std::vector<UnitCaster>& units);
    void DrawSilhouette(IDirect3DDevice9* device, const ShadowedUnit& entry, D3DCOLOR colour);
    // Adds where the object's silhouette can fall in the shadow target;
    // false when that cannot be told.
    bool AddSilhouetteRect(const ShadowedUnit& entry, std::vector<RECT>& rects) const;
    void RemoveCameraCallbacks();

    ProductSceneHost& m_Host;
    QualitySwitches& m_Quality;

    std::vector<std::vector<D3DXPLANE>> m_BridgeVolumes;
    std::vector<ShadowedUnit> m_ShadowedObjects;
    CRenderToTexture m_ShadowTarget;
    Camera* m_pShadowCamera = nullptr;
    std::unique_ptr<Material> m_pShadowMaterial;
    std::unique_ptr<CRandomBlur> m_pShadowBlur;
    std::unique_ptr<ProjectionShadows> m_pProjectionShadows;
    std::unique_ptr<ShadowVolumesControl> m_pShadowVolumes;
    std::vector<std::shared_ptr<const TuningControl::Callback1>> m_CameraCallbacks;
    std::vector<D3DCOLOR> m_LastColours;
};
