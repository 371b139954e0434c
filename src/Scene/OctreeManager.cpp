// COctreeManager: collecting the static objects, their bounds, the per-frame
// marking and removal. The tree's nodes are in OctreeNode.cpp.
#include "Scene/OctreeManager.h"

#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/Scene.h"
#include "Scene/ScenePackageLocal.h"
#include "Utils/Log.h"

#include <algorithm>

using ScenePackageLocal::LogName;

//-----------------------------------------------------------------------------
// StaticObjectEntry
//-----------------------------------------------------------------------------

void StaticObjectEntry::UpdateBounds()
{
    if (!m_pObject)
        return;
    if (m_pObject->GetNumMeshes() == 0) {
        LogPrintf(&g_Log,
                  "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  LogName(m_pObject->GetName()).c_str());
        // A meshless object collapses to a point box at the origin, which the tree then places
        // like any other entry.
        m_Max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        m_Min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        return;
    }
    m_Max = m_pObject->GetBoundsMax(false);
    m_Min = m_pObject->GetBoundsMin(false);
}

void StaticObjectEntry::SetCulled(bool culled)
{
    // The entry's own flag is kept even without an object, so CountCulled still works for bare
    // entries.
    m_bCulled = culled;
    if (m_pObject)
        m_pObject->SetCulled(culled);
}

//-----------------------------------------------------------------------------
// COctreeManager
//-----------------------------------------------------------------------------

COctreeManager::COctreeManager(Scene* scene) : m_pScene(scene), m_pRoot(new OctreeNode) {}

COctreeManager::~COctreeManager()
{
    ClearEntries();
    m_ExcludedObjects.clear();
    delete m_pRoot;
}

void COctreeManager::ClearEntries()
{
    // The manager frees every entry, including those handed in through AddEntry.
    for (StaticObjectEntry* entry : m_StaticObjects)
        delete entry;
    m_StaticObjects.clear();
    // The old tree lists the entries just freed.
    delete m_pRoot;
    m_pRoot = new OctreeNode;
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    // A manager built without a scene can't resolve names and logs the same error as for an
    // unknown name.
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  LogName(name).c_str());
        return;
    }
    AddExcludedObject(object);
}

void COctreeManager::AddExcludedObject(GeomObject* object)
{
    // Duplicates are not checked; RemoveExcludedObject's std::erase drops every copy.
    if (object)
        m_ExcludedObjects.push_back(object);
}

void COctreeManager::RemoveExcludedObject(const GeomObject* object)
{
    std::erase(m_ExcludedObjects, object);
}

void COctreeManager::Build()
{
    // Old entries go first, so calling Build twice never lists an object twice.
    ClearEntries();
    if (!m_pScene)
        return;
    std::vector<GeomObject*> bones;
    // The pattern ".*" matches every name, so this visits every geometry object in name order;
    // even those skipped below get this manager as their octree.
    for (GeomObjectNameIterator it(m_pScene->QueryObjects(".*")); !it.IsEnd(); it.Next()) {
        GeomObject* object = it.GetGeomObject();
        object->SetOctree(this);
        if (object->GetNumMeshes() == 0 || object->IsBillboard())
            continue;
        bool skinned = false;
        for (const Mesh* mesh : object->m_Meshes) {
            if (!mesh)
                continue;
            // Any bone at all marks the object skinned; each bone's geometry object is collected
            // once, looked up by name, and names with no object are ignored.
            for (UINT b = 0; b < mesh->GetBoneCount(); ++b) {
                skinned = true;
                GeomObject* bone = m_pScene->GetGeomObject(mesh->GetBone(b).m_Name);
                if (bone && std::find(bones.begin(), bones.end(), bone) == bones.end())
                    bones.push_back(bone);
            }
        }
        const bool excluded =
            std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), object) != m_ExcludedObjects.end();
        if (skinned || excluded)
            continue;
        // Only objects that get an entry are frozen; the passes after the loop run once every
        // object has been seen.
        object->SetTransformFrozen(true);
        auto* entry = new StaticObjectEntry;
        entry->m_pObject = object;
        m_StaticObjects.push_back(entry);
    }

    // Bones move with their skeleton, so they and everything below them
    // leave the static set again.
    for (GeomObject* bone : bones)
        bone->InvalidateTransform();
    // An object is static only when its top-level ancestor is: a moving
    // top-level node carries its whole subtree with it.
    if (GeomObject* root = m_pScene->GetRoot()) {
        const std::vector<Object*> topLevel = root->GetChildren();
        for (Object* child : topLevel) {
            // A top-level child that is not frozen, for instance one skipped above, invalidates
            // its whole subtree.
            if (!child->IsTransformFrozen())
                child->InvalidateTransform();
        }
    }
}

void COctreeManager::BuildTree()
{
    // BuildTree leaves fresh entries with bounds; Build alone leaves them unbounded until
    // RebuildTree.
    Build();
    RebuildTree();
}

void COctreeManager::RebuildTree()
{
    for (StaticObjectEntry* entry : m_StaticObjects)
        entry->UpdateBounds();
    // A null parent makes the root take every entry and the box around them all; depth kTreeDepth
    // gives 1 + 4 + 16 + 64 = 85 nodes.
    m_pRoot->Build(m_StaticObjects, nullptr, kTreeDepth);
}

void COctreeManager::AddEntry(StaticObjectEntry* entry)
{
    if (entry)
        m_StaticObjects.push_back(entry);
}

void COctreeManager::UpdateVisibility(const FrustumPlanes& frustum)
{
    // While disabled the flags stay as SetEnabled(false) cleared them.
    if (m_StaticObjects.empty() || !m_bEnabled)
        return;
    // Flags are cleared first because the tree marks only the entries of nodes it decides; an
    // entry found only in a partly visible leaf, or one that straddles the children of a partly
    // visible node, stays not culled.
    for (StaticObjectEntry* entry : m_StaticObjects)
        entry->SetCulled(false);
    m_pRoot->MarkVisible(frustum);
}

void COctreeManager::UpdateVisibility()
{
    UpdateVisibility(Camera::GetCurrentFrustum());
}

void COctreeManager::RemoveStaticObject(GeomObject* object)
{
    auto it = std::find_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                           [object](const StaticObjectEntry* entry) { return entry->m_pObject == object; });
    if (it == m_StaticObjects.end())
        return;
    StaticObjectEntry* entry = *it;
    // The entry is unlinked from every tree node before it is freed, so no node keeps a dangling
    // pointer.
    m_pRoot->RemoveEntry(entry);
    m_StaticObjects.erase(it);
    delete entry;
    // Cleared on the object directly, since the entry that mirrored it is gone.
    if (object)
        object->SetCulled(false);
}

void COctreeManager::RemoveObject(Object* object)
{
    if (object && object->GetType() == Object::kTypeGeomObject)
        RemoveStaticObject(static_cast<GeomObject*>(object));
}

void COctreeManager::SetEnabled(bool enabled)
{
    m_bEnabled = enabled;
    if (!enabled) {
        // Culled flags are cleared so nothing stays hidden while culling is off.
        for (StaticObjectEntry* entry : m_StaticObjects)
            entry->SetCulled(false);
    }
}

int COctreeManager::CountCulled() const
{
    return static_cast<int>(std::count_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                                          [](const StaticObjectEntry* entry) { return entry->m_bCulled; }));
}

void COctreeManager::DumpStaticObjects() const
{
    const char* kRule = "==================================================\n";
    LogPrintf(&g_Log, "%s", kRule);
    LogPrintf(&g_Log, "= Scene static objects (%d)\n", static_cast<int>(m_StaticObjects.size()));
    // Numbers start at 1 and are padded to four places.
    int number = 1;
    for (const StaticObjectEntry* entry : m_StaticObjects) {
        LogPrintf(&g_Log, "(% 4i) Static object: \"%s\"\n", number++,
                  entry->m_pObject ? LogName(entry->m_pObject->GetName()).c_str() : "");
    }
    LogPrintf(&g_Log, "%s", kRule);
}
