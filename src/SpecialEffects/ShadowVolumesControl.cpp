// Shadow boxes, their targets and the per-frame fade (see the header).
//
// Fade of one target (a ambient factor, m diffuse factor, T fade time, t the
// level limited to 0..limit):
//   rates      T = 0: 100000 per second (near-instant); else ambient
//              max((1 - t) / T, t / T) and diffuse 1 / T
//   inside     a moves to t (landing on it within one step), m falls
//   outside    a and m rise to 1
// At rest (inside at a = t, m = 0; outside at 1, 1) nothing is written.
#include "SpecialEffects/ShadowVolumesControl.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/Object.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/Scene.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

#include <algorithm>

namespace {

// Numbers the material copies over the whole run, so a second set-up never
// reuses a name.
int s_MaterialCounter = 1;

// With a 1/60 s frame a step is about 1667, far beyond any 0..1 gap, so one update lands on the
// target.
constexpr float kInstantRate = 100000.0f;

// Only r, g and b are scaled. Alpha keeps what out already held, which is the base's alpha copied
// in the constructor.
void ScaleColour(D3DCOLORVALUE& out, const D3DCOLORVALUE& base, float factor)
{
    out.r = base.r * factor;
    out.g = base.g * factor;
    out.b = base.b * factor;
}

} // namespace

//--- ShadowVolume -----------------------------------------------------------------------

ShadowVolume::ShadowVolume(GeomObject* object) : m_pObject(object)
{
    // Zero or several meshes only warn. The box comes from mesh 0 alone.
    const unsigned meshes = object ? object->GetNumMeshes() : 0;
    if (meshes != 1)
        LogPrintf(&g_Log, "Warning: Shadow volume \"%s\" must contain one mesh, but it has %d.\n",
                  object ? object->GetName().c_str() : "", int(meshes));
    ComputePlanes();
}

void ShadowVolume::ComputePlanes()
{
    // Clearing first makes a recompute replace the box. Without a mesh both lists stay empty:
    // Contains then reports nothing inside, and DrawDebug draws nothing.
    m_Corners.clear();
    m_Planes.clear();
    Mesh* mesh = m_pObject && m_pObject->GetNumMeshes() > 0 ? m_pObject->GetMesh(0) : nullptr;
    if (!mesh)
        return;
    const D3DXVECTOR3& a = mesh->GetBoxMin();
    const D3DXVECTOR3& b = mesh->GetBoxMax();
    // Corner 0 is the minimum and corner 1 the maximum. The face and edge tables below index this
    // order.
    const D3DXVECTOR3 corners[8] = {
        {a.x, a.y, a.z}, {b.x, b.y, b.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z},
        {b.x, a.y, b.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
    };
    // The corners go into world space, so a moved, rotated or scaled box is tested where it
    // stands.
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    for (const D3DXVECTOR3& corner : corners) {
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &corner, &world);
        m_Corners.push_back(out);
    }
    // Faces y = y1, y = y0, x = x0, x = x1, z = z0, z = z1, normals inward.
    static constexpr int kFaces[6][3] = {{7, 6, 3}, {0, 2, 5}, {0, 7, 2}, {5, 4, 6}, {0, 5, 7}, {4, 2, 1}};
    for (const auto& face : kFaces) {
        D3DXPLANE plane;
        D3DXPlaneFromPoints(&plane, &m_Corners[std::size_t(face[0])], &m_Corners[std::size_t(face[1])],
                            &m_Corners[std::size_t(face[2])]);
        m_Planes.push_back(plane);
    }
}

bool ShadowVolume::Contains(const D3DXVECTOR3& point, bool recompute)
{
    if (recompute)
        ComputePlanes();
    // A box without a mesh has no extent: it holds nothing (rather than
    // everything, which no plane would otherwise exclude).
    if (m_Planes.empty())
        return false;
    // A negative distance to any face means outside, and a point exactly on a face counts as
    // inside. For example, in a box from 0 to 1, a point at y = 1.2 is 0.2 behind the top face.
    for (const D3DXPLANE& plane : m_Planes)
        if (D3DXPlaneDotCoord(&plane, &point) < 0.0f)
            return false;
    return true;
}

void ShadowVolume::DrawDebug() const
{
    // Only after a mesh gave eight corners.
    if (m_Corners.size() != 8)
        return;
    static constexpr int kEdges[12][2] = {{7, 3}, {3, 1}, {1, 6}, {6, 7}, {0, 2}, {2, 4},
                                          {4, 5}, {5, 0}, {7, 0}, {3, 2}, {1, 4}, {6, 5}};
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    for (const auto& edge : kEdges)
        debug->AddLine(m_Corners[std::size_t(edge[0])], m_Corners[std::size_t(edge[1])], white);
}

//--- ShadowVolumeTarget -------------------------------------------------------------------

ShadowVolumeTarget::ShadowVolumeTarget(GeomObject* object, Object* positionObject)
    : m_pObject(object), m_pPositionObject(positionObject)
{
    // A white base stands in when mesh 0 has no Material.
    const D3DCOLORVALUE white{1.0f, 1.0f, 1.0f, 1.0f};
    m_BaseMaterial.Diffuse = m_BaseMaterial.Ambient = m_BaseMaterial.Specular = m_BaseMaterial.Emissive = white;
    Mesh* mesh = object && object->GetNumMeshes() > 0 ? object->GetMesh(0) : nullptr;
    if (auto* material = mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr)
        m_BaseMaterial = material->GetD3DMaterial();
    m_CurrentMaterial = m_BaseMaterial;
}

std::string ShadowVolumeTarget::GetName() const
{
    return m_pObject ? m_pObject->GetName() : std::string();
}

void ShadowVolumeTarget::Fade(float dt, float level, bool inside)
{
    // A negative level or a negative limit gives 0.
    const float t = std::max(0.0f, std::min(m_Limit, level));
    float ambientRate = kInstantRate, diffuseRate = kInstantRate;
    if (m_FadeTime != 0.0f) {
        // For T = 2 and t = 0.3, the ambient rate is max(0.35, 0.15) = 0.35 per second and the
        // diffuse rate 0.5. At dt = 0.1, a goes from 1 to 0.965 and m from 1 to 0.95.
        ambientRate = std::max((1.0f - t) / m_FadeTime, t / m_FadeTime);
        diffuseRate = 1.0f / m_FadeTime;
    }
    float a = m_AmbientFactor, m = m_DiffuseFactor;
    if (inside) {
        // At rest nothing is written, so the materials are left alone.
        if (a == t && m == 0.0f)
            return;
        const float step = ambientRate * dt;
        // With a = 0.32, t = 0.3 and a step of 0.035, a snaps to 0.3 instead of overshooting.
        if (std::fabs(t - a) <= step)
            a = t;
        else
            a += a < t ? step : -step;
        m -= diffuseRate * dt;
    } else {
        if (a == 1.0f && m == 1.0f)
            return;
        a = ambientRate * dt > 1.0f - a ? 1.0f : a + ambientRate * dt;
        m = diffuseRate * dt > 1.0f - m ? 1.0f : m + diffuseRate * dt;
    }
    // The clamp keeps m at 0 once the diffuse factor has fallen past zero.
    m_AmbientFactor = a = std::clamp(a, 0.0f, 1.0f);
    m_DiffuseFactor = m = std::clamp(m, 0.0f, 1.0f);

    // Each colour is scaled from the base, never from the current value, so repeated steps build
    // up no drift.
    ScaleColour(m_CurrentMaterial.Diffuse, m_BaseMaterial.Diffuse, m);
    ScaleColour(m_CurrentMaterial.Ambient, m_BaseMaterial.Ambient, a);
    ScaleColour(m_CurrentMaterial.Specular, m_BaseMaterial.Specular, m);
    ScaleColour(m_CurrentMaterial.Emissive, m_BaseMaterial.Emissive, a);
    if (!m_pObject)
        return;
    // Every mesh gets mesh 0's faded colours. The materials are the per-mesh copies made in
    // AddShadowedObject, so objects sharing the source material are untouched.
    for (unsigned i = 0; i < m_pObject->GetNumMeshes(); ++i) {
        Mesh* mesh = m_pObject->GetMesh(i);
        if (auto* material = mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr)
            material->GetD3DMaterial() = m_CurrentMaterial;
    }
}

//--- ShadowVolumesControl -------------------------------------------------------------------

ShadowVolumesControl::ShadowVolumesControl(Scene* scene)
    : m_pScene(scene), m_Timer(1.0f, 0.0, nullptr), m_pAlive(std::make_shared<ShadowVolumesControl*>(this))
{
}

// The callbacks are removed first, so tuning no longer reaches this object. The volumes and
// targets belong to the control.
ShadowVolumesControl::~ShadowVolumesControl()
{
    if (m_pTuning)
        for (const auto& binding : m_Bindings)
            m_pTuning->RemoveCallback(binding);
    for (auto& group : m_VolumeGroups)
        for (ShadowVolume* volume : group)
            delete volume;
    for (ShadowVolumeTarget* target : m_Targets)
        delete target;
}

bool ShadowVolumesControl::AddVolume(const std::string& name)
{
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error: trying to add NULL as shadow volume. Volume name: \"%s\"\n", name.c_str());
        return false;
    }
    // The box is a marker only: it and its geometry children are never drawn.
    object->m_bVisible = false;
    for (Object* child : object->GetChildren())
        if (auto* geometry = dynamic_cast<GeomObject*>(child))
            geometry->SetVisible(false, true);
    auto* volume = new ShadowVolume(object);
    // Only group 0 is filled here. resize(1) creates it on first use and keeps its contents
    // afterwards.
    m_VolumeGroups.resize(1);
    m_VolumeGroups[0].push_back(volume);
    return true;
}

int ShadowVolumesControl::AddVolumesMatching(const std::string& pattern)
{
    if (!m_pScene)
        return 0;
    // Names first: AddVolume changes no registry entry, but the walk should
    // not depend on that.
    std::vector<std::string> names;
    for (GeomObjectNameIterator it(m_pScene->QueryObjects(pattern)); !it.IsEnd(); it.Next())
        names.push_back(it.GetName());
    for (const std::string& name : names)
        AddVolume(name);
    // The count covers every box added so far, not only this pattern's matches.
    const int count = int(GetVolumeCount());
    LogPrintf(&g_Log, "Number of shadow boxes: %d\n", count);
    return count;
}

void ShadowVolumesControl::AddShadowedObject(const std::string& objectName, const std::string& positionName)
{
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(objectName) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error: trying to add NULL as shadowed object. Object name: \"%s\"\n", objectName.c_str());
        return;
    }
    // m_pScene is non-null here, because the object lookup succeeded.
    Object* position = m_pScene->FindObject(positionName, kObjectTypeAny);
    if (!position) {
        LogPrintf(&g_Log, "Error: trying to add NULL as position object. Object name: \"%s\"\n",
                  positionName.c_str());
        return;
    }
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
        Mesh* mesh = object->GetMesh(i);
        if (!mesh)
            continue;
        // The counter advances per mesh, giving "_ShadVol01", "_ShadVol02" and so on; past 99 the
        // number takes three digits.
        const std::string suffix = FormatString("_ShadVol%02i", s_MaterialCounter++);
        auto* source = dynamic_cast<Material*>(mesh->GetMaterial());
        auto* copy = source ? new Material(*source, source->GetNameRef() + suffix) : new Material();
        if (!source)
            copy->SetName(object->GetName() + suffix);
        D3DMATERIAL9& colours = copy->GetD3DMaterial();
        colours.Diffuse = colours.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        colours.Specular = colours.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
        colours.Power = 0.0f;
        mesh->SetMaterial(copy);
        // The scene owns the materials of its map. A name already in use
        // stays with its owner (meshes may draw with it); this copy then
        // stays with the control.
        auto& materials = const_cast<Scene::MaterialMap&>(m_pScene->GetMaterials());
        if (materials.count(copy->GetNameRef()) == 0)
            materials[copy->GetNameRef()] = copy;
        else
            m_UnregisteredMaterials.emplace_back(copy);
    }
    // The target is made after the copies, so its base is white diffuse and ambient with black
    // specular and emissive.
    m_Targets.push_back(new ShadowVolumeTarget(object, position));
}

void ShadowVolumesControl::Update(bool recompute)
{
    UpdateWithFrameTime(recompute, float(m_Timer.GetFrameTime()));
}

void ShadowVolumesControl::UpdateWithFrameTime(bool recompute, float dt)
{
    for (ShadowVolumeTarget* target : m_Targets) {
        Object* positionObject = target->GetPositionObject();
        // A target without a position is never inside and fades back towards 1.
        const D3DXVECTOR3* p = positionObject ? positionObject->GetPosition() : nullptr;
        bool inside = false;
        float level = 1.0f;
        // Groups are searched in order, and the first box containing the point sets the level from
        // its clamped minimum factor.
        for (std::size_t g = 0; g < m_VolumeGroups.size() && !inside && p; ++g) {
            for (ShadowVolume* volume : m_VolumeGroups[g]) {
                if (!volume->Contains(*p, recompute))
                    continue;
                level = std::clamp(volume->GetMinFactor(), 0.0f, 1.0f);
                inside = true;
                // A group without a fade time of its own keeps the target's.
                if (g < m_FadeTimes.size())
                    target->SetFadeTime(m_FadeTimes[g]);
                break;
            }
        }
        // Fade runs every update, outside as well as inside.
        target->Fade(dt, level, inside);
    }
}

void ShadowVolumesControl::SetFadeTime(int group, float seconds)
{
    if (group < 0)
        return;
    // Missing groups are filled with 0. For example, setting group 2 on an empty list gives {0, 0,
    // s}, and 0 means an instant fade when groups 0 or 1 catch a target.
    m_FadeTimes.resize(std::size_t(group) + 1, 0.0f);
    m_FadeTimes[std::size_t(group)] = seconds;
}

void ShadowVolumesControl::SetMinFactor(int group, float factor)
{
    // Only groups that already hold boxes are changed.
    if (group < 0 || std::size_t(group) >= m_VolumeGroups.size())
        return;
    for (ShadowVolume* volume : m_VolumeGroups[std::size_t(group)])
        volume->SetMinFactor(factor);
}

void ShadowVolumesControl::SetTargetLimit(const std::string& name, float limit)
{
    if (ShadowVolumeTarget* target = FindTarget(name))
        target->SetLimit(limit);
}

ShadowVolume* ShadowVolumesControl::FindVolume(const std::string& name) const
{
    // The first box with that name is returned.
    for (const auto& group : m_VolumeGroups)
        for (ShadowVolume* volume : group)
            if (volume->GetObject() && volume->GetObject()->GetName() == name)
                return volume;
    return nullptr;
}

ShadowVolumeTarget* ShadowVolumesControl::FindTarget(const std::string& name) const
{
    for (ShadowVolumeTarget* target : m_Targets)
        if (target->GetName() == name)
            return target;
    return nullptr;
}

void ShadowVolumesControl::DrawDebug() const
{
    for (const auto& group : m_VolumeGroups)
        for (const ShadowVolume* volume : group)
            volume->DrawDebug();
}

std::size_t ShadowVolumesControl::GetVolumeCount() const
{
    std::size_t count = 0;
    for (const auto& group : m_VolumeGroups)
        count += group.size();
    return count;
}

void ShadowVolumesControl::LinkParameters(TuningControl& tuning)
{
    m_pTuning = &tuning;
    const std::weak_ptr<ShadowVolumesControl*> alive = m_pAlive;
    // Only groups existing at this call are bound. Names count from 1, so group 0 is
    // "ShadowVolumes.MinFactor_01".
    for (std::size_t g = 0; g < m_VolumeGroups.size(); ++g) {
        const int group = int(g);
        m_Bindings.push_back(tuning.RegisterCallback(FormatString("ShadowVolumes.MinFactor_%02i", group + 1),
                                                     [alive, group](float value) {
                                                         // After destruction the lock fails and the callback
                                                         // does nothing.
                                                         if (auto self = alive.lock())
                                                             (*self)->SetMinFactor(group, value);
                                                     }));
        m_Bindings.push_back(tuning.RegisterCallback(FormatString("ShadowVolumes.FadeTime_%02i", group + 1),
                                                     [alive, group](float value) {
                                                         if (auto self = alive.lock())
                                                             (*self)->SetFadeTime(group, value);
                                                     }));
    }
}
