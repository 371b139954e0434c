// The static-object tree: culls geometry that never moves with a few plane
// tests per tree node.
//
// After loading, Build collects the scene's static geometry objects (not
// skinned, not billboards, not excluded, with a static top-level ancestor),
// freezes their transforms and keeps each one's world box. The tree is
// fixed: each node splits its box into four in x and y and keeps the full
// z extent; depth 3 gives 85 nodes. Every entry is listed in the root and in
// each deeper node whose box holds its box completely.
//
// Each frame UpdateVisibility clears every static object's culled flag,
// then walks down from the root against the current frustum: a node whose
// eight corners are all on the outer side (<= 0) of one plane culls all its
// entries; a node with all corners strictly inside every plane shows them;
// a partly visible node hands the decision to its children (a partly visible
// leaf marks nothing). The test is conservative: it never culls something
// in view.
//
// Thread: main thread only.
#pragma once

#include "Graphics/FrustumPlanes.h"
#include "Platform/D3DX/D3DXMath.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;

struct StaticObjectEntry
{
    GeomObject* m_pObject = nullptr;  // not owned; may be null in tests
    D3DXVECTOR3 m_Max{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Min{0.0f, 0.0f, 0.0f};
    // Mirror of the object's octree-culled flag (the only flag when the
    // entry has no object).
    bool m_bCulled = false;

    // The world box of the object's own meshes. An object without meshes
    // logs "Error while updating bounding points for static object <name>,
    // object doesn't contain meshes." and gets the point (0, 0, 0).
    void UpdateBounds();
    void SetCulled(bool culled);
};

class OctreeNode
{
public:
    OctreeNode() = default;
    ~OctreeNode();
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // Root (parent null): takes every candidate and the box around them
    // all. Child: takes the candidates whose box lies inside its own (set by
    // the parent), bounds included. depth > 0 makes four children (earlier
    // children are freed first).
    void Build(const std::vector<StaticObjectEntry*>& candidates, OctreeNode* parent, int depth);
    // Marks the entries against the frustum (see the file comment).
    void MarkVisible(const FrustumPlanes& frustum);
    // Removes the first entry for object from this node and every node below.
    void RemoveObject(const GeomObject* object);
    void RemoveEntry(const StaticObjectEntry* entry);

    // Sets the box directly (the parent does this before Build).
    void SetBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);

    const std::vector<OctreeNode*>& GetChildren() const { return m_Children; }
    const std::vector<StaticObjectEntry*>& GetEntries() const { return m_Entries; }
    const std::array<D3DXVECTOR3, 8>& GetCorners() const { return m_Corners; }
    const D3DXVECTOR3& GetMax() const { return m_Max; }
    const D3DXVECTOR3& GetMin() const { return m_Min; }
    bool IsVisible() const { return m_bVisible; }
    bool IsFullyInside() const { return m_bFullyInside; }
    // This node and all below it.
    std::size_t CountNodes() const;

private:
    void FreeChildren();
    void UpdateCorners();

    std::vector<OctreeNode*> m_Children;
    std::vector<StaticObjectEntry*> m_Entries;
    std::array<D3DXVECTOR3, 8> m_Corners{};
    D3DXVECTOR3 m_Max{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Min{0.0f, 0.0f, 0.0f};
    bool m_bVisible = true;
    bool m_bFullyInside = false;
};

class COctreeManager
{
public:
    // The depth the tree is built with.
    static constexpr int kTreeDepth = 3;

    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Excludes the geometry object of that name from the next Build; an
    // unknown name logs "Error at function
    // COctreeManager::AddExcludedStaticObject no object with name <name>".
    void AddExcludedStaticObject(const std::string& name);
    void AddExcludedObject(GeomObject* object);

    // Collects the static objects (entries not yet bounded). Earlier entries
    // are dropped first.
    void Build();
    // Build, UpdateBounds of every entry, then the root's Build at depth 3.
    void BuildTree();
    // Bounds and tree again from the existing entries.
    void RebuildTree();
    // Clears every culled flag, then marks from the root against frustum;
    // nothing without static objects or while disabled.
    void UpdateVisibility(const FrustumPlanes& frustum);
    // The same with the current camera's frustum.
    void UpdateVisibility();

    // Forgets object's entry (tree and list) and clears its culled flag.
    void RemoveStaticObject(GeomObject* object);
    // The same for a geometry object; other objects are ignored.
    void RemoveObject(Object* object);
    // Takes object out of the exclusions.
    void RemoveExcludedObject(const GeomObject* object);

    // Switching off clears every culled flag.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    int CountCulled() const;
    // Logs the static objects between two lines of "=".
    void DumpStaticObjects() const;

    // Adds an entry directly (tests and tools that bound it themselves).
    void AddEntry(StaticObjectEntry* entry);
    const std::vector<StaticObjectEntry*>& GetStaticObjects() const { return m_StaticObjects; }
    const std::vector<GeomObject*>& GetExcludedObjects() const { return m_ExcludedObjects; }
    OctreeNode* GetRoot() const { return m_pRoot; }

private:
    void ClearEntries();

    Scene* m_pScene = nullptr;
    std::vector<StaticObjectEntry*> m_StaticObjects;
    std::vector<GeomObject*> m_ExcludedObjects;
    OctreeNode* m_pRoot = nullptr;
    bool m_bEnabled = true;
};
