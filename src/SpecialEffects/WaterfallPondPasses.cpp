// The pond's frame: the depth passes that fill its R16F targets, the
// per-frame effect parameters and the water draw; the froth pass for scenes
// that project froth onto the surface.
#include "SpecialEffects/WaterfallPond.h"

#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Utils/Log.h"

#include <cmath>

namespace {

// The first texture of the diffuse map of a part's material, or null.
IDirect3DBaseTexture9* PartDiffuseTexture(Mesh* mesh)
{
    // The cast yields null when the part's material is not a Material, so such parts, parts
    // without a diffuse map and maps with an empty texture list all give a null texture.
    auto* material = mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr;
    Map* map = material ? material->GetDiffuseMap() : nullptr;
    return map && !map->GetTextures().empty() ? map->GetTextures().front() : nullptr;
}

} // namespace

// Layer i of m_BumpOffset goes to the i-th handle here, so layer 0 feeds "BumpTexCoordDispl1" and
// so on; UpdateEffectParameters walks both in the same order.
const CWaterfallPond::Handle CWaterfallPond::kBumpHandles[3] = {hBumpTexCoordDispl1, hBumpTexCoordDispl2,
                                                                  hBumpTexCoordDispl3};

// Each call runs the reflection depth pass, the water depth pass, the per-frame parameters and
// then the water draw, in that order, because the draw reads the textures the depth passes have
// just filled.
void CWaterfallPond::Render()
{
    // The resource manager is fetched on first use; without one the frame does nothing, and the
    // bump offsets do not move either.
    if (!m_pResourceManager)
        m_pResourceManager = CResourceManager::GetInstance();
    if (!m_pResourceManager)
        return;
    // SetUp's result is not checked: the frame goes on with whatever it managed to build, such as
    // a null effect.
    if (m_bNeedsSetUp)
        SetUp();
    IDirect3DDevice9* device = m_pResourceManager->GetDevice();
    if (!device)
        return;

    m_pResourceManager->SetTransform(D3DTS_WORLD, &m_World);

    D3DXMATRIX scale, shift;
    D3DXMatrixScaling(&scale, m_ProjectionScale[0], m_ProjectionScale[1], m_ProjectionScale[2]);
    // The shift's y goes in negated, so a tuned shift of (0, 0.1) moves the depth projection by
    // -0.1 on y.
    D3DXMatrixTranslation(&shift, m_ProjectionShift[0], -m_ProjectionShift[1], m_ProjectionShift[2]);

    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);

    // The reflection depth is drawn with the camera mirrored, and its view-projection gets the
    // scale but no shift; the camera is switched back and applied again so the later passes see
    // the normal view.
    if (m_bUseReflectionDepth && m_pCamera)
    {
        m_pCamera->SetReflectionMode(true);
        m_pCamera->Apply(nullptr);
        D3DXMatrixMultiply(&m_ViewProjection, &m_pCamera->GetViewMatrix(), &m_pCamera->GetProjectionMatrix());
        D3DXMatrixMultiply(&m_ViewProjection, &m_ViewProjection, &scale);
        RenderReflectionDepth();
        m_pCamera->SetReflectionMode(false);
        m_pCamera->Apply(nullptr);
    }

    if (m_pCamera)
    {
        view = m_pCamera->GetViewMatrix();
        projection = m_pCamera->GetProjectionMatrix();
    }
    // The surface is drawn in world space, so its world matrix is identity and the world-view
    // equals the view.
    D3DXMatrixIdentity(&m_World);
    D3DXMatrixMultiply(&m_WorldView, &m_World, &view);
    D3DXMatrixMultiply(&m_ViewProjection, &view, &projection);
    if (m_pCamera)
        m_pCamera->Apply(nullptr);

    // The depth pass uses view * projection * shift * scale; with the default scale (1,1,1) and
    // zero shift this equals the plain view-projection.
    D3DXMatrixMultiply(&m_ViewProjection, &m_ViewProjection, &shift);
    D3DXMatrixMultiply(&m_ViewProjection, &m_ViewProjection, &scale);
    RenderDepthTexture();

    // The water draw itself uses the unshifted, unscaled view-projection, so the shift and scale
    // tuning reach only the depth texture.
    D3DXMatrixMultiply(&m_ViewProjection, &view, &projection);
    UpdateEffectParameters();

    // With no compiled effect the depth passes above have still run, but no water is drawn.
    if (!m_pEffect)
        return;
    if (m_pResourceManager->GetRenderState(D3DRS_STENCILENABLE))
    {
        // The water covers only pixels whose stencil value is 0.
        m_pResourceManager->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATER);
        m_pResourceManager->SetRenderState(D3DRS_STENCILREF, 1);
        m_pResourceManager->SetRenderState(D3DRS_STENCILMASK, 255);
        m_pResourceManager->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    }
    UINT passes = 0;
    // If Begin fails nothing is drawn and End is not called; a pass whose BeginPass fails is
    // skipped while the remaining passes still draw.
    if (FAILED(m_pEffect->Begin(&passes, 0)))
        return;
    for (UINT pass = 0; pass < passes; ++pass)
    {
        device->SetFVF(m_Surface.GetFVF());
        device->SetVertexShader(nullptr);
        if (FAILED(m_pEffect->BeginPass(pass)))
            continue;
        m_Surface.Render();
        m_pEffect->EndPass();
    }
    m_pEffect->End();
}

void CWaterfallPond::RenderDepthTexture()
{
    if (!m_bUseDepthTexture)
        return;
    RenderDepthObjects(m_DepthTarget, m_DepthObjects, true, true, "Render_water_depth_texture");
}

void CWaterfallPond::RenderReflectionDepth()
{
    if (!m_bUseReflectionDepth)
        return;
    RenderDepthObjects(m_ReflectionDepthTarget, m_ReflectionDepthObjects, false, false, nullptr);
}

void CWaterfallPond::RenderDepthObjects(CRenderToTexture& target, const std::vector<GeomObject*>& objects, bool below,
                                        bool perPart, const char* eventName)
{
    // If the target was never created or cannot be bound, the pass draws nothing and the texture
    // keeps its earlier contents.
    if (!target.IsInitialised() || FAILED(target.Begin(false)))
        return;
    IDirect3DDevice9* device = m_pResourceManager->GetDevice();
    m_pResourceManager->PushStates();
    if (eventName)
        D3DPERF_BeginEvent(0xFFFFFFFFu, eventName);
    // Where nothing under the water is drawn the depth reads as 1.0.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);

    // The side is left set after the pass: the depth texture keeps what lies below the plane, the
    // reflection depth what lies above.
    m_bClipSide = below;
    UpdateClipPlane();
    // The eye is taken from the camera current at this point, which is the mirrored one during the
    // reflection pass; UpdateDepthVariables reads it.
    if (const Camera* current = Camera::GetCurrentCamera())
        if (const D3DXVECTOR3* eye = current->GetPosition())
            m_EyePosition = *eye;
    UpdateDepthVariables();
    if (m_NarrowDepthView)
        m_NarrowDepthView();
    // The pixel shader drops every point on the clip plane's far side: what
    // lies wholly there is not sent.
    Camera::SetCurrentCullPlane(&m_ClipPlane);

    for (GeomObject* object : objects)
    {
        if (!object)
            continue;
        // The reflection pass sets the world matrix once per object, while the depth texture pass
        // sets it again for each part; objects without meshes are skipped, and the matrix goes in
        // transposed either way.
        if (!perPart && m_pDepthWorldMatrix && object->GetNumMeshes() > 0)
        {
            D3DXMATRIX transposed;
            D3DXMatrixTranspose(&transposed, &object->GetWorldMatrix());
            m_pDepthWorldMatrix->SetMatrix(&transposed);
        }
        for (unsigned part = 0; part < object->GetNumMeshes(); ++part)
        {
            Mesh* mesh = object->GetMesh(part);
            if (!mesh)
                continue;
            if (perPart && m_pDepthWorldMatrix)
            {
                D3DXMATRIX transposed;
                D3DXMatrixTranspose(&transposed, &object->GetWorldMatrix());
                m_pDepthWorldMatrix->SetMatrix(&transposed);
            }
            if (m_pDepthDiffuse)
                m_pDepthDiffuse->SetTexture(PartDiffuseTexture(mesh));
            // Each part draws without its material and through the depth technique's shaders; both
            // switches are turned back on after its passes, so the object's normal draw is
            // unaffected.
            mesh->SetUseMaterial(false);
            mesh->SetUseVertexShader(true);
            for (int pass = 0; pass < m_DepthTechnique.GetPassCount(); ++pass)
            {
                // The technique's pre-apply callback runs before every pass, so the variables it
                // sets are fresh for each pass.
                if (const auto& callback = m_DepthTechnique.GetPreApplyCallback())
                    callback(m_DepthTechnique);
                m_DepthTechnique.ApplyPass(pass);
                object->RenderPart(device, part);
            }
            mesh->SetUseMaterial(true);
            mesh->SetUseVertexShader(false);
        }
    }

    Camera::SetCurrentCullPlane(nullptr);
    if (eventName)
        D3DPERF_EndEvent();
    m_pResourceManager->PopStates();
    target.End();
}

// The timer's frame time moves each layer by speed * dt; with no effect compiled, Render never
// reaches this, so the offsets stand still.
void CWaterfallPond::AdvanceBumpOffsets()
{
    const float dt = static_cast<float>(m_Timer.GetFrameTime());
    // Every layer moves, bound or not, so the phase does not depend on when
    // the effect was set up.
    for (int layer = 0; layer < 3; ++layer)
    {
        for (int axis = 0; axis < 2; ++axis)
        {
            float& offset = m_BumpOffset[layer][axis];
            offset += m_BumpSpeed[layer][axis] * dt;
            // Subtracting the floor wraps the value into [0, 1): 1.3 becomes 0.3, and -0.2 (floor
            // -1) becomes 0.8.
            offset -= std::floor(offset);
        }
    }
}

void CWaterfallPond::UpdateEffectParameters()
{
    if (!m_pEffect)
        return;
    PassMatrix(hMatrixWorld, m_World);
    PassMatrix(hMatrixWorldView, m_WorldView);
    PassMatrix(hMatrixWorldViewProjection, m_ViewProjection);
    // The depth texture and reflection depth texture are passed only when the effect declares
    // their semantics.
    if (m_Handles[hTextureDepth])
        PassTexture(hTextureDepth, GetDepthTexture());

    AdvanceBumpOffsets();
    for (int layer = 0; layer < 3; ++layer)
        if (m_Handles[kBumpHandles[layer]])
            PassVector(kBumpHandles[layer], m_BumpOffset[layer][0], m_BumpOffset[layer][1], 0.0f, 0.0f);

    if (m_pCamera)
        if (const D3DXVECTOR3* eye = m_pCamera->GetPosition())
            PassVector(hEyePosition, eye->x, eye->y, eye->z, 0.0f);

    if (m_bUseSpecularLight)
    {
        // The handle check only decides whether a missing light gets logged; the values are passed
        // either way, and PassVector skips handles that are missing.
        const bool handles = m_Handles[hLightPosition] || m_Handles[hLightColor];
        const Light* light = m_pLightList && !m_pLightList->empty() ? m_pLightList->front() : nullptr;
        if (light)
        {
            const D3DLIGHT9& l = light->GetLight();
            PassVector(hLightPosition, l.Position.x, l.Position.y, l.Position.z, 1.0f);
            PassVector(hLightColor, l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a);
        }
        else
        {
            // With no light, the specular light is switched off and a new set-up is requested, so
            // the next Render compiles the effect again without it and this branch is not reached
            // again.
            m_bUseSpecularLight = false;
            m_bNeedsSetUp = true;
            if (handles && m_pLightList)
                LogPrintf(&g_Log, "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) "
                                  "hasn't light sources.\n");
            else if (handles)
                LogPrintf(&g_Log, "Error: WaterfallPond need to set light system.\n");
        }
    }

    if (m_bUseReflectionDepth && m_Handles[hTextureReflectionDepth])
        PassTexture(hTextureReflectionDepth, GetReflectionDepthTexture());
}

void CWaterfallPond::RenderFroth()
{
    // Froth needs both a texture and the material made by CreateFrothMaterial; without either,
    // nothing is drawn.
    if (!m_pFrothTexture || !m_pFrothMaterial)
        return;
    if (!m_pResourceManager)
        m_pResourceManager = CResourceManager::GetInstance();
    IDirect3DDevice9* device = m_pResourceManager ? m_pResourceManager->GetDevice() : nullptr;
    if (!device)
        return;
    m_pResourceManager->PushStates();
    m_pResourceManager->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    m_pResourceManager->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    m_pResourceManager->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // ONE / INVSRCCOLOR gives src + dst * (1 - src): froth of 0.5 over water of 0.5 gives 0.75, so
    // the froth only ever brightens the water.
    m_pResourceManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_pResourceManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    m_pResourceManager->SetTransform(D3DTS_WORLD, &m_World);
    // The froth is laid over the surface with its own colours; its texture
    // goes on the first stage for the fixed-function draw.
    device->SetMaterial(&m_pFrothMaterial->GetD3DMaterial());
    device->SetTexture(0, m_pFrothTexture);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(m_Surface.GetFVF());
    m_Surface.Render();
    // Stage 0 is unbound again before PopStates, so the froth texture does not stay bound for
    // later draws.
    device->SetTexture(0, nullptr);
    m_pResourceManager->PopStates();
}
