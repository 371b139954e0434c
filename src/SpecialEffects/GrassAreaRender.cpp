// GrassArea: drawing: distance and frustum tests, the shader, projection and
// fixed-function paths, the shader constants and the state tables.
//
// Vertex-shader constants (W, V, P: the surface's world matrix and the
// cached view and projection; fog copies 1 and 2 of the controller's
// records), written in this order:
//   c4-c7   transpose(W V P)
//   c20     (1 / grid extent x, 1 / grid extent y, highest grid z - surface z + 1, 0)
//   c21     (grid max x - surface x, grid max y - surface y, 0, 0)
//   c22     (fog 1 start, end, 1 / (end - start), density)
//   c27     (0, 0, 1, 0)
//   c28     (0.999, fog 1 end, 1 / (end - start), 1)
//   c29     (0.999, fog 2 end, 1 / (end - start), 0)
//   c30     fog 1 colour (r, g, b, 1), c31 fog 2 colour
//   c32     viewer position
//   c33-c36 transpose(W), c23-c26 transpose(W V)
//   c0 (0, 0.5, 1, 2), c1 (time, 0, 0, 0), c8 sine series, c10 (1.07, 0, 0, 0),
//   c11-c16 the wave vectors, c17 (4, pi/2, pi, 2 pi), c18-c19 lighting,
//   then no pixel shader, then
//   c37     (max draw distance - 1000, 0.001, max draw distance, max draw distance)
//   c38     ambient
#include "SpecialEffects/GrassArea.h"

#include "Graphics/DebugInfo.h"
#include "SpecialEffects/GrassController.h"
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/VertexConstantsLocal.h"
#include "Graphics/CollisionNode.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/Scene.h"
#include "Units/NetSurface.h"

#include <cmath>
#include <span>

namespace {

using VertexConstants::SetConstant;
using VertexConstants::SetTransposed;

// Feeds the 1 / (end - start) slot of c22, c28 and c29. Start 100 and end 600 give 0.002; an empty
// range (start equal to end) gives 0 instead of a division by zero.
float InverseRange(const DXUtil::FogRecord& fog)
{
    const float range = fog.end - fog.start;
    return range != 0.0f ? 1.0f / range : 0.0f;
}

// Reads the colour as packed 0xAARRGGBB, replaces its alpha with 1 and scales each byte to 0..1.
// For instance, 0x00FF8000 becomes (1, 0.502, 0, 1).
D3DXVECTOR4 FogColour(const DXUtil::FogRecord& fog)
{
    return D3DXVECTOR4(float((fog.color >> 16) & 0xFF) / 255.0f, float((fog.color >> 8) & 0xFF) / 255.0f,
                       float(fog.color & 0xFF) / 255.0f, 1.0f);
}

} // namespace

// The controller calls this for every area before sorting and drawing. With no surface, the last
// stored surface position is kept, so the distance is measured to wherever the surface was last
// seen.
void GrassArea::SetViewerPosition(const D3DXVECTOR3& viewer)
{
    m_ViewerPosition = viewer;
    if (m_Params.m_pSurface)
        m_SurfacePosition = *m_Params.m_pSurface->GetPosition();
    const D3DXVECTOR3 d = m_SurfacePosition - viewer;
    // Straight-line distance from the viewer to the surface's origin, not to the nearest corner;
    // the controller sorts areas by it, far ones first.
    m_Distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Each sub-area keeps its own distance, which DrawSubAreas compares with the max draw
    // distance.
    for (GrassSubArea* s : m_SubAreas)
        s->UpdateDistance(viewer);
}

// Tests the area's whole box (m_Corners) against the current camera's planes and keeps the answer
// in m_bVisible.
bool GrassArea::IsInFrustum()
{
    m_bVisible = GrassBoxInFrustum(m_Corners, Camera::GetCurrentFrustumPlanes());
    return m_bVisible;
}

void GrassArea::Render()
{
    // Nothing is drawn until Generate has succeeded, nor without a device.
    if (!m_bGenerated || !m_pDevice)
        return;
    // A change re-enables the area once and is then consumed, so a later disable holds until the
    // next change.
    if (m_bChanged) {
        m_bEnabled = true;
        m_bChanged = false;
    }
    if (!m_bEnabled)
        return;
    // Cleared before the frustum test, so an area culled whole reports zero sub-areas to the debug
    // text.
    m_RenderedSubAreas = 0;
    if (m_bUseFrustumCulling && !IsInFrustum())
        return;
    // Fog is copied each frame, before any path writes the shader constants that read it. Without
    // a controller, the last copied fog stays.
    if (m_pController) {
        m_Fog = m_pController->GetFog();
        m_SecondFog = m_pController->GetSecondFog();
    }
    m_Time = static_cast<float>(m_Clock.GetTime());
    // Projection shadows need both a texture and the flag; if either is missing, the plain shader
    // path draws.
    if (m_pProjectionTexture && m_bUseProjectionShadows) {
        RenderProjectionShadows();
        return;
    }
    RenderShader();
}

// The controller loads the shader lazily; when it can't be loaded, the fixed-function path draws
// so the grass still appears.
void GrassArea::RenderShader()
{
    IDirect3DVertexShader9* shader = m_pController ? m_pController->GetVertexShader() : nullptr;
    if (!shader) {
        RenderFixedFunction();
        return;
    }
    DrawWithShader(shader);
}

// With no instance material, the device keeps whatever material and states were set before.
void GrassArea::ApplyInstanceMaterial()
{
    if (m_pInstanceMaterial)
        m_pInstanceMaterial->Apply(m_pDevice, 0);
}

void GrassArea::DrawWithShader(IDirect3DVertexShader9* shader)
{
    IDirect3DVertexDeclaration9* declaration = m_pController->GetVertexDeclaration();
    // Drawing with a shader but no declaration has no defined inputs: the
    // fixed-function path draws instead.
    if (!declaration) {
        RenderFixedFunction();
        return;
    }
    // Every state below is set inside this push and undone by the pop, so the area leaves the
    // cached states as it found them.
    m_pCache->PushStates();
    m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
    ApplyInstanceMaterial();
    SetLightmapStates();
    // Constants are written before the shader is bound; they are device state and stay for the
    // draws made in DrawSubAreas.
    SetShaderConstants();
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(declaration);
    DrawSubAreas();
    m_pCache->PopStates();
}

// Draws with the instance's diffuse texture alone, without the lightmap stages and without pushing
// states, so the states it sets stay on the device after it returns.
void GrassArea::RenderShaderPass()
{
    IDirect3DVertexShader9* shader = m_pController ? m_pController->GetVertexShader() : nullptr;
    IDirect3DVertexDeclaration9* declaration = m_pController ? m_pController->GetVertexDeclaration() : nullptr;
    if (!shader || !declaration)
        return;
    SetShader(shader, declaration);
    SetInstanceStates();
    DrawSubAreas();
}

void GrassArea::RenderFixedFunction()
{
    m_pCache->PushStates();
    m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
    ApplyInstanceMaterial();
    // With soft grass, blending is left as the cache has it; otherwise blending is turned off.
    if (!m_bUseSoftGrass)
        m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // The fixed-function pipeline reads the vertices through kGrassFVF, so the vertex shader is
    // cleared and the world transform comes from the surface; without a surface the previous world
    // transform stays.
    m_pDevice->SetFVF(kGrassFVF);
    m_pDevice->SetVertexShader(nullptr);
    if (m_Params.m_pSurface)
        m_pCache->SetTransform(D3DTS_WORLD, &m_Params.m_pSurface->GetWorldMatrix());
    DrawSubAreas();
    m_pCache->PopStates();
}

void GrassArea::RenderProjectionShadows()
{
    IDirect3DVertexDeclaration9* declaration = m_pController ? m_pController->GetVertexDeclaration() : nullptr;
    // Double pass: the grass is first drawn lit by the shader with its diffuse texture, then drawn
    // again with the projection shader and blended onto itself.
    if (m_bUseDoublePassRendering) {
        IDirect3DVertexShader9* shader = m_pController ? m_pController->GetVertexShader() : nullptr;
        IDirect3DVertexShader9* projection = m_pController ? m_pController->GetProjectionVertexShader() : nullptr;
        // If either pass lacks its shader, or there is no declaration, the whole area goes to the
        // fixed-function path, never to a single pass.
        if (!shader || !projection || !declaration) {
            RenderFixedFunction();
            return;
        }
        m_pCache->PushStates();
        m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_pCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
        SetShader(shader, declaration);
        SetInstanceStates();
        DrawSubAreas();
        m_pCache->PopStates();

        // The second pass has its own push and pop. SetProjectionPassStates blends it as DESTCOLOR
        // and SRCCOLOR, which multiplies the first pass by twice the second.
        m_pCache->PushStates();
        m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_pCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
        RenderProjectionPass(projection, declaration);
        DrawSubAreas();
        m_pCache->PopStates();
        return;
    }
    // Single pass: one projection shader combines lightmap, shadow, diffuse texture and vertex
    // colour in stages 0 to 4.
    IDirect3DVertexShader9* projection = m_pController ? m_pController->GetProjectionVertexShader() : nullptr;
    if (!projection || !declaration) {
        RenderFixedFunction();
        return;
    }
    m_pCache->PushStates();
    m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
    SetProjectionStates();
    SetProjectionShader(projection, declaration);
    DrawSubAreas();
    m_pCache->PopStates();
}

// Only binds the shader and sets states; the caller draws afterwards, within its own push and pop.
void GrassArea::RenderProjectionPass(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration)
{
    SetProjectionShader(shader, declaration);
    SetProjectionPassStates();
}

// Constants are written first, so they are on the device before the shader is bound and the draw
// follows.
void GrassArea::SetShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration)
{
    SetShaderConstants();
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(declaration);
}

void GrassArea::SetProjectionShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration)
{
    SetShaderConstants();
    SetTransposed(m_pDevice, 27, m_ProjectionMatrix);
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(declaration);
}

// Stage n reads coordinate set n for n from 0 to 3. This is set before the buffer test, so it
// happens even when nothing is drawn.
void GrassArea::DrawSubAreas()
{
    for (DWORD stage = 0; stage < 4; ++stage)
        m_pCache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    if (!m_pVertexBuffer || !m_pIndexBuffer)
        return;
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    bool streamsSet = false;
    // Index of the first blade of the current sub-area in the shared buffers. It grows for every
    // sub-area, drawn or skipped, so later ranges stay right: with counts 5, 3 and 4 the sub-areas
    // start at blades 0, 5 and 8.
    int before = 0;
    for (GrassSubArea* subArea : m_SubAreas) {
        const int count = subArea->GetCount();
        const int first = before;
        before += count;
        // Written as a negated comparison, so a NaN distance or limit skips the sub-area; a
        // sub-area exactly at the limit is skipped too.
        if (!(m_MaxDrawDistance > subArea->GetDistance()))
            continue;
        if (m_bUseFrustumCulling && !subArea->IsInFrustum(planes))
            continue;
        // Buffers are bound once, at the first sub-area that is drawn, so a wholly culled area
        // never touches the streams.
        if (!streamsSet) {
            m_pIndexBuffer->Validate();
            m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
            m_pVertexBuffer->Validate();
            m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(),
                                       UINT(m_VertexSize));
            streamsSet = true;
        }
        m_pIndexBuffer->Validate();
        // The range of one sub-area: with 6 indices and 2 triangles a blade, a sub-area starting
        // at blade 5 with 3 blades draws 6 triangles from the buffer's start index plus 30. Every
        // draw allows the whole vertex range.
        m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_VertexCount),
                                        m_pIndexBuffer->GetStartIndex() + UINT(m_IndicesPerInstance * first),
                                        UINT(m_TrianglesPerInstance * count));
        // Counts the draws made this frame; the controller's RenderDebug prints it.
        ++m_RenderedSubAreas;
    }
}

// Needs a surface, since m_Params.m_pSurface is dereferenced without a test. The view and
// projection come from the cache rather than from the device.
void GrassArea::SetShaderConstants()
{
    IDirect3DDevice9* d = m_pDevice;
    const D3DXMATRIX& world = m_Params.m_pSurface->GetWorldMatrix();
    const D3DXVECTOR3 surface = *m_Params.m_pSurface->GetPosition();
    D3DXMATRIX worldView, worldViewProjection;
    // D3DX row-vector order: world first, then view, then projection, which is the product the
    // shader receives transposed at c4.
    D3DXMatrixMultiply(&worldView, &world, m_pCache->GetTransform(D3DTS_VIEW));
    D3DXMatrixMultiply(&worldViewProjection, &worldView, m_pCache->GetTransform(D3DTS_PROJECTION));
    // Without a grid every grid value stays 0, which makes c20 (0, 0, 1 - surface z, 0).
    float extentX = 0.0f, extentY = 0.0f, maxX = 0.0f, maxY = 0.0f, maxHeight = 0.0f;
    if (m_pGrid) {
        extentX = m_pGrid->GetNet().GetExtentX();
        extentY = m_pGrid->GetNet().GetExtentY();
        maxX = m_pGrid->GetMaxX();
        maxY = m_pGrid->GetMaxY();
        maxHeight = m_pGrid->GetMaxHeight();
    }

    SetTransposed(d, 4, worldViewProjection);
    // Zero extents give 0, not infinity. c20.z is the grid's top measured from the surface, plus
    // one: a grid top of 50 over a surface at z 20 gives 31.
    SetConstant(d, 20, D3DXVECTOR4(extentX != 0.0f ? 1.0f / extentX : 0.0f, extentY != 0.0f ? 1.0f / extentY : 0.0f,
                                   maxHeight - surface.z + 1.0f, 0.0f));
    SetConstant(d, 21, D3DXVECTOR4(maxX - surface.x, maxY - surface.y, 0.0f, 0.0f));
    SetConstant(d, 22, D3DXVECTOR4(m_Fog.start, m_Fog.end, InverseRange(m_Fog), m_Fog.density));
    SetConstant(d, 27, D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
    SetConstant(d, 28, D3DXVECTOR4(0.999f, m_Fog.end, InverseRange(m_Fog), 1.0f));
    SetConstant(d, 29, D3DXVECTOR4(0.999f, m_SecondFog.end, InverseRange(m_SecondFog), 0.0f));
    SetConstant(d, 30, FogColour(m_Fog));
    SetConstant(d, 31, FogColour(m_SecondFog));
    SetConstant(d, 32, D3DXVECTOR4(m_ViewerPosition, 0.0f));
    SetTransposed(d, 33, world);
    SetTransposed(d, 23, worldView);
    SetConstant(d, 0, D3DXVECTOR4(0.0f, 0.5f, 1.0f, 2.0f));
    SetConstant(d, 1, D3DXVECTOR4(m_Time, 0.0f, 0.0f, 0.0f));
    SetConstant(d, 8, D3DXVECTOR4(-0.161616161f, 0.0083333002f, -0.00019840999f, 0.0000027557310f));
    SetConstant(d, 10, D3DXVECTOR4(1.07f, 0.0f, 0.0f, 0.0f));
    SetConstant(d, 11, m_Waves.m_WaveDistortX);
    SetConstant(d, 12, m_Waves.m_WaveDistortY);
    SetConstant(d, 13, m_Waves.m_WaveDistortZ);
    SetConstant(d, 14, m_Waves.m_WaveDirX);
    SetConstant(d, 15, m_Waves.m_WaveDirY);
    SetConstant(d, 16, m_Waves.m_WaveSpeed);
    SetConstant(d, 17, D3DXVECTOR4(4.0f, 1.5707964f, 3.1415927f, 6.2831855f));
    SetConstant(d, 18, m_Waves.m_LightingWaveScale);
    SetConstant(d, 19, m_Waves.m_LightingScaleBias);
    // Pixel processing stays fixed-function, driven by the texture stage states the callers set.
    d->SetPixelShader(nullptr);
    // With the default max draw distance of 1000, c37 is (0, 0.001, 1000, 1000).
    SetConstant(d, 37, D3DXVECTOR4(m_MaxDrawDistance - 1000.0f, 0.001f, m_MaxDrawDistance, m_MaxDrawDistance));
    SetConstant(d, 38, m_Ambient);
}

//--- State tables ----------------------------------------------------------------------------

namespace {

// One SetTextureStageState call: stage, state type and value.
struct StageState
{
    DWORD stage, type, value;
};

// Applies the entries in order, so a later entry for the same stage and type wins.
void SetStages(CResourceManager* cache, std::span<const StageState> states)
{
    for (const StageState& s : states)
        cache->SetTextureStageState(s.stage, s.type, s.value);
}

// Lets call sites pass a braced list, which C++20 cannot turn into a std::span; the constexpr
// table goes through the span overload.
void SetStages(CResourceManager* cache, std::initializer_list<StageState> states)
{
    SetStages(cache, std::span<const StageState>(states.begin(), states.size()));
}

// Stages 0 to 2 of both projection passes: the lightmap, less the projected
// shadow, and that taken from the lightmap again.
constexpr StageState kProjectionLightmapStages[] = {
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},  {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},  {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {1, D3DTSS_COLORARG1, D3DTA_CURRENT},  {1, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {1, D3DTSS_COLOROP, D3DTOP_SUBTRACT},  {1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {2, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {2, D3DTSS_COLORARG2, D3DTA_CURRENT},  {2, D3DTSS_COLOROP, D3DTOP_SUBTRACT},
    {2, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},  {2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
};

// A null map binds no texture, which clears that stage's texture.
IDirect3DBaseTexture9* MapTexture(Map* map)
{
    return map ? map->GetCurrentTexture() : nullptr;
}

} // namespace

// Sets only the instance's D3D material, not its textures or stage states, so the projection and
// instance paths can bind those themselves.
void GrassArea::SetMaterialOnly()
{
    if (m_pInstanceMaterial)
        m_pDevice->SetMaterial(&m_pInstanceMaterial->GetD3DMaterial());
}

// Stage 0 multiplies its texture by the incoming colour, times four. Stage 1 multiplies that by
// the lightmap, times two. Stage 2 ends the cascade. With no lightmap, stage 1 has no texture and
// no transform flags.
void GrassArea::SetLightmapStates()
{
    LightMap* lightmap = m_pSurfaceMaterial ? m_pSurfaceMaterial->GetLightMap() : nullptr;
    m_pDevice->SetTexture(1, MapTexture(lightmap));
    SetStages(m_pCache, {
                            {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
                            {0, D3DTSS_COLOROP, D3DTOP_MODULATE4X},
                            {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_ALPHAARG2, D3DTA_CURRENT},
                            {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
                            {1, D3DTSS_COLORARG1, D3DTA_CURRENT},
                            {1, D3DTSS_COLORARG2, D3DTA_TEXTURE},
                            {1, D3DTSS_COLOROP, D3DTOP_MODULATE2X},
                            {1, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
                            {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {1, D3DTSS_TEXTURETRANSFORMFLAGS, lightmap ? lightmap->GetTextureTransformFlags() : 0},
                            {2, D3DTSS_COLOROP, D3DTOP_DISABLE},
                            {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
                        });
    // The lightmap sampler mirrors outside 0..1, the same as in the projection paths.
    m_pCache->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    m_pCache->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    // Alpha test is always on and depth is written, so soft grass only adds blending on top.
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bUseSoftGrass ? TRUE : FALSE);
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// Stage 0 is the diffuse texture modulated by the vertex colour, with the texture's alpha. Stage 1
// ends the cascade, so no lightmap is applied.
void GrassArea::SetInstanceStates()
{
    SetMaterialOnly();
    DiffuseAlphaMap* diffuse = m_pInstanceMaterial ? m_pInstanceMaterial->GetDiffuseAlphaMap() : nullptr;
    m_pDevice->SetTexture(0, MapTexture(diffuse));
    // Without a diffuse map, the stage 0 transform flags and address modes keep their previous
    // values.
    if (diffuse) {
        m_pCache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, diffuse->GetTextureTransformFlags());
        m_pCache->SetSamplerState(0, D3DSAMP_ADDRESSU, diffuse->GetAddressU());
        m_pCache->SetSamplerState(0, D3DSAMP_ADDRESSV, diffuse->GetAddressV());
    }
    SetStages(m_pCache, {
                            {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
                            {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                            {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
                            {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
                        });
    // Both faces of a blade are drawn. The alpha reference is the material's, truncated to a
    // DWORD; without a material it is 0.
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetRenderState(D3DRS_ALPHAREF, m_pInstanceMaterial ? DWORD(m_pInstanceMaterial->GetAlphaRef()) : 0);
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bUseSoftGrass ? TRUE : FALSE);
    // Standard alpha blending, which takes effect only when soft grass turns blending on.
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

namespace {

// The light map (MIRROR), the projected shadow (CLAMP) and the instance's
// diffuse texture (its own address modes) on the given stages.
void BindProjectionTextures(IDirect3DDevice9* device, CResourceManager* cache, LightMap* lightmap,
                            IDirect3DBaseTexture9* projection, DiffuseAlphaMap* diffuse, DWORD diffuseStage)
{
    // Stages 0 and 2 both sample the lightmap, matching kProjectionLightmapStages, which subtracts
    // on stage 1 and again on stage 2.
    for (DWORD stage : {0u, 2u}) {
        device->SetTexture(stage, MapTexture(lightmap));
        cache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS,
                                    lightmap ? lightmap->GetTextureTransformFlags() : 0);
        cache->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        cache->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    }
    device->SetTexture(1, projection);
    cache->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTexture(diffuseStage, MapTexture(diffuse));
    // Without a diffuse map, the diffuse stage is unbound and its transform flags and address
    // modes keep their previous values.
    if (diffuse) {
        cache->SetTextureStageState(diffuseStage, D3DTSS_TEXTURETRANSFORMFLAGS, diffuse->GetTextureTransformFlags());
        cache->SetSamplerState(diffuseStage, D3DSAMP_ADDRESSU, diffuse->GetAddressU());
        cache->SetSamplerState(diffuseStage, D3DSAMP_ADDRESSV, diffuse->GetAddressV());
    }
}

} // namespace

// Shared by both projection paths: the material, textures on stages 0 to 3 with the diffuse map on
// stage 3, and the lightmap stages 0 to 2. Callers then set stage 3 and beyond.
void GrassArea::SetProjectionMaps()
{
    SetMaterialOnly();
    BindProjectionTextures(m_pDevice, m_pCache, m_pSurfaceMaterial ? m_pSurfaceMaterial->GetLightMap() : nullptr,
                           m_pProjectionTexture,
                           m_pInstanceMaterial ? m_pInstanceMaterial->GetDiffuseAlphaMap() : nullptr, 3);
    SetStages(m_pCache, kProjectionLightmapStages);
}

void GrassArea::SetProjectionPassStates()
{
    // Stage 3 passes on the colour of stages 0 to 2 and takes its alpha from the diffuse texture
    // for the alpha test; stage 4 ends the cascade.
    SetProjectionMaps();
    SetStages(m_pCache, {
                            {3, D3DTSS_COLORARG1, D3DTA_CURRENT},
                            {3, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                            {3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                            {3, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {4, D3DTSS_COLOROP, D3DTOP_DISABLE},
                            {4, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
                        });
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pCache->SetRenderState(D3DRS_ALPHAREF, m_pInstanceMaterial ? DWORD(m_pInstanceMaterial->GetAlphaRef()) : 0);
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // DESTCOLOR and SRCCOLOR make the result src x dest + dest x src, twice their product. A
    // first-pass 0.4 under a pass colour of 0.5 stays 0.4; under 0.25 it halves to 0.2.
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
}

// Single-pass projection. Stage 3 modulates the diffuse texture with the lightmap result, times
// two. Stage 4 multiplies by the vertex colour, times four. Stage 5 ends the cascade.
void GrassArea::SetProjectionStates()
{
    m_pCache->SetRenderState(D3DRS_ALPHAREF, m_pInstanceMaterial ? DWORD(m_pInstanceMaterial->GetAlphaRef()) : 0);
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetProjectionMaps();
    SetStages(m_pCache, {
                            {3, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {3, D3DTSS_COLORARG2, D3DTA_CURRENT},
                            {3, D3DTSS_COLOROP, D3DTOP_MODULATE2X},
                            {3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                            {3, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {4, D3DTSS_COLORARG1, D3DTA_CURRENT},
                            {4, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                            {4, D3DTSS_COLOROP, D3DTOP_MODULATE4X},
                            {4, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
                            {4, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {5, D3DTSS_COLOROP, D3DTOP_DISABLE},
                            {5, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
                        });
    // Blending follows the soft-grass flag, as in the instance path.
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bUseSoftGrass ? TRUE : FALSE);
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

//--- Debug and sorting ------------------------------------------------------------------------

namespace {

// Draws the 12 edges of a box from eight corners: 0 to 3 on one face, 4 to 7 on the opposite one,
// with corner i joined to i + 4. Fewer than eight corners draw nothing.
void AddBox(CDebugInfo* debug, const std::vector<D3DXVECTOR3>& c)
{
    if (c.size() < 8)
        return;
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges)
        debug->AddLine(c[std::size_t(e[0])], c[std::size_t(e[1])], D3DXCOLOR(255.0f, 255.0f, 255.0f, 255.0f));
}

} // namespace

void GrassArea::RenderDebug()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    if (!debug)
        return;
    // Grid links are drawn only for a grid that reports itself valid.
    if (m_pGrid && m_pGrid->IsValid())
        m_pGrid->DrawLinks(debug);
    AddBox(debug, m_Corners);
    for (GrassSubArea* s : m_SubAreas)
        AddBox(debug, s->GetCorners());
}

// Reorders each sub-area's triangles in place, within its own index range, because each sub-area
// is drawn as a separate range. The index buffer is locked for writing; vertices are read through
// GetData.
void GrassArea::SortTriangles(const D3DXVECTOR3& eye, bool farFirst)
{
    if (!m_pVertexBuffer || !m_pIndexBuffer || !m_Params.m_pSurface)
        return;
    BYTE* indices = m_pIndexBuffer->Lock(true);
    const BYTE* vertices = m_pVertexBuffer->GetData();
    if (!indices || !vertices)
        return;
    int before = 0;
    for (GrassSubArea* s : m_SubAreas) {
        // Byte offset of the sub-area's first index: after 5 blades with 6 indices of 2 bytes
        // each, it is 60.
        const std::size_t offset = std::size_t(before) * std::size_t(m_IndicesPerInstance) * std::size_t(m_IndexSize);
        SortTrianglesByDistance(eye, m_Params.m_pSurface->GetWorldMatrix(), farFirst, vertices, UINT(m_VertexCount),
                                UINT(m_VertexSize), indices + offset, UINT(m_TrianglesPerInstance * s->GetCount()),
                                UINT(m_IndexSize));
        before += s->GetCount();
    }
}
