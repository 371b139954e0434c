// CWaterfallPond: the planar water of the pond. One water surface (a
// WaterSurfaceObject in world space) drawn with a water effect text
// ("water.fx" by default; the scene selects "DunmarshWater.fx") that mixes
// three scrolling bump layers, a planar reflection, an environment cube, a
// refraction darkened by the water's depth, a Fresnel blend, fog and a planar
// specular layer. The pond owns the compiled effect, the water-depth render
// target (R16F) with the depth pass that fills it (the "WaterDepth" effect of
// the effect manager) and the tuned values that steer the effect; the scene
// owns the refraction, reflection and specular targets and the bump and
// environment textures and hands them over as textures (held, see below).
//
// Use (scene side, once): SetEffectFileName, SetWaterObject, the texture
// setters and switches, SetDepthTextureSize, CreateDepthTexture, then
// Init("Pond", tuning, true). Each frame: SetCamera, then Render inside a
// PushStates/PopStates pair with fog off. Render runs SetUp on the first
// frame and after a device loss (depth targets, depth effect, links again,
// effect compilation and parameter binding).
//
// Files: WaterfallPond.cpp (set-up, compilation, binding, setters),
// WaterfallPondTuning.cpp (the tuned-value links), WaterfallPondPasses.cpp
// (the frame: depth passes, per-frame parameters, the water draw, froth).
//
// Failures: an effect file that is missing or does not compile logs
// "FAILED to compile effect %s (%s): %s\n" and leaves the effect null (the
// water draw is skipped, the depth pass still runs); no "WaterDepth" effect
// logs "ERROR: Can't find WaterDepth effect\n" and turns the depth texture
// off; a depth technique without "WaterPosition" logs
// "Error: Can't find variable \"%s\" in effect \"%s\"\n".
//
// The bump offsets are kept within [0, 1): the effect samples the bump
// texture with wrapping at whole multiples of the offset, so the picture is
// the same and the offsets keep their precision however long the pond runs.
//
// Textures handed over for the effect are held with a reference of the
// pond's own until replaced or the pond dies. A device loss drops those in
// the default pool (the scene's render targets, which make new textures after
// the reset): the scene hands the new ones over again before the next frame,
// or the set-up turns the planar reflection off. The froth texture is not
// held.
//
// Thread: main (render) thread only.
#pragma once

#include "Engine/Effect.h"
#include "Graphics/DeviceObject.h"
#include "Graphics/EffectManager.h"
#include "Graphics/RenderToTexture.h"
#include "SpecialEffects/WaterSurfaceObject.h"
#include "Platform/D3DX/D3DXEffect.h"
#include "Utils/Timer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class CResourceManager;
class GeomObject;
class Light;
class Material;
class Object;
class TuningControl;

// One named variable of the depth technique, looked up once and fed every
// depth pass.
struct DepthVariableLink
{
    std::string m_Name;
    EffectVariablePtr m_pVariable;
    Technique* m_pTechnique = nullptr;
    bool m_bResolved = false;
    std::function<void(EffectVariable&)> m_Update;
};

class CWaterfallPond : public CDeviceObject, public EffectUpdateObserver
{
public:
    CWaterfallPond();
    ~CWaterfallPond() override;

    // ---- Set-up and frame ----
    void Init(const std::string& prefix, TuningControl* tuning, bool linkFog);
    HRESULT CreateDepthTexture();
    HRESULT CreateReflectionDepthTexture();
    void UpdateClipPlane();
    void Render();
    // Moves the bump layers on by the frame's time, as a drawn frame does;
    // for frames that leave the water out.
    void AdvanceBumpOffsets();
    HRESULT SetUp();
    HRESULT CompileEffect();
    void OnDeviceLost() override;
    void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override;
    // Draws the froth texture over the surface; for scenes that set a froth
    // texture and projector (not part of Render).
    void RenderFroth();

    // ---- Scene-side setters and getters ----
    HRESULT SetWaterObject(GeomObject* object);
    void SetCamera(Camera* camera) { m_pCamera = camera; }
    Camera* GetCamera() const { return m_pCamera; }
    void SetRefractionTexture(IDirect3DBaseTexture9* texture);
    void SetDiffuseTexture(IDirect3DBaseTexture9* texture);
    // Layer 1; layers 2 and 3 ("TextureBump1", "TextureBump2") take the same
    // texture unless SetBumpTextures gives them their own.
    void SetBumpTexture(IDirect3DBaseTexture9* texture);
    void SetBumpTextures(IDirect3DBaseTexture9* layer1, IDirect3DBaseTexture9* layer2, IDirect3DBaseTexture9* layer3);
    void SetEnvironmentTexture(IDirect3DBaseTexture9* texture);
    void SetReflectionTexture(IDirect3DBaseTexture9* texture);
    void SetSpecularTexture(IDirect3DBaseTexture9* texture);
    void SetEffectFileName(const std::string& name) { m_EffectFileName = name; }
    const std::string& GetEffectFileName() const { return m_EffectFileName; }
    void SetDepthTextureSize(UINT width, UINT height)
    {
        m_DepthWidth = width;
        m_DepthHeight = height;
    }
    void SetUseRefraction(bool use);
    void SetUseDepthTexture(bool use) { m_bUseDepthTexture = use; }
    void SetUsePlanarReflection(bool use) { m_bUsePlanarReflection = use; }
    void SetUseSimpleDiffuseWater(bool use) { m_bUseSimpleDiffuseWater = use; }
    // Kept for the scene's switches; the shipped water effects always use
    // the environment cube and pixel shaders.
    void SetUseEnvironmentTexture(bool use) { m_bUseEnvironmentTexture = use; }
    void SetUsePixelShaders(bool use) { m_bUsePixelShaders = use; }
    void SetLowQuality(int lowQuality) { m_LowQuality = lowQuality; }
    // Called in each depth pass once the camera is applied, before the
    // objects are drawn: may narrow the published frustum to the part of the
    // view where the depth texture is read.
    void SetDepthViewNarrowing(std::function<void()> narrow) { m_NarrowDepthView = std::move(narrow); }
    void AddDepthObject(GeomObject* object) { m_DepthObjects.push_back(object); }
    void RemoveDepthObject(GeomObject* object);
    void AddReflectionDepthObject(GeomObject* object) { m_ReflectionDepthObjects.push_back(object); }
    void SetUseReflectionDepth(bool use) { m_bUseReflectionDepth = use; }
    IDirect3DTexture9* GetReflectionDepthTexture();
    IDirect3DTexture9* GetDepthTexture();
    void SetRefractionFogColor(const float* rgba);
    void SetFrothTexture(IDirect3DBaseTexture9* texture) { m_pFrothTexture = texture; }
    void SetFrothProjector(Object* projector) { m_pFrothProjector = projector; }
    void SetUseSpecularLight(bool use)
    {
        m_bUseSpecularLight = use;
        m_bNeedsSetUp = true;
    }
    // The scene's lights (not owned); the first active one lights the
    // specular pass.
    void SetLightList(const std::vector<Light*>* lights) { m_pLightList = lights; }
    bool GetUsePlanarReflection() const { return m_bUsePlanarReflection; }
    bool GetUseRefraction() const { return m_bUseRefraction; }
    bool GetUseDepthTexture() const { return m_bUseDepthTexture; }
    bool GetUseSpecularLight() const { return m_bUseSpecularLight; }
    bool GetNeedsSetUp() const { return m_bNeedsSetUp; }
    const std::string& GetCompileErrors() const { return m_CompileErrors; }
    const float* GetProjectionScale() const { return m_ProjectionScale; }
    const float* GetProjectionShift() const { return m_ProjectionShift; }
    CLocalTimer& GetTimer() { return m_Timer; }
    ID3DXEffect* GetEffect() const { return m_pEffect; }
    const WaterSurfaceObject& GetSurface() const { return m_Surface; }
    const D3DXPLANE& GetClipPlane() const { return m_ClipPlane; }
    void SetClipSide(bool below) { m_bClipSide = below; }
    const D3DXVECTOR3& GetWaterPosition() const { return m_WaterPosition; }
    const Technique& GetDepthTechnique() const { return m_DepthTechnique; }
    const std::vector<DepthVariableLink>& GetDepthVariableLinks() const { return m_DepthVariableLinks; }
    // The accumulated offset of bump layer 0..2 (x, y).
    const float* GetBumpOffset(int layer) const { return m_BumpOffset[layer]; }

    // ---- Tuned-value setters (each also passes the value to the effect) ----
    void SetBumpSpeed(int layer, float x, float y);
    void SetBumpTile(float tile);
    void SetBumpCorrection(float x, float y);
    void SetBumpAttenuation(float minimum, float maximum);
    void SetFogDensity(float density);
    void SetFogColor(float r, float g, float b);
    void SetFrothSize(float width, float height);
    void SetDiffuseTiling(float x, float y);
    void SetDiffuseSpeed(float x, float y);
    void SetDiffuseAlpha(float alpha) { m_DiffuseAlpha = alpha; }
    void SetRefractionIntensity(float value);
    void SetDepthFactor(float value) { m_DepthFactor = value; }
    void SetRefractionFogColor(float r, float g, float b);
    void SetRefractionAttenuation(float value);
    void SetRefractionShadeColor(float r, float g, float b);
    void SetReflectionIntensity(float value);
    void SetFresnelPower(float value);
    void SetReflectionShadeColor(float r, float g, float b);
    void SetReflectionContrast(float value);
    void SetReflectionBrightness(float value);
    void SetPlanarVsCubemapFactor(float value);
    void SetProjectionScale(float x, float y, float z, float w);
    void SetProjectionShift(float x, float y);
    void SetSpecular(float power, float level, float intensity);
    void SetClipPlaneShift(float shift);

    // Values for a diffuse water effect's variables: the scrolling texture
    // matrix at the pond timer's time, and a colour whose alpha byte is the
    // diffuse alpha.
    D3DXMATRIX GetDiffuseTextureMatrix();
    D3DCOLOR GetDiffuseColor() const;

    // Read-only access for tests and the debug overlay.
    float GetBumpTile() const { return m_BumpTile; }
    float GetFogDensity() const { return m_FogDensity; }
    float GetClipPlaneShift() const { return m_ClipPlaneShift; }
    float GetDepthFactor() const { return m_DepthFactor; }
    float GetFrothWidth() const { return m_FrothWidth; }
    float GetFrothHeight() const { return m_FrothHeight; }
    const float* GetBumpSpeed(int layer) const { return m_BumpSpeed[layer]; }
    const float* GetFogColor() const { return m_FogColor; }
    const float* GetRefractionShadeColor() const { return m_RefractShadeColor; }
    float GetBumpAttenuationMin() const { return m_BumpAttenuationMin; }
    float GetBumpAttenuationMax() const { return m_BumpAttenuationMax; }
    float GetFresnelPower() const { return m_FresnelPow; }

private:
    // Semantic handles of the effect, in the order values are passed.
    enum Handle
    {
        hTextureDiffuse,
        hTextureBump,
        hTextureBump1,
        hTextureBump2,
        hTextureEnvironment,
        hTextureSpecular,
        hTextureReflection,
        hTextureRefraction,
        hTextureDepth,
        hTextureReflectionDepth,
        hMatrixWorld,
        hMatrixWorldView,
        hMatrixWorldViewProjection,
        hBumpTexCoordDispl1,
        hBumpTexCoordDispl2,
        hBumpTexCoordDispl3,
        hBumpTexCoordTile,
        hBumpCorrection,
        hRefractExpansionVertex,
        hRefractDisplVertex,
        hRefractIntensityPixel,
        hRefractDepth,
        hRefractFogColor,
        hRefractShadeColor,
        hRefractAttenuation,
        hReflectIntensityVertex,
        hReflectIntensityPixel,
        hReflectShadeColor,
        hProjectionScale,
        hProjectionShift,
        hFresnelPow,
        hBumpAttenuationMin,
        hBumpAttenuationMax,
        hEyePosition,
        hFogDensity,
        hFogDensity2,
        hFogColor,
        hLightPosition,
        hLightColor,
        hSpecularPower,
        hSpecularLevel,
        hSpecularIntensityPixel,
        hReflectionBrightness,
        hReflectionContrast,
        hPlanarVsCubemapFactor,
        kHandleCount
    };
    static const char* const kSemantics[kHandleCount];
    // The three moving bump layers' offsets.
    static const Handle kBumpHandles[3];

    void BindEffectParameters();
    void UpdateEffectParameters();
    void LoadDepthEffect();
    void LinkDepthVariables();
    void UpdateDepthVariables();
    void RenderDepthTexture();
    void RenderReflectionDepth();
    void RenderDepthObjects(CRenderToTexture& target, const std::vector<GeomObject*>& objects, bool below,
                            bool perPart, const char* eventName);
    void CreateFrothMaterial();
    void ReleaseEffect();
    static void Hold(IDirect3DBaseTexture9*& slot, IDirect3DBaseTexture9* texture);
    std::vector<IDirect3DBaseTexture9**> HeldTextures();

    // Effect calls that skip a missing effect or handle.
    void PassFloat(Handle h, float value);
    void PassVector(Handle h, float x, float y, float z, float w);
    void PassVector(Handle h, const float* xyzw) { PassVector(h, xyzw[0], xyzw[1], xyzw[2], xyzw[3]); }
    // Keeps an opaque colour in kept and hands it to the effect.
    void SetColour(float (&kept)[4], Handle h, float r, float g, float b);
    void PassMatrix(Handle h, const D3DXMATRIX& m);
    void PassTexture(Handle h, IDirect3DBaseTexture9* texture);

    // Tuned-value links (WaterfallPondTuning.cpp).
    std::string Path(const std::string& pieces) const { return m_Prefix + pieces; }
    void Ensure(const std::string& path, float defaultValue);
    void LinkBump();
    void LinkFog();
    void LinkFroth();
    void LinkDiffuse();
    void LinkRefraction();
    void LinkRefractionShade();
    void LinkReflection();
    void LinkProjectionScale();
    void LinkProjectionShift();
    void LinkSpecular();
    void LinkClipPlaneShift();
    // Takes the pond's bindings off the tuning tree.
    void Unbind();

    CLocalTimer m_Timer;
    CResourceManager* m_pResourceManager = nullptr;
    WaterSurfaceObject m_Surface;
    Camera* m_pCamera = nullptr;
    bool m_bNeedsSetUp = true;
    float m_BumpOffset[3][2] = {};
    float m_BumpSpeed[3][2] = {};
    float m_BumpTile = 0.0f;
    float m_BumpCorrection[2] = {0.5f, 0.5f};
    float m_RefractExpansionVertex = 0.0f;
    float m_RefractDisplVertex = 0.0f;
    float m_RefractIntensityPixel = 0.0f;
    float m_RefractAttenuation = 0.0f;
    float m_ReflectIntensityVertex = 0.0f;
    float m_ReflectIntensityPixel = 0.0f;
    float m_RefractDepth = 0.0f;
    float m_BumpAttenuationMin = 0.0f;
    float m_BumpAttenuationMax = 1000000.0f;
    float m_FresnelPow = 0.0f;
    float m_RefractFogColor[4] = {};
    float m_RefractShadeColor[4] = {};
    float m_ReflectShadeColor[4] = {};
    float m_ProjectionScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ProjectionShift[4] = {};
    float m_FogColor[4] = {};
    float m_FogDensity = 0.0f;
    float m_SpecularPower = 0.0f;
    float m_SpecularLevel = 0.0f;
    float m_SpecularIntensity = 0.0f;
    float m_ReflectionContrast = 0.0f;
    float m_ReflectionBrightness = 0.0f;
    float m_PlanarVsCubemapFactor = 0.0f;
    float m_DiffuseTiling[2] = {1.0f, 1.0f};
    float m_DiffuseSpeed[2] = {0.0f, 0.0f};
    D3DXMATRIX m_ViewProjection;
    D3DXMATRIX m_World;
    D3DXMATRIX m_WorldView;
    IDirect3DBaseTexture9* m_pRefractionTexture = nullptr;
    IDirect3DBaseTexture9* m_pDiffuseTexture = nullptr;
    IDirect3DBaseTexture9* m_pBumpTexture[3] = {};
    IDirect3DBaseTexture9* m_pSpecularTexture = nullptr;
    IDirect3DBaseTexture9* m_pEnvironmentTexture = nullptr;
    IDirect3DBaseTexture9* m_pReflectionTexture = nullptr;
    IDirect3DBaseTexture9* m_pFrothTexture = nullptr;
    bool m_bClipSide = true;
    D3DXPLANE m_ClipPlane{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_WaterPosition{0.0f, 0.0f, 0.0f};
    CRenderToTexture m_DepthTarget;
    std::shared_ptr<Material> m_pFrothMaterial;
    Object* m_pFrothProjector = nullptr;
    float m_FrothWidth = 0.0f;
    float m_FrothHeight = 0.0f;
    std::vector<GeomObject*> m_DepthObjects;
    std::function<void()> m_NarrowDepthView;
    Effect m_DepthEffect;
    Technique m_DepthTechnique;
    EffectVariablePtr m_pDepthWorldMatrix;
    EffectVariablePtr m_pDepthDiffuse;
    UINT m_DepthWidth = 0;
    UINT m_DepthHeight = 0;
    std::vector<GeomObject*> m_ReflectionDepthObjects;
    CRenderToTexture m_ReflectionDepthTarget;
    bool m_bUseReflectionDepth = false;
    bool m_bUseDepthTexture = true;
    bool m_bUsePlanarReflection = true;
    bool m_bUseRefraction = true;
    bool m_bUseSimpleDiffuseWater = false;
    bool m_bUseEnvironmentTexture = true;
    bool m_bUsePixelShaders = true;
    int m_LowQuality = 0;
    std::string m_Prefix;
    TuningControl* m_pTuning = nullptr;
    float m_DiffuseAlpha = 0.0f;
    float m_DepthFactor = 0.01f;
    float m_ClipPlaneShift = 0.0f;
    std::vector<DepthVariableLink> m_DepthVariableLinks;
    std::string m_CompileErrors;
    ID3DXEffect* m_pEffect = nullptr;
    std::string m_EffectFileName = "water.fx";
    D3DXHANDLE m_Handles[kHandleCount] = {};
    bool m_bHasSpecularTexture = false;
    bool m_bUseSpecularLight = false;
    const std::vector<Light*>* m_pLightList = nullptr;
    bool m_bLinkFog = true;
    std::vector<std::shared_ptr<const std::function<void(float)>>> m_TuningBindings;
    // The camera position of the last depth-variable update.
    D3DXVECTOR3 m_EyePosition{0.0f, 0.0f, 0.0f};
};
