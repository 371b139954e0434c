// Leaves: one scene object made of leaf or needle cards (a fir branch, a tree
// crown), waved by an assembled vertex shader and drawn by its
// LeavesController, back to front after the scene and the grass.
//
// The shader moves every vertex by the sum of four travelling sine waves;
// the movement grows toward the free end of each card ((1 - v)^2 of the
// first texture set: the attached edge at v = 1 stays put) and is scaled by a
// wind strength that drifts with Perlin noise. The same waves shade the
// cards, so the flicker of light follows the motion.
//
// Vertex layout of the leaves meshes and of the declaration the shaders use
// (stream 0, 40 bytes): position float3 @0, normal float3 @12, texture set 0
// float2 @24, texture set 1 float2 @32.
//
// Constants of the shaders (SetShaderConstants): c0 (0, 0.5, 1, 2); c1.x
// time; c4-c7 transpose(world view projection); c8 sine series; c10.x 1.07;
// c11-c13 current distortion; c14-c15 direction; c16 speed; c17 (4, pi/2,
// pi, 2 pi); c18-c19 lighting (only while lighting is on); c20 (fog start,
// end, 1 / (end - start), density); c21-c24 transpose(world view); c25
// (wave frequency, 0.01, 0.001, 0.0001); c26 ambient. The projection-shadow
// shaders take c18 and c19 always and c26-c29 = transpose(projection matrix).
//
// Without a usable vertex shader the meshes draw with their own vertex
// formats and materials, standing still.
//
// Thread: main rendering thread only.
#pragma once

#include "SpecialEffects/WaveParameters.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Scene/RenderQueue.h"
#include "Utils/Timer.h"

#include <string>

class CResourceManager;
class GeomObject;
class LeavesController;
class Scene;

class Leaves : public RenderQueueObject, public RenderQueueObjectPart, public WaveSettings
{
public:
    // The render queue's group of transparent parts.
    static constexpr std::int32_t kRenderGroup = 200000;

    // Starts the wave clock (global timer, speed 1). owner may be null (the
    // fog then reads as all zero).
    explicit Leaves(LeavesController* owner);
    ~Leaves() override = default;
    Leaves(const Leaves&) = delete;
    Leaves& operator=(const Leaves&) = delete;

    //--- Render queue -------------------------------------------------------------------

    unsigned GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(unsigned) override { return this; }
    void Render() override;
    void UpdateSortKey() override { UpdateCameraDistance(); }

    //--- Set-up -------------------------------------------------------------------------

    // False (logged) for a null object or one without meshes. Otherwise keeps
    // scene, object, its name, shader and declaration (not owned); with a
    // shader every mesh stops setting its own vertex format; set up and
    // enabled become true.
    bool Init(Scene* scene, GeomObject* object, IDirect3DVertexShader9* shader,
              IDirect3DVertexDeclaration9* declaration);
    // The controller's form of Init: no checks, nothing logged.
    void Attach(Scene* scene, GeomObject* object, IDirect3DVertexShader9* shader,
                IDirect3DVertexDeclaration9* declaration);
    void Enable() { m_bEnabled = true; }
    void SetRefresh() { m_bRefresh = true; }

    //--- Wave values ----------------------------------------------------------------------

    // Distortion X := (x, x, x, x), Y := (y, y, y, y), Z := (z, z, z, z).
    void SetWaveDistort(float x, float y, float z);
    const D3DXVECTOR4& GetWaveDistortX() const { return m_Waves.m_WaveDistortX; }
    const D3DXVECTOR4& GetWaveDistortY() const { return m_Waves.m_WaveDistortY; }
    const D3DXVECTOR4& GetWaveDistortZ() const { return m_Waves.m_WaveDistortZ; }

    void SetWaveFrequency(float value) { m_WaveFrequency = value; }
    void SetWindMaxScale(float value) { m_WindMaxScale = value; }
    void SetWindMinScale(float value) { m_WindMinScale = value; }
    void SetWindChangeFrequency(float value) { m_WindChangeFrequency = value; }
    float GetWaveFrequency() const { return m_WaveFrequency; }
    float GetWindChangeFrequency() const { return m_WindChangeFrequency; }
    float GetWindMaxScale() const { return m_WindMaxScale; }
    float GetWindMinScale() const { return m_WindMinScale; }
    void SetAmbient(float r, float g, float b, float a) { m_Ambient = D3DXVECTOR4(r, g, b, a); }
    const D3DXVECTOR4& GetAmbient() const { return m_Ambient; }

    // Also sets refresh.
    void SetLighting(bool on);
    bool GetLighting() const { return m_bLighting; }
    void SetEffectMode(bool on) { m_bEffectMode = on; }
    bool GetEffectMode() const { return m_bEffectMode; }
    void SetUseProjectionShadows(bool on) { m_bUseProjectionShadows = on; }
    void SetProjectionMatrix(const D3DXMATRIX& matrix) { m_ProjectionMatrix = matrix; }

    void SetVertexShader(IDirect3DVertexShader9* shader) { m_pVertexShader = shader; }
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) { m_pDeclaration = declaration; }
    void SetProjectionVertexShader(IDirect3DVertexShader9* shader) { m_pProjectionShader = shader; }
    void SetProjectionVertexDeclaration(IDirect3DVertexDeclaration9* d) { m_pProjectionDeclaration = d; }
    IDirect3DVertexShader9* GetVertexShader() const { return m_pVertexShader; }
    IDirect3DVertexShader9* GetProjectionVertexShader() const { return m_pProjectionShader; }

    GeomObject* GetObject() const { return m_pObject; }
    const std::string& GetName() const { return m_Name; }
    float GetSortKey() const { return m_Key; }
    bool IsEnabled() const { return m_bEnabled; }
    // The current distortion vectors (distortion times the wind scale).
    const D3DXVECTOR4& GetCurrentDistortX() const { return m_CurrentDistortX; }
    const D3DXVECTOR4& GetCurrentDistortY() const { return m_CurrentDistortY; }
    const D3DXVECTOR4& GetCurrentDistortZ() const { return m_CurrentDistortZ; }

    //--- Frame ----------------------------------------------------------------------------

    // Sort key := -(distance from the scene's current camera to the object);
    // unchanged without a camera or object.
    void UpdateCameraDistance();
    // The wind scale from the noise and the current distortion from it.
    void UpdateWind();
    void SetShaderConstants();
    void SetProjectionShaderConstants();
    void SetEffectVariables();

private:
    // Constants shared by the two shader paths, c0 to c25 (c18 and c19
    // always when lighting is true).
    void SetCommonConstants(IDirect3DDevice9* device, bool lighting);

    LeavesController* m_pOwner;
    CResourceManager* m_pCache;
    IDirect3DDevice9* m_pDevice;
    bool m_bSetUp = false;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    CLocalTimer m_WaveClock;
    Scene* m_pScene = nullptr;
    GeomObject* m_pObject = nullptr;
    std::string m_Name;
    bool m_bRefresh = true;
    bool m_bEnabled = false;
    float m_WaveFrequency = 1.0f;
    float m_WindMaxScale = 1.0f;
    float m_WindMinScale = 1.0f;
    float m_WindChangeFrequency = 0.0f;
    D3DXVECTOR4 m_CurrentDistortX, m_CurrentDistortY, m_CurrentDistortZ;
    D3DXMATRIX m_ProjectionMatrix;
    IDirect3DVertexDeclaration9* m_pProjectionDeclaration = nullptr;
    IDirect3DVertexShader9* m_pProjectionShader = nullptr;
    bool m_bUseProjectionShadows = false;
    D3DXVECTOR4 m_Ambient{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_bLighting = true;
    bool m_bEffectMode = false;
};

// Assembles a leaves vertex shader (vs.1.1 text read through the main
// storage) and creates it with the leaves declaration. False, nothing out,
// when the device lacks vertex shader 1.1 (silently), the file is missing or
// does not assemble, or creation fails (each logged). The caller owns both
// outputs.
bool CreateLeavesVertexShader(const char* fileName, IDirect3DVertexShader9** shader,
                              IDirect3DVertexDeclaration9** declaration);
// The same for the projection-shadow shaders, with their own messages.
bool CreateLeavesProjectionVertexShader(const char* fileName, IDirect3DVertexShader9** shader,
                                        IDirect3DVertexDeclaration9** declaration);
