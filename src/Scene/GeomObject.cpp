// GeomObject: construction, copying, cloning, the overrides and setters.
// Drawing is in GeomObjectRender.cpp, the morph animation in
// GeomObjectAnimation.cpp, bounds, picking and the screen rectangle in
// GeomObjectBounds.cpp.
#include "Scene/GeomObject.h"

#include "Graphics/Mesh.h"
#include "Graphics/SoftwareMesh.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/OctreeManager.h"
#include "Scene/Scene.h"
#include "Scene/ScenePackMesh.h"
#include "Scene/ScenePackageChecks.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <deque>

namespace {

// Takes one reference on each element, so every pointer in the list must be non-null.
template <class T>
void AddRefAll(const std::vector<T*>& list)
{
    for (T* item : list)
        item->AddRef();
}

// Drops one reference per element and then empties the list, so the list never keeps pointers it
// no longer owns.
template <class T>
void ReleaseAll(std::vector<T*>& list)
{
    for (T* item : list)
        item->Release();
    list.clear();
}

} // namespace

//--- Construction, copying, destruction ---------------------------------------------------

GeomObject::GeomObject(const ScenePack::GeomObject& message, IMeshScene* scene, const GeomObjectCheck* check)
    : Object(message.object())
{
    // When the caller passes no checks, the message is checked here by a package check object
    // built from an empty string. The result lives only while this constructor runs.
    GeomObjectCheck ownCheck;
    if (!check) {
        ownCheck = CScenePackageChecks(std::string()).CheckGeomObject(message);
        check = &ownCheck;
    }
    // Each mesh gets one reference, held by m_Meshes and dropped in ReleaseMeshes.
    m_Meshes = CreateGeomObjectMeshes(message, *check, scene, this);
    AddRefAll(m_Meshes);

    // A morph needs every mesh of every frame; the checks drop it otherwise.
    const int frameCount = message.meshframe_size();
    if (frameCount >= 2 && check->m_bMorphValid) {
        m_MeshFrames.reserve(std::size_t(frameCount));
        for (const ScenePack::MeshFrame& frame : message.meshframe()) {
            MeshFrame morph;
            // Frame times arrive in milliseconds and are kept in seconds, so 1500 becomes 1.5. The
            // same time is appended to m_MeshAnimation's list, which keeps that list and
            // m_MeshFrames the same length and in the same order.
            morph.m_Time = float(frame.time()) / 1000.0f;
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                SoftwareMesh* software = CreateSoftwareMeshFromScenePack(mesh, GetName());
                // Each frame mesh holds one reference, taken here and dropped by
                // ReleaseMeshFrames.
                software->AddRef();
                morph.m_Meshes.push_back(software);
            }
            m_MeshAnimation.m_FrameTimes.push_back(morph.m_Time);
            m_MeshFrames.push_back(std::move(morph));
        }
    }
    m_LocalBoundsMin = GetLocalBoundsMin();
    m_LocalBoundsMax = GetLocalBoundsMax();
}

GeomObject::GeomObject(const std::string& name) : Object(name)
{
}

// Starts as a full copy of the source that shares its meshes and morph frames, then swaps in
// private mesh copies. With ownVertexBuffers the copies come from Mesh::Clone; otherwise they come
// from Mesh's copy constructor. The morph frames stay shared with the source.
GeomObject::GeomObject(const GeomObject& source, const std::string& newName, bool ownVertexBuffers)
    : Object(source, newName)
{
    CopyGeomMembers(source);
    // The copied parts point at the source and its meshes. Once cleared, GetPart rebuilds them on
    // demand for the new meshes.
    m_Parts.clear();
    // The clone draws its own copies: sharing the source's meshes would tie
    // their owner (and so their world matrix) to the source.
    std::vector<Mesh*> shared;
    shared.swap(m_Meshes);
    for (std::size_t i = 0; i < shared.size(); ++i) {
        Mesh* copy = ownVertexBuffers ? shared[i]->Clone() : new Mesh(*shared[i]);
        copy->AddRef();
        // Each copy is owned by the clone, and its index matches its place in m_Meshes, the same
        // numbering GetPart uses.
        copy->SetOwner(this, UINT(i));
        m_Meshes.push_back(copy);
    }
    // Drops the references CopyGeomMembers took on the source's meshes; the source keeps its own.
    ReleaseAll(shared);
}

// The base members are copied first, then the geometry members; afterwards the two objects share
// their meshes, frames and parts.
GeomObject& GeomObject::operator=(const GeomObject& other)
{
    if (this == &other)
        return *this;
    Object::operator=(other);
    CopyGeomMembers(other);
    return *this;
}

// Copies every geometry member, with meshes and mesh frames shared through their reference counts.
// The octree pointer and the parts are shared too, which is why the destructor detaches only the
// parts this object owns.
void GeomObject::CopyGeomMembers(const GeomObject& other)
{
    // Take the new references before dropping the old ones, so shared meshes
    // never reach a count of 0 in between.
    AddRefAll(other.m_Meshes);
    for (const MeshFrame& frame : other.m_MeshFrames)
        AddRefAll(frame.m_Meshes);
    ReleaseMeshFrames();
    ReleaseMeshes();

    m_bPickable = other.m_bPickable;
    m_Meshes = other.m_Meshes;
    m_ExcludedLights = other.m_ExcludedLights;
    m_bHasExcludedLights = other.m_bHasExcludedLights;
    m_MeshAnimation = other.m_MeshAnimation;
    m_MeshFrames = other.m_MeshFrames;
    m_bVisible = other.m_bVisible;
    m_AmbientColour = other.m_AmbientColour;
    m_bAmbientOverride = other.m_bAmbientOverride;
    m_ZWrite = other.m_ZWrite;
    m_DepthBias = other.m_DepthBias;
    m_bDepthBiasOverride = other.m_bDepthBiasOverride;
    m_CullMode = other.m_CullMode;
    m_SrcBlend = other.m_SrcBlend;
    m_bSrcBlendOverride = other.m_bSrcBlendOverride;
    m_DestBlend = other.m_DestBlend;
    m_bDestBlendOverride = other.m_bDestBlendOverride;
    m_FogColour = other.m_FogColour;
    m_bFogColourOverride = other.m_bFogColourOverride;
    m_AlphaTest = other.m_AlphaTest;
    m_bAlphaTestOverride = other.m_bAlphaTestOverride;
    m_bAlphaBlendOverride = other.m_bAlphaBlendOverride;
    m_bAlphaBlend = other.m_bAlphaBlend;
    m_bFogEnableOverride = other.m_bFogEnableOverride;
    m_bFogEnable = other.m_bFogEnable;
    m_PrevMeshAnimationTime = other.m_PrevMeshAnimationTime;
    m_MeshEvents = other.m_MeshEvents;
    m_DebugFlags = other.m_DebugFlags;
    m_bOcclusionTested = other.m_bOcclusionTested;
    m_pOctree = other.m_pOctree;
    m_bCulled = other.m_bCulled;
    m_LocalBoundsMin = other.m_LocalBoundsMin;
    m_LocalBoundsMax = other.m_LocalBoundsMax;
    m_Parts = other.m_Parts;
    m_bLightRangeCulling = other.m_bLightRangeCulling;
    m_bFogDensityOverride = other.m_bFogDensityOverride;
    m_FogDensity = other.m_FogDensity;
    m_ExtraRenderStates = other.m_ExtraRenderStates;
}

// Parts and meshes whose owner is this object are detached. A mesh still referenced elsewhere
// loses its owner but keeps its index; a mesh held only here is released with its owner unchanged.
GeomObject::~GeomObject()
{
    // Copies made by operator= may still hold the parts and meshes: they must
    // not reach back into this object once it is gone.
    for (const std::shared_ptr<GeomObjectPart>& part : m_Parts)
        if (part->GetOwner() == this)
            part->DetachOwner();
    m_Parts.clear();
    m_MeshEvents.clear();
    ReleaseMeshFrames();
    for (Mesh* mesh : m_Meshes)
        if (mesh->GetOwner() == this && mesh->GetRefCount() > 1)
            mesh->SetOwner(nullptr, mesh->GetMeshIndex());
    ReleaseMeshes();
}

void GeomObject::ReleaseMeshes()
{
    ReleaseAll(m_Meshes);
}

void GeomObject::ReleaseMeshFrames()
{
    for (MeshFrame& frame : m_MeshFrames)
        ReleaseAll(frame.m_Meshes);
    m_MeshFrames.clear();
}

// Clones this object and, when recursive, its subtree of geometry objects, and returns the top
// clone. Each clone's name is the source name with suffix appended. With attach, the top clone
// joins newParent, or this object's parent when newParent is null, and every clone goes to the
// scene. Without attach, no clone is given a parent or added to the scene.
GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* newParent, void* /*unused*/,
                              bool ownVertexBuffers, bool attach, bool recursive)
{
    auto cloneOne = [&](const GeomObject& source, Object* parentOfClone) {
        GeomObject* clone = new GeomObject(source, source.GetName() + suffix, ownVertexBuffers);
        for (Mesh* mesh : clone->m_Meshes)
            if (Material* material = CloneMaterial(scene, mesh->GetMaterial(), suffix))
                mesh->SetMaterial(material);
        if (attach) {
            Object* parent = parentOfClone ? parentOfClone : source.GetParent();
            if (parent)
                parent->AddChild(clone);
        }
        return clone;
    };

    // A subtree is cloned level by level from a list of its own, not by
    // recursion: its depth then costs heap, not stack. The order is that of
    // a depth-first walk: a clone is made and attached before its
    // children's, and goes to the scene after them.
    struct Level
    {
        const GeomObject* source;
        GeomObject* clone;
        std::vector<Object*> children;  // as they were before cloning
        std::size_t next = 0;
    };
    GeomObject* top = cloneOne(*this, newParent);
    std::vector<Level> levels;
    levels.push_back(Level{this, top, recursive ? GetChildren() : std::vector<Object*>{}});
    while (!levels.empty()) {
        // This reference into levels is never used after the push_back below, which may reallocate
        // the vector.
        Level& level = levels.back();
        // Example: for A with children B and C, and D under B, the clones are made in the order A,
        // B, D, C and reach the scene in the order D, B, C, A.
        if (level.next == level.children.size()) {
            if (scene && attach)
                scene->AddObject(level.clone);
            levels.pop_back();
            continue;
        }
        Object* child = level.children[level.next++];
        // A child of another type is skipped together with its whole subtree.
        if (child->GetType() != kTypeGeomObject) {
            LogPrintf(&g_Log, "SCENE: clone of \"%s\": child \"%s\" is not a geometry object and is not cloned.\n",
                      LogSafeText(level.source->GetName()).c_str(), LogSafeText(child->GetName()).c_str());
            continue;
        }
        const auto& source = *static_cast<const GeomObject*>(child);
        GeomObject* clone = cloneOne(source, level.clone);
        levels.push_back(Level{&source, clone, source.GetChildren()});
    }
    return top;
}

//--- Overrides --------------------------------------------------------------------------

bool GeomObject::IsTransparent() const
{
    // Transparency is judged by the first mesh's material alone; with no meshes, or no material,
    // the object counts as opaque.
    if (m_Meshes.empty() || !m_Meshes[0]->GetMaterial())
        return false;
    return m_Meshes[0]->GetMaterial()->HasAlpha();
}

void GeomObject::InvalidateTransform()
{
    // Leaves the octree's static set before the base class invalidates the transform; m_pOctree
    // itself is kept.
    if (m_pOctree)
        m_pOctree->RemoveStaticObject(this);
    Object::InvalidateTransform();
}

unsigned GeomObject::GetVertexCount() const
{
    // Sums over m_Meshes only; morph frame meshes are not counted.
    unsigned count = 0;
    for (const Mesh* mesh : m_Meshes)
        count += mesh->GetVertexCount();
    return count;
}

unsigned GeomObject::GetFaceCount() const
{
    unsigned count = 0;
    for (const Mesh* mesh : m_Meshes)
        count += mesh->GetFaceCount();
    return count;
}

void GeomObject::SetDebugDisplayBits(DWORD bits, bool on)
{
    if (on)
        SetDebugFlags(bits);
    else
        ClearDebugFlags(bits);
}

bool GeomObject::Describe(CObjectDescription& out) const
{
    // m_ParentName stays empty when there is no parent. Per mesh, only a Material fills the
    // material fields, and m_Metadata is set only when the user properties are not null. The
    // method always returns true.
    out.m_AnimationTime = GetMatrixAnimationTime();
    out.m_bHasParent = GetParent() != nullptr;
    out.m_ParentName = out.m_bHasParent ? GetParent()->GetName() : std::string();
    out.m_Meshes.clear();
    for (const Mesh* mesh : m_Meshes) {
        CMeshDescription item;
        item.m_FaceCount = mesh->GetFaceCount();
        item.m_VertexCount = mesh->GetVertexCount();
        item.m_Fvf = mesh->GetFVF();
        item.m_bSkinned = !mesh->GetSkinData().empty();
        const auto* material = dynamic_cast<const Material*>(mesh->GetMaterial());
        item.m_bHasMaterial = material != nullptr;
        if (material) {
            item.m_MaterialName = material->GetNameRef();
            item.m_EffectName = material->GetEffectName();
            for (int kind = 0; kind < 11; ++kind)
                item.m_Maps[kind] = material->IsMapEnabled(kind);
            const D3DMATERIAL9& colours = material->GetD3DMaterial();
            item.m_Diffuse = colours.Diffuse;
            item.m_Ambient = colours.Ambient;
            item.m_Specular = colours.Specular;
            if (!material->GetUserProperties().is_null())
                item.m_Metadata = material->GetUserProperties().dump();
            item.m_bRequiresTangents = material->RequiresTangents();
        }
        out.m_Meshes.push_back(std::move(item));
    }
    return true;
}

RenderQueueObjectPart* GeomObject::GetPart(unsigned index)
{
    // An index past the meshes gives null. Example: on an object with three meshes and no parts,
    // GetPart(2) makes parts 0, 1 and 2. Each part's transparency is taken from its mesh once,
    // when the part is made.
    if (index >= m_Meshes.size())
        return nullptr;
    // Parts are asked for in ascending order; make any that are missing up to
    // the index so part i always draws mesh i.
    while (m_Parts.size() <= index) {
        const unsigned meshIndex = unsigned(m_Parts.size());
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, meshIndex, m_Meshes[meshIndex]->IsTransparent()));
    }
    return m_Parts[index].get();
}

//--- Visibility and ambient ---------------------------------------------------------------

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    // The recursion passes only through geometry children, so below a child of another type
    // nothing changes, unlike EnableAmbient.
    for (Object* child : GetChildren())
        if (child->GetType() == kTypeGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

void GeomObject::EnableAmbient(bool enable, bool recursive)
{
    m_bAmbientOverride = enable;
    if (!recursive)
        return;
    // Walks breadth first over every descendant, passing through children of any type, but sets
    // the flag only on geometry objects.
    std::deque<Object*> pending(GetChildren().begin(), GetChildren().end());
    while (!pending.empty()) {
        Object* node = pending.front();
        pending.pop_front();
        if (node->GetType() == kTypeGeomObject)
            static_cast<GeomObject*>(node)->m_bAmbientOverride = enable;
        pending.insert(pending.end(), node->GetChildren().begin(), node->GetChildren().end());
    }
}

//--- Render-state overrides ---------------------------------------------------------------

void GeomObject::SetAmbientColour(D3DCOLOR colour)
{
    // This setter and the ones below store the value and turn its override on.
    m_AmbientColour = colour;
    m_bAmbientOverride = true;
}

void GeomObject::SetSrcBlend(DWORD blend)
{
    m_SrcBlend = blend;
    m_bSrcBlendOverride = true;
}

void GeomObject::SetDestBlend(DWORD blend)
{
    m_DestBlend = blend;
    m_bDestBlendOverride = true;
}

void GeomObject::SetFogColour(DWORD colour)
{
    m_FogColour = colour;
    m_bFogColourOverride = true;
}

void GeomObject::SetAlphaTestEnable(DWORD enable)
{
    m_AlphaTest = enable;
    m_bAlphaTestOverride = true;
}

void GeomObject::EnableAlphaBlend()
{
    m_bAlphaBlend = true;
    m_bAlphaBlendOverride = true;
}

void GeomObject::SetFogEnable(bool enable)
{
    m_bFogEnable = enable;
    m_bFogEnableOverride = true;
}

void GeomObject::SetDepthBias(float bias)
{
    m_DepthBias = bias;
    m_bDepthBiasOverride = true;
}

void GeomObject::SetFogDensity(float density)
{
    m_FogDensity = density;
    m_bFogDensityOverride = true;
}

void GeomObject::SetCullMode(DWORD cullMode)
{
    // Cull mode has no override flag; it is pushed straight to every current mesh.
    m_CullMode = cullMode;
    for (Mesh* mesh : m_Meshes)
        mesh->SetCullMode(cullMode);
}

void GeomObject::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // A later value for the same state replaces the earlier one.
    m_ExtraRenderStates[state] = value;
}

void GeomObject::RemoveRenderState(D3DRENDERSTATETYPE state)
{
    m_ExtraRenderStates.erase(state);
}

void GeomObject::AddExcludedLight(Light* light)
{
    if (!light)
        return;
    // A null light is ignored; the same light added twice is listed twice.
    m_ExcludedLights.push_back(light);
    m_bHasExcludedLights = true;
}

//--- Meshes -------------------------------------------------------------------------------

void GeomObject::SetEnableHardwareSkinning(bool enable)
{
    for (Mesh* mesh : m_Meshes)
        mesh->SetEnableHardwareSkinning(enable);
}

Mesh* GeomObject::GetMesh(unsigned index) const
{
    // Scripts reach this with any number they like.
    if (index >= m_Meshes.size()) {
        // Logs and returns null instead of indexing past the end of the list.
        LogPrintf(&g_Log, "SCENE: object \"%s\" has no mesh %u (it has %zu).\n", LogSafeText(GetName()).c_str(),
                  index, m_Meshes.size());
        return nullptr;
    }
    return m_Meshes[index];
}

void GeomObject::BuildCollisionTrees()
{
    for (Mesh* mesh : m_Meshes)
        mesh->BuildCollisionTree();
}

void GeomObject::SortTransparentTriangles(const D3DXVECTOR3& eye, bool farFirst)
{
    // Every mesh gets the same eye and this object's current world matrix.
    for (Mesh* mesh : m_Meshes)
        mesh->SortTriangles(eye, GetWorldMatrix(), farFirst);
}

void GeomObject::ReplaceMaterial(IMeshMaterial* newMaterial, IMeshMaterial* oldMaterial)
{
    // Meshes are matched by pointer, so a null oldMaterial sets newMaterial on every mesh that has
    // no material.
    for (Mesh* mesh : m_Meshes)
        if (mesh->GetMaterial() == oldMaterial)
            mesh->SetMaterial(newMaterial);
}

void GeomObject::SetMapFrameRate(unsigned framesPerSecond, int kind)
{
    // Only meshes with a Material that has a map of the given kind are changed, and the rate is
    // passed on as a float.
    for (Mesh* mesh : m_Meshes)
        if (auto* material = dynamic_cast<Material*>(mesh->GetMaterial()))
            if (Map* map = material->GetMap(kind))
                map->SetFrameRate(float(framesPerSecond));
}

void GeomObject::AddMeshFrame(std::uint32_t timeMs, const std::vector<SoftwareMesh*>& meshes)
{
    // Frames are appended as given, with no sorting by time. One more reference is taken per mesh,
    // so the caller keeps its own references.
    MeshFrame frame;
    frame.m_Time = float(timeMs) / 1000.0f;
    frame.m_Meshes = meshes;
    AddRefAll(frame.m_Meshes);
    m_MeshAnimation.m_FrameTimes.push_back(frame.m_Time);
    m_MeshFrames.push_back(std::move(frame));
}

void GeomObject::RemoveMesh(Mesh* mesh)
{
    // Only the first occurrence is removed, and the reference m_Meshes held is dropped; a mesh not
    // in the list is left alone.
    auto it = std::find(m_Meshes.begin(), m_Meshes.end(), mesh);
    if (it == m_Meshes.end())
        return;
    m_Meshes.erase(it);
    mesh->Release();
}

//--- Clone materials ----------------------------------------------------------------------

Material* GeomObject::CloneMaterial(Scene* scene, IMeshMaterial* source, const std::string& suffix)
{
    auto* material = dynamic_cast<Material*>(source);
    if (!scene || !material)
        return nullptr;
    const std::string name = material->GetNameRef() + suffix;
    // A material already in the scene under the new name is reused, so one clone serves every mesh
    // that shared the source material.
    if (Material* existing = scene->FindMaterial(name))
        return existing;
    Material* copy = new Material(*material, name);
    // The scene owns the materials in its map and deletes them with itself;
    // it has no setter of its own for one made at run time.
    const_cast<Scene::MaterialMap&>(scene->GetMaterials())[name] = copy;
    return copy;
}
