// Glow: per-frame rendering, occluders and tuned values (see the header).
//
// Frame:
//   1. the window (texture-space optimisation) and a projection that makes
//      it fill the whole target;
//   2. into the target: clear, occluders (depth only), glow objects
//      (colour only where no occluder covers them), callbacks;
//   3. blur the target;
//   4. add the blurred image (and optionally the sharp one) over the frame,
//      in the window's screen rectangle.
#include "SpecialEffects/Glow.h"

#include "SpecialEffects/BlurRender.h"
#include "Graphics/DXUtil.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/Scene.h"
#include "Utils/StringsFile.h"
#include "Utils/Log.h"
#include "Platform/D3D9/D3D9PerfScope.h"

#include <algorithm>
#include <cfloat>

namespace {

// The sentinels of an empty rectangle: the largest float for the minimum
// corner, the smallest positive normal float for the maximum corner.
constexpr float kMinStart = 3.4028235e38f;
constexpr float kMaxStart = 1.1754944e-38f;
// A window narrower than this (in viewport fractions) would blow the
// magnification up to infinity.
constexpr float kMinWindow = 1.0f / 4096.0f;

// Sets visibility on each direct child that is a GeomObject; callers set the object itself through
// m_bVisible.
void SetSubtreeVisible(GeomObject* object, bool visible)
{
    for (Object* child : object->GetChildren())
        if (auto* geometry = dynamic_cast<GeomObject*>(child))
            geometry->SetVisible(visible, true);
}

} // namespace

// m_pAlive holds a pointer to this glow. Tuning callbacks keep only weak references to it, so they
// stop acting once the glow is destroyed.
Glow::Glow() : m_pAlive(std::make_shared<Glow*>(this))
{
    // Two owned default materials, a plain one for solid occluders and a cut-out one. The active
    // pointers start at them, and SetOccluderMaterial can redirect only the solid one.
    m_pOwnOccluderMaterial.reset(CreateDefaultMaterial());
    m_pOwnAlphaOccluderMaterial.reset(CreateDefaultMaterial());
    // Cut-out occluders draw through the diffuse-alpha map, so only the
    // pixels that pass the alpha test write depth.
    m_pOwnAlphaOccluderMaterial->SetMapEnabled(kMapKindDiffuseAlpha, true);
    m_pOwnAlphaOccluderMaterial->SetDirty();
    m_pOccluderMaterial = m_pOwnOccluderMaterial.get();
    m_pAlphaOccluderMaterial = m_pOwnAlphaOccluderMaterial.get();
    // Stays identity until the first Render that begins the target replaces it.
    D3DXMatrixIdentity(&m_TextureSpaceMatrix);
}

Glow::~Glow()
{
    // Unregisters every binding made by LinkParameters, so the tuning control must still exist
    // here.
    if (m_pTuning)
        for (const auto& binding : m_Bindings)
            m_pTuning->RemoveCallback(binding);
    delete m_pBlur;
}

HRESULT Glow::Init(IDirect3DDevice9* device, UINT width, UINT height, UINT blurSize)
{
    // Cleared first so that a failed re-initialisation leaves the glow marked uninitialised.
    m_bInitialised = false;
    const HRESULT hr = m_Target.Init(device, true, width, height);
    if (FAILED(hr))
        return hr;
    // Any earlier blur is deleted and a new one is built on the new target's texture.
    delete m_pBlur;
    m_pBlur = new CRandomBlur(device, m_Target.GetTexture(), int(blurSize), int(blurSize), true);
    // The modulate factor is copied here because SetModulateFactor only forwards it when a blur
    // exists.
    m_pBlur->SetModulateFactor(m_ModulateFactor);
    if (!m_pBlur->IsValid())
        return E_FAIL;
    m_bInitialised = true;
    // 0 is S_OK.
    return 0;
}

void Glow::AddObject(GeomObject* object)
{
    // Null objects are accepted here and skipped when drawing; duplicates are kept and drawn once
    // per entry.
    m_Objects.push_back(object);
}

void Glow::AddOccluder(GeomObject* object)
{
    // Null or meshless occluders are dropped, since they would write no depth.
    if (object && object->GetNumMeshes() > 0)
        m_Occluders.push_back(object);
}

void Glow::RemoveOccluder(GeomObject* object)
{
    // Removes the first matching entry only.
    auto it = std::find(m_Occluders.begin(), m_Occluders.end(), object);
    if (it != m_Occluders.end())
        m_Occluders.erase(it);
}

int Glow::AddObjectsFromList(Scene& scene, const char* fileName, bool occluders)
{
    // Each non-empty line of the file is a scene query; every match is added as a glow object or
    // as an occluder.
    std::vector<std::string> lines;
    LoadStringsFile(fileName, lines);
    int added = 0;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        for (GeomObjectNameIterator it(scene.QueryObjects(line)); !it.IsEnd(); it.Next()) {
            GeomObject* object = it.GetGeomObject();
            // Counting by the change in size leaves out occluders that AddOccluder rejected.
            const std::size_t before = occluders ? m_Occluders.size() : m_Objects.size();
            if (occluders)
                AddOccluder(object);
            else
                AddObject(object);
            added += int((occluders ? m_Occluders.size() : m_Objects.size()) - before);
        }
    }
    return added;
}

void Glow::AddOccluderCallback(Callback callback)
{
    // Empty callbacks are refused because Render calls each stored callback every frame without
    // checking it.
    if (!callback) {
        LogPrintf(&g_Log, "ERROR: Glow::AddOccluderCallback refused an empty callback\n");
        return;
    }
    m_OccluderCallbacks.push_back(std::move(callback));
}

void Glow::AddObjectCallback(Callback callback)
{
    if (!callback) {
        LogPrintf(&g_Log, "ERROR: Glow::AddObjectCallback refused an empty callback\n");
        return;
    }
    m_ObjectCallbacks.push_back(std::move(callback));
}

void Glow::SetOccluderMaterial(Material* material)
{
    // A null material is ignored and the previous one kept; the material passed in is not owned.
    if (material)
        m_pOccluderMaterial = material;
}

void Glow::SetAdvancedParameters(float spread, int passes, int samples)
{
    // These three values replace the total blur only while advanced settings are on.
    m_Spread = spread;
    m_Passes = passes;
    m_Samples = samples;
}

void Glow::SetViewportExtents(float left, float top, float right, float bottom)
{
    m_ExtentLeft = left;
    m_ExtentTop = top;
    m_ExtentRight = right;
    m_ExtentBottom = bottom;
}

void Glow::SetModulateFactor(float factor)
{
    m_ModulateFactor = factor;
    if (m_pBlur)
        m_pBlur->SetModulateFactor(factor);
}

//--- Tuned values -----------------------------------------------------------------------

void Glow::LinkParameters(TuningControl& tuning, const std::string& prefix)
{
    // Kept so the destructor can unregister the bindings.
    m_pTuning = &tuning;
    const std::weak_ptr<Glow*> alive = m_pAlive;
    const struct
    {
        const char* suffix;
        float value;
    } defaults[] = {
        {".TotalBlur", 10.0f},
        {".NumAdds", 3.0f},
        {".ViewportExtents.Left", 0.1f},
        {".ViewportExtents.Top", 0.1f},
        {".ViewportExtents.Right", 0.1f},
        {".ViewportExtents.Bottom", 0.1f},
        {".UseTextureSpaceOptimization", 1.0f},
        {".DrawSource", 0.0f},
        {".ModulateFactor", 1.0f},
    };
    // Seeds each named value with its default; the returned values are not used here.
    for (const auto& entry : defaults)
        tuning.GetValueOrDefault(prefix + entry.suffix, entry.value);

    // Every binding checks that the glow still lives: the tree outlives it.
    auto bind = [&](const char* suffix, std::function<void(Glow&, float)> apply) {
        // Each callback holds the weak pointer and the apply function; a callback that fires after
        // the glow is destroyed does nothing.
        m_Bindings.push_back(tuning.RegisterCallback(prefix + suffix, [alive, apply](float value) {
            if (auto self = alive.lock())
                apply(**self, value);
        }));
    };
    bind(".TotalBlur", [](Glow& g, float v) { g.SetTotalBlur(v); });
    bind(".NumAdds", [](Glow& g, float v) { g.SetNumAdds(v); });
    // The four extents arrive through one callback, so they are set together.
    m_Bindings.push_back(tuning.RegisterCallback4(prefix + ".ViewportExtents.Left", prefix + ".ViewportExtents.Top",
                             prefix + ".ViewportExtents.Right", prefix + ".ViewportExtents.Bottom",
                             [alive](float l, float t, float r, float b) {
                                 if (auto self = alive.lock())
                                     (*self)->SetViewportExtents(l, t, r, b);
                             }));
    bind(".UseTextureSpaceOptimization", [](Glow& g, float v) { g.SetUseTextureSpaceOptimization(v != 0.0f); });
    bind(".DrawSource", [](Glow& g, float v) { g.SetDrawSource(v > 0.5f); });
    bind(".ModulateFactor", [](Glow& g, float v) { g.SetModulateFactor(v); });
    bind(".UseAdvancedSettings", [](Glow& g, float v) { g.SetUseAdvancedSettings(v != 0.0f); });
    // The advanced values arrive as floats; passes and samples are truncated to int.
    m_Bindings.push_back(tuning.RegisterCallback3(prefix + ".Disp", prefix + ".IterNum", prefix + ".StepNum",
                             [alive](float spread, float passes, float samples) {
                                 if (auto self = alive.lock())
                                     (*self)->SetAdvancedParameters(spread, int(passes), int(samples));
                             }));
}

//--- Frame --------------------------------------------------------------------------------

Glow::Window Glow::ComputeWindow(float width, float height) const
{
    Window window;
    // With the optimisation off, Window's default is returned without the extents.
    if (!m_bUseTextureSpaceOptimization)
        return window;
    float left = kMinStart, top = kMinStart, right = kMaxStart, bottom = kMaxStart;
    bool any = false;
    Camera* camera = Camera::GetCurrentCamera();
    for (GeomObject* object : m_Objects) {
        if (!object)
            continue;
        float l, t, r, b;
        object->GetScreenRect(camera, &l, &t, &r, &b);
        // An object wholly off screen answers the empty sentinels.
        if (l > r || t > b)
            continue;
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
        any = true;
    }
    // Screen rectangles in pixels become viewport fractions. For example, an object spanning x 100
    // to 300 in an 800-wide viewport gives 0.125 to 0.375; with extents of 0.1 on each side, the
    // window spans 0.025 to 0.475. If no object is on screen, the default window is widened
    // instead.
    if (any && width > 0.0f && height > 0.0f)
        window = {left / width, top / height, right / width, bottom / height};
    window.left -= m_ExtentLeft;
    window.top -= m_ExtentTop;
    window.right += m_ExtentRight;
    window.bottom += m_ExtentBottom;
    // Keeps the width and height at least 1/4096 so that the 1/(right − left) scale in Render
    // stays finite.
    window.right = std::max(window.right, window.left + kMinWindow);
    window.bottom = std::max(window.bottom, window.top + kMinWindow);
    return window;
}

void Glow::Render()
{
    D3DPERF_BeginEvent(0, "Glow_render");
    CResourceManager* cache = CResourceManager::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    D3DVIEWPORT9 viewport{};
    if (device)
        device->GetViewport(&viewport);
    // Without a device the viewport stays zeroed, so W and H are 0 and ComputeWindow keeps the
    // default window.
    const float W = float(viewport.Width), H = float(viewport.Height);
    const Window w = ComputeWindow(W, H);

    if (device && m_Target.IsInitialised() && SUCCEEDED(m_Target.Begin(false))) {
        // The window fills the whole target.
        const D3DXMATRIX projection = *cache->GetTransform(D3DTS_PROJECTION);
        D3DXMATRIX scaling, translation;
        // Maps the window's clip-space span onto −1..1. In x, the left edge sits at 2l − 1; adding
        // 1 − l − r gives l − r, and scaling by 1/(r − l) gives −1, while the right edge reaches
        // 1. For l = 0.25 and r = 0.75, the shift is 0 and the scale 2. The y terms mirror this
        // because clip y grows upward.
        D3DXMatrixScaling(&scaling, 1.0f / (w.right - w.left), 1.0f / (w.bottom - w.top), 1.0f);
        D3DXMatrixTranslation(&translation, 1.0f - w.left - w.right, w.bottom + w.top - 1.0f, 0.0f);
        // Row-vector order: translate first, then scale.
        m_TextureSpaceMatrix = translation * scaling;
        const D3DXMATRIX windowed = projection * m_TextureSpaceMatrix;
        const D3DXMATRIX view = *cache->GetTransform(D3DTS_VIEW);
        cache->SetTransform(D3DTS_PROJECTION, &windowed);

        cache->PushStates();
        // Starts from black with alpha 0 and cleared depth, before the occluders write depth.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        RenderOccluders(cache);
        // Glow objects blend by their alpha, are alpha tested and write only RGB. The occluders'
        // depth hides them, and the target's alpha is left alone.
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        cache->SetRenderState(D3DRS_COLORWRITEENABLE,
                              D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
        DrawGlowObjects(device);
        for (const Callback& callback : m_ObjectCallbacks)
            callback();
        m_Target.End();
        // The scene projection is restored before the blur and the additive pass.
        cache->SetTransform(D3DTS_PROJECTION, &projection);

        if (m_pBlur) {
            D3DPERF_ScopedEvent event("Blur");
            // The blur draws only near the glowing objects; the target is
            // cleared to black around them. Their meshes are drawn where
            // they lie (no camera-facing cards), so the boxes of their
            // pieces bound them: one object may hold lamps all over town.
            std::vector<RECT> rects;
            // Content rects are used only when no object callbacks draw, since callback output has
            // no boxes. If any box cannot be projected, the blur works on the whole target.
            if (m_ObjectCallbacks.empty() && TargetRects(view, windowed, rects))
                m_pBlur->SetContentRects(std::move(rects), 0);
            else
                m_pBlur->ClearContentRects();
            if (m_bUseAdvancedSettings)
                m_pBlur->SetBlurParameters(m_Passes, m_Samples, m_Spread);
            else
                m_pBlur->SetTotalBlur(m_TotalBlur);
            m_pBlur->SetSourceTexture(m_Target.GetTexture());
            m_pBlurredTexture = m_pBlur->Render();
        }

        D3DPERF_ScopedEvent event("Add");
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        // Window fractions become screen pixels inside the viewport, including its offset; for
        // example, W 800, X 0 and left 0.025 give 20.
        const RECT rect = {LONG(W * w.left + float(viewport.X)), LONG(H * w.top + float(viewport.Y)),
                           LONG(W * w.right + float(viewport.X)), LONG(H * w.bottom + float(viewport.Y))};
        if (m_bDrawSource)
            DXUtil::DrawScreenQuad(device, rect, m_Target.GetTexture(), 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                                   0xFFFFFFFF);
        // A blur that failed has no texture: adding an untextured quad
        // would brighten the whole window, so nothing is added.
        if (m_pBlurredTexture)
            for (int i = 0; i < m_NumAdds; ++i)
                DXUtil::DrawScreenQuad(device, rect, m_pBlurredTexture, 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                                       0xFFFFFFFF);
        cache->PopStates();
    }
    // The viewport read at the start is set again, since drawing into the target may have changed
    // it.
    if (device)
        device->SetViewport(&viewport);
    D3DPERF_EndEvent();
}

bool Glow::TargetRects(const D3DXMATRIX& view, const D3DXMATRIX& projection, std::vector<RECT>& rects)
{
    // Uses the windowed projection passed in, so the rectangles are in the target's pixels,
    // matching the image the blur reads.
    const D3DXMATRIX viewProjection = view * projection;
    const float width = float(m_Target.GetWidth()), height = float(m_Target.GetHeight());
    for (GeomObject* object : m_Objects) {
        if (!object)
            continue;
        // The pieces' boxes lie in the object's space; placed by its matrix
        // as drawn (a turned card's too).
        const D3DXMATRIX m = object->GetWorldMatrix() * viewProjection;
        // If AddProjectedBoxRect refuses any box, the whole list is given up and false returned;
        // the caller then blurs the full target.
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            if (const Mesh* mesh = object->GetMesh(i))
                for (const MeshPieceBox& box : PiecesOf(*mesh))
                    if (!AddProjectedBoxRect(box.lo, box.hi, m, width, height, rects, false))
                        return false;
    }
    return true;
}

const std::vector<MeshPieceBox>& Glow::PiecesOf(const Mesh& mesh)
{
    // Lamps of one object stand metres apart; a 64th of its longest side
    // keeps each lamp, or each run of lit windows, in boxes of its own.
    constexpr int kCellsPerAxis = 64;
    // Cached per mesh address and rebuilt when the mesh's vertex data pointer or size changes;
    // otherwise the boxes from an earlier frame are reused.
    Pieces& pieces = m_Pieces[&mesh];
    const std::vector<BYTE>& vertices = mesh.GetVertexData();
    if (pieces.vertices != vertices.data() || pieces.size != vertices.size()) {
        pieces.boxes = BuildMeshPieces(mesh, kCellsPerAxis);
        pieces.vertices = vertices.data();
        pieces.size = vertices.size();
    }
    return pieces.boxes;
}

void Glow::DrawGlowObjects(IDirect3DDevice9* device)
{
    for (GeomObject* object : m_Objects) {
        if (!object)
            continue;
        // Hidden objects still glow: visibility is forced on while each mesh part is drawn and
        // then set back. Its children receive the object's previous flag.
        const bool visible = object->IsVisible();
        object->m_bVisible = true;
        SetSubtreeVisible(object, true);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            object->RenderPart(device, i);
        object->m_bVisible = visible;
        SetSubtreeVisible(object, visible);
    }
}

void Glow::RenderOccluders(CResourceManager* cache)
{
    IDirect3DDevice9* device = cache->GetDevice();
    // Depth only: the blend keeps the target's colour and colour writes are off.
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    // Culling is off so that back faces occlude too.
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (GeomObject* occluder : m_Occluders) {
        if (!occluder)
            continue;
        const bool visible = occluder->IsVisible();
        occluder->m_bVisible = true;
        SetSubtreeVisible(occluder, true);
        DrawOccluderMeshes(device, occluder);
        occluder->m_bVisible = visible;
        SetSubtreeVisible(occluder, visible);
    }
    // Occluder callbacks run under the same depth-only states.
    for (const Callback& callback : m_OccluderCallbacks)
        callback();
}

void Glow::DrawOccluderMeshes(IDirect3DDevice9* device, GeomObject* occluder)
{
    for (unsigned i = 0; i < occluder->GetNumMeshes(); ++i) {
        Mesh* mesh = occluder->GetMesh(i);
        if (!mesh)
            continue;
        // The mesh's own material is put back after each part is drawn, whichever material was
        // substituted.
        IMeshMaterial* own = mesh->GetMaterial();
        // Skinned meshes keep their material: its technique does the skinning.
        if (!mesh->IsHardwareSkinningEnabled()) {
            auto* material = dynamic_cast<Material*>(own);
            Map* alphaSource = nullptr;
            bool cutOut = false;
            // A diffuse-alpha map takes precedence over a plain alpha map; either one makes the
            // mesh a cut-out.
            if (material && material->IsMapEnabled(kMapKindDiffuseAlpha)) {
                alphaSource = material->GetDiffuseAlphaMap();
                cutOut = true;
            } else if (material && material->IsMapEnabled(kMapKindAlpha)) {
                alphaSource = material->GetAlphaMap();
                cutOut = true;
            }
            // Solid meshes use m_pOccluderMaterial, which SetOccluderMaterial may have replaced.
            Material* use = m_pOccluderMaterial;
            if (cutOut) {
                // The cut-out material's diffuse-alpha map is refilled for each mesh with the
                // source's first texture and its texture coordinate set. The alpha reference is
                // copied too, so the alpha test cuts the same pixels as the mesh's own material.
                if (Map* target = m_pAlphaOccluderMaterial->GetDiffuseAlphaMap()) {
                    target->ClearTextures();
                    if (IDirect3DBaseTexture9* texture = alphaSource ? alphaSource->GetFirstTexture() : nullptr)
                        target->AddTexture(texture);
                    if (alphaSource)
                        target->SetTexCoordIndex(std::uint16_t(alphaSource->GetTexCoordIndex()));
                }
                m_pAlphaOccluderMaterial->SetAlphaRef(material->GetAlphaRef());
                m_pAlphaOccluderMaterial->SetDirty();
                use = m_pAlphaOccluderMaterial;
            }
            mesh->SetMaterial(use);
        }
        occluder->RenderPart(device, i);
        mesh->SetMaterial(own);
    }
}
