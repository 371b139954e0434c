/*
 * Keeps every unit of a scene in one list sorted by priority. Units are created from a scene dummy
 * object and a mesh, their object trees can be cloned under a name suffix, and they are deleted
 * either at once or, while an update runs, after it. Each frame Update may first run the collision
 * pass, which predicts contacts between pairs of units along their paths, records them, and steps
 * each record through a small state machine that detours, slows, stops and finally restores the
 * units. Units are then updated from a snapshot of the list, so coroutines can delete units. The
 * Lua methods pop their arguments from the top of the stack, so the last parameter comes off
 * first, and log a message on any bad argument.
 */
#include "Units/UnitManager.h"
#include "Units/VectorHelpers.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/Mesh.h"
#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Units/NetSurface.h"
#include "Units/Path.h"
#include "Units/RegularNet.h"
#include "Units/Unit.h"
#include "Utils/Log.h"

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <deque>
#include <unordered_map>

// Global switch read by Update; when true, collision detection and resolution run before any unit
// is updated in that frame.
bool g_bUnitCollisionPass = false;

const char* const UnitManager::s_LuaClassName = "UnitManager";

// Names exposed to Lua, each bound to a member that takes the lua_State; the null pair ends the
// table.
const LuaMethod<UnitManager> UnitManager::s_LuaMethods[] = {
    {"AddUnit", &UnitManager::AddUnit},
    {"SetUsageFrustumCulling", &UnitManager::L_SetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::L_SetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::L_OutputDebugInfo},
    {"Clone", &UnitManager::Clone},
    {"GetUnit", &UnitManager::GetUnit},
    {"AddCustomPathPoint", &UnitManager::L_AddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::BuildCustomPath},
    {"RebuildCustomPath", &UnitManager::RebuildCustomPath},
    {"SetPathLoop", &UnitManager::L_SetPathLoop},
    {"GetCustomPathLength", &UnitManager::GetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::AddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::AddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::L_ReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::L_SetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::DeleteUnit},
    {nullptr, nullptr},
};

void RegisterUnitManagerClass(lua_State* L)
{
    LuaBinding<UnitManager>::Register(L);
}

namespace {

// One argument read from the top of the stack; a missing or mistyped one is
// the method's log line.
bool PopManagerArg(lua_State* L, float* out)
{
    return LuaPopNumber(L, out);
}
bool PopManagerArg(lua_State* L, bool* out)
{
    return LuaPopBoolean(L, out);
}
bool PopManagerArg(lua_State* L, std::string* out)
{
    return LuaPopString(L, out);
}

// Pops into out with the overload picked by T; on failure it logs bad through a "%s" format, so
// any percent sign in the message is printed as text.
template <class T>
bool Arg(lua_State* L, T* out, const char* bad)
{
    if (PopManagerArg(L, out))
        return true;
    LogPrintf(&g_Log, "%s", bad);
    return false;
}

} // namespace

UnitManager::UnitManager(lua_State* state) : m_pLuaState(state), m_Timer(1.0f, GetGlobalTimer()->GetTime())
{
    // Starts with no reference, so the destructor can tell whether one was taken.
    m_ResumeReference = LUA_NOREF;
    if (!state)
        return;
    // Caches coroutine.resume in the registry: getfield pushes resume, luaL_ref pops it and
    // returns the key, and the pop below removes the coroutine value whether or not it was a
    // table.
    lua_getglobal(state, "coroutine");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "resume");
        m_ResumeReference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_pop(state, 1);
}

UnitManager::~UnitManager()
{
    // Units go first, through DestroyUnit, so each Lua object stops pointing at its unit before
    // the unit is freed.
    while (!m_Units.empty()) {
        CUnit* unit = m_Units.front();
        DestroyUnit(unit);
        // A unit always leaves the list in its destructor; this guards the
        // loop should it ever not.
        if (!m_Units.empty() && m_Units.front() == unit)
            m_Units.erase(m_Units.begin());
    }
    // Units removed during an update that never reached its end are off the list but still
    // allocated, so they are freed here.
    for (CUnit* unit : m_PendingDeletes)
        delete unit;
    m_PendingDeletes.clear();
    DeleteCustomPaths();
    // -1 is LUA_REFNIL, so only a real registry key is released.
    if (m_pLuaState && m_ResumeReference != LUA_NOREF && m_ResumeReference != -1)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_ResumeReference);
    LogPrintf(&g_Log, "Unit manager deleted. \n");
}

void UnitManager::DestroyUnit(CUnit* unit)
{
    // Clears the userdata's pointer only when it still names this unit, so the Lua object that
    // scripts hold no longer points at the freed unit.
    if (LuaObjectUserdata* userdata = unit->GetLuaUserdata())
        if (userdata->m_pObject == unit)
            userdata->m_pObject = nullptr;
    unit->SetLuaUserdata(nullptr);
    delete unit;
}

void UnitManager::ForgetUnit(CUnit* unit)
{
    // Unlinks without deleting; a unit that is not in the list is ignored.
    auto it = std::find(m_Units.begin(), m_Units.end(), unit);
    if (it != m_Units.end())
        m_Units.erase(it);
}

//=============================================================================================
// [SECTION] Frame
//=============================================================================================

void UnitManager::Update(lua_State* L)
{
    // The stack height is taken before any unit runs its coroutine, so a leak or over-pop across
    // all units shows up in the check at the end.
    const int top = L ? lua_gettop(L) : 0;
    if (g_bUnitCollisionPass) {
        // Detection runs first, so records made this frame get their first resolution step in the
        // same frame.
        DetectCollisions();
        ResolveCollisions();
    }
    // A coroutine may delete units (its own too): walk a snapshot and skip
    // units that have left the list meanwhile.
    m_UpdateSnapshot.assign(m_Units.begin(), m_Units.end());
    // RemoveUnit reads this flag to defer deletes until the loop ends.
    m_bUpdating = true;
    for (CUnit* unit : m_UpdateSnapshot)
        if (std::find(m_Units.begin(), m_Units.end(), unit) != m_Units.end())
            unit->Update(L);
    m_bUpdating = false;
    // Swapping out first leaves m_PendingDeletes empty while the units are deleted, so the member
    // is ready for the next frame.
    std::vector<CUnit*> pending;
    pending.swap(m_PendingDeletes);
    for (CUnit* unit : pending)
        delete unit;
    if (L && lua_gettop(L) != top) {
        LogPrintf(&g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", top, lua_gettop(L));
    }
    // Custom paths are drawn only while debug output is on; collision records are drawn by
    // DrawCollisions, which Update does not call.
    if (m_bOutputDebugInfo)
        DrawCustomPaths();
}

//=============================================================================================
// [SECTION] Units
//=============================================================================================

void UnitManager::FinishUnit(CUnit* unit, Object* model, const std::string& name)
{
    // Shared tail of both creation paths. The unit starts at the dummy's position, or at the
    // origin when the dummy has none, and its priority is a running counter, so units made earlier
    // sort first.
    unit->SetModel(model);
    unit->SetPosition(model->GetPosition() ? *model->GetPosition() : D3DXVECTOR3(0, 0, 0));
    unit->SetName(name);
    unit->SetScene(m_pScene);
    unit->SetSurface(m_pSurface);
    unit->SetPriority(m_NextUnitId++);
    unit->SetUnitManager(this);
}

GeomObject* UnitManager::MeshForNewUnit(const std::string& meshName, const std::string& name)
{
    // The mesh is checked before the name, so a bad mesh is reported even when the name is also
    // taken; either failure returns null and creation stops.
    GeomObject* mesh = m_pScene->GetGeomObject(meshName);
    if (!mesh) {
        LogPrintf(&g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return nullptr;
    }
    if (FindUnit(name)) {
        LogPrintf(&g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n", name.c_str());
        return nullptr;
    }
    return mesh;
}

void UnitManager::AddByPriority(CUnit* unit)
{
    // stable_sort keeps units of equal priority in insertion order; with the increasing counter
    // from FinishUnit, a new unit lands at the end.
    m_Units.push_back(unit);
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetPriority() < b->GetPriority(); });
}

CUnit* UnitManager::CreateUnit(const std::string& modelName, const std::string& meshName, const std::string& name,
                               const std::string& ai, lua_State* L)
{
    // The dummy is looked up through FindObject first, then directly in the scene's object map by
    // exact name; with no scene an empty registry is searched.
    Object* model = m_pScene ? m_pScene->FindObject(modelName, kObjectTypeAny) : nullptr;
    if (!model) {
        const auto& objects = m_pScene ? m_pScene->GetObjects() : Scene::ObjectRegistry();
        auto it = objects.find(modelName);
        model = it != objects.end() ? it->second : nullptr;
    }
    if (!model) {
        LogPrintf(&g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", modelName.c_str());
        return nullptr;
    }
    GeomObject* mesh = MeshForNewUnit(meshName, name);
    if (!mesh)
        return nullptr;
    // Without a Lua state no unit can be built, so this returns null after the scene checks have
    // logged any errors.
    if (!L)
        return nullptr;
    const int top = lua_gettop(L);
    // Calls the global holding the Unit class with no arguments and expects one result. That
    // result must be userdata of the Unit metatable; otherwise the stack is reset and null is
    // returned, with the Lua error text logged when there is one.
    lua_getglobal(L, CUnit::s_LuaClassName);
    if (lua_pcall(L, 0, 1, 0) != 0 || !lua_isuserdata(L, -1) ||
        !luaL_testudata(L, -1, CUnit::s_LuaClassName)) {
        const char* message = lua_tostring(L, -1);
        LogPrintf(&g_Log, "Error while adding unit. The Unit class could not make \"%s\": %s\n", name.c_str(),
                  message ? message : "not a Unit");
        lua_settop(L, top);
        return nullptr;
    }
    // The Lua-made userdata holds the pointer to the native unit that the call created.
    auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1));
    CUnit* unit = static_cast<CUnit*>(userdata->m_pObject);
    // Stores the unit as a global under its own name, which GetUnit later reads, then pushes it
    // back so luaL_ref pops one copy into the registry; AddUnit returns that reference to the
    // script.
    lua_setglobal(L, name.c_str());
    lua_getglobal(L, name.c_str());
    unit->SetLuaRef(luaL_ref(L, LUA_REGISTRYINDEX));
    unit->SetLuaUserdata(userdata);
    unit->SetGeomObject(mesh);
    FinishUnit(unit, model, name);
    // The coroutine is made after the unit has its scene, surface and manager, and before it
    // enters the list that Update walks.
    unit->CreateCoroutine(L, ai);
    AddByPriority(unit);
    // Restores the caller's stack height on success as well.
    lua_settop(L, top);
    return unit;
}

CUnit* UnitManager::CreateUnitNative(const std::string& modelName, const std::string& meshName,
                                     const std::string& name)
{
    // No Lua object, global, registry reference or coroutine is made here, and the dummy is found
    // only through FindObject.
    Object* model = m_pScene ? m_pScene->FindObject(modelName, kObjectTypeAny) : nullptr;
    if (!model) {
        LogPrintf(&g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", modelName.c_str());
        return nullptr;
    }
    GeomObject* mesh = MeshForNewUnit(meshName, name);
    if (!mesh)
        return nullptr;
    auto* unit = new CUnit();
    unit->SetGeomObject(mesh);
    FinishUnit(unit, model, name);
    AddByPriority(unit);
    return unit;
}

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    // Linear scan by exact name where the first match wins; MeshForNewUnit keeps names unique for
    // units created by this manager.
    for (CUnit* unit : m_Units)
        if (unit->GetName() == name)
            return unit;
    return nullptr;
}

void UnitManager::RemoveUnit(const std::string& name)
{
    CUnit* unit = FindUnit(name);
    if (!unit) {
        LogPrintf(&g_Log, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return;
    }
    // Deleting during Update would free a unit still in the snapshot. So the unit is unlinked now,
    // its Lua object is detached, and the delete waits for the end of Update; the snapshot loop
    // skips the unit because it is no longer in m_Units.
    if (m_bUpdating) {
        ForgetUnit(unit);
        if (LuaObjectUserdata* userdata = unit->GetLuaUserdata())
            if (userdata->m_pObject == unit)
                userdata->m_pObject = nullptr;
        unit->SetLuaUserdata(nullptr);
        m_PendingDeletes.push_back(unit);
        return;
    }
    // Outside Update the unit is freed at once, and per the destructor note it takes itself off
    // the list.
    DestroyUnit(unit);
}

CUnit* UnitManager::GetUnitByIndex(int index) const
{
    // Out-of-range indices, negative ones included, give null instead of reading past the vector.
    if (index < 0 || index >= static_cast<int>(m_Units.size()))
        return nullptr;
    return m_Units[static_cast<std::size_t>(index)];
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const
{
    // Distance is measured in x and y only, and the unit itself is skipped. With unit null, only
    // the other unit's radius counts. Example: radii 1 and 2 with centres 2.5 apart give 2.5 < 3,
    // so the position is occupied.
    for (const CUnit* other : m_Units) {
        if (other == unit)
            continue;
        const float dx = other->GetPosition().x - position.x, dy = other->GetPosition().y - position.y;
        const float radii = other->GetRadius() + (unit ? unit->GetRadius() : 0.0f);
        if (std::sqrt(dx * dx + dy * dy) < radii)
            return true;
    }
    return false;
}

bool UnitManager::OverlapsOtherUnit(const CUnit* unit) const
{
    return IsPositionOccupied(unit->GetPosition(), unit);
}

CUnit* UnitManager::FindNearestUnit(const CUnit* unit) const
{
    CUnit* best = nullptr;
    // Starts at FLT_MAX so the first other unit always wins; with no other unit the result stays
    // null.
    float bestDistance = FLT_MAX;
    for (CUnit* other : m_Units) {
        if (other == unit)
            continue;
        const float d = PointDistance(other->GetPosition(), unit->GetPosition());
        if (d < bestDistance) {
            bestDistance = d;
            best = other;
        }
    }
    return best;
}

D3DXVECTOR3 UnitManager::GetRandomCollectionPosition(const std::string& name) const
{
    // Falls back to the origin with no surface, an unknown collection or an empty one, so callers
    // cannot tell these cases from a node at the origin.
    if (!m_pSurface)
        return D3DXVECTOR3(0, 0, 0);
    const NodeCollection* collection = m_pSurface->GetNet().FindCollection(name);
    if (!collection || collection->GetNodes().empty())
        return D3DXVECTOR3(0, 0, 0);
    const auto& nodes = collection->GetNodes();
    // The modulo keeps the index in range; the node count is known to be non-zero here.
    return nodes[static_cast<std::size_t>(Platform::Rand()) % nodes.size()]->GetPosition();
}

//=============================================================================================
// [SECTION] Cloning
//=============================================================================================

CUnit* UnitManager::CloneUnit(const std::string& name, const std::string& postfix, const std::string& ai,
                              lua_State* L)
{
    CUnit* source = FindUnit(name);
    if (!source) {
        LogPrintf(&g_Log, "Error at function UnitManager::Clone no unit with name %s.\n", name.c_str());
        return nullptr;
    }
    // Each check logs and returns null before anything is cloned; the target name is name plus
    // postfix.
    if (postfix.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n");
        return nullptr;
    }
    if (ai.empty()) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    if (FindUnit(name + postfix)) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n",
                  (name + postfix).c_str());
        return nullptr;
    }
    // Copies the dummy's object tree with every name suffixed. CreateUnit then looks up the
    // suffixed dummy and mesh names, and it fails with a log if no geom object of the suffixed
    // mesh name exists.
    if (!CloneUnitHierarchy(name, postfix))
        return nullptr;
    CUnit* clone = CreateUnit(source->GetModel()->GetName() + postfix, source->GetGeomObject()->GetName() + postfix,
                              name + postfix, ai, L);
    // Settings are copied only onto a clone that was actually made.
    if (clone)
        clone->CopySettings(*source);
    return clone;
}

CUnit* UnitManager::CloneUnitAndHierarchy(const std::string& name, const std::string& postfix)
{
    // source may be null here; CloneUnitHierarchy rejects that case before source is used.
    CUnit* source = FindUnit(name);
    if (!CloneUnitHierarchy(name, postfix))
        return nullptr;
    // Native twin of CloneUnit: it makes no Lua object, takes no AI name, and skips CloneUnit's AI
    // check.
    CUnit* clone = CreateUnitNative(source->GetModel()->GetName() + postfix,
                                    source->GetGeomObject()->GetName() + postfix, name + postfix);
    if (clone)
        clone->CopySettings(*source);
    return clone;
}

bool UnitManager::CloneUnitHierarchy(const std::string& name, const std::string& postfix)
{
    CUnit* source = FindUnit(name);
    if (!source) {
        LogPrintf(&g_Log, "Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n", name.c_str());
        return false;
    }
    if (postfix.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is "
                          "empty string).\n");
        return false;
    }
    if (FindUnit(name + postfix)) {
        LogPrintf(&g_Log, "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name "
                          "%s already exist).\n",
                  (name + postfix).c_str());
        return false;
    }
    // A unit without a dummy gives false without a log.
    if (!source->GetModel())
        return false;
    CloneObjectHierarchy(source->GetModel(), postfix);
    return true;
}

void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix)
{
    if (!root || !m_pScene)
        return;
    // Breadth-first walk from the root. pairs keeps each source with its clone in visit order, so
    // a parent always comes before its children.
    std::vector<std::pair<Object*, Object*>> pairs;
    std::deque<Object*> queue{root};
    while (!queue.empty()) {
        Object* source = queue.front();
        queue.pop_front();
        Object* clone = nullptr;
        // Type 0 is copied as a GeomObject, passing m_bCloneUnitMeshes, and type 3 goes through
        // Object::ObjectClone. Other types get no clone, but their children are still visited, and
        // those children's clones then hang from the original parent.
        if (source->GetType() == 0)
            clone = new GeomObject(*static_cast<GeomObject*>(source), source->GetName() + postfix,
                                   m_bCloneUnitMeshes);
        else if (source->GetType() == 3)
            clone = Object::ObjectClone(*source, source->GetName() + postfix);
        if (clone)
            pairs.emplace_back(source, clone);
        for (Object* child : source->GetChildren())
            queue.push_back(child);
    }
    // Linear search of the pairs, so linking n clones costs about n squared comparisons; objects
    // that were not cloned give null.
    auto cloneOf = [&pairs](const Object* source) -> Object* {
        for (const auto& [from, to] : pairs)
            if (from == source)
                return to;
        return nullptr;
    };
    // Each clone is hung under the clone of its source's parent, or under the source's own parent
    // when that parent was not cloned, so the root copy sits beside the original. Any parent the
    // copy already had is dropped first.
    for (const auto& [source, clone] : pairs) {
        Object* parent = source->GetParent();
        if (Object* clonedParent = cloneOf(parent))
            parent = clonedParent;
        if (clone->GetParent())
            clone->GetParent()->RemoveChild(clone);
        if (parent)
            parent->AddChild(clone);
        // A name clash is only logged; the clone is added to the scene anyway.
        const auto& objects = m_pScene->GetObjects();
        auto existing = objects.find(clone->GetName());
        if (existing != objects.end() && existing->second)
            LogPrintf(&g_Log, "[Clone] ERROR: Scene already contains object with name %s\n",
                      clone->GetName().c_str());
        m_pScene->AddObject(clone);
    }
    // Runs after all objects are in place; each mesh of a cloned GeomObject gets the postfix
    // appended to its bone names.
    for (const auto& [source, clone] : pairs) {
        if (clone->GetType() != 0)
            continue;
        auto* geometry = static_cast<GeomObject*>(clone);
        for (unsigned i = 0; i < geometry->GetNumMeshes(); ++i)
            if (Mesh* mesh = geometry->GetMesh(i))
                mesh->AppendBoneNameSuffix(postfix);
    }
}

//=============================================================================================
// [SECTION] Switches
//=============================================================================================

void UnitManager::SetUsageFrustumCulling(bool on)
{
    for (CUnit* unit : m_Units)
        unit->SetUsageFrustumCulling(on);
}

void UnitManager::SetBoundingBoxScale(float scale)
{
    for (CUnit* unit : m_Units)
        unit->SetBoundingBoxScale(scale);
}

void UnitManager::OutputDebugInfo(bool on)
{
    // The manager's own flag drives custom path drawing in Update; each unit gets the same
    // setting.
    m_bOutputDebugInfo = on;
    for (CUnit* unit : m_Units)
        unit->SetOutputDebugInfo(on);
}

//=============================================================================================
// [SECTION] Collision pass
//=============================================================================================

bool TestUnitsCollide(CUnit* a, CUnit* b, D3DXVECTOR3* contact, bool useCurrentSpeed)
{
    // Cheap reject first: pairs further apart than 20 times the summed radii are never simulated.
    // Example: radii 1 and 1.5 give r 2.5, so centres more than 50 apart return false.
    const float r = a->GetRadius() + b->GetRadius();
    if (PointDistance(a->GetPosition(), b->GetPosition()) > 20.0f * r)
        return false;
    // Both units are stepped forward along their paths from their current path distances.
    float da = a->GetPathPosition(), db = b->GetPathPosition();
    const float va = useCurrentSpeed ? a->GetCurrentMoveSpeed() : a->GetSpeed();
    const float vb = useCurrentSpeed ? b->GetCurrentMoveSpeed() : b->GetSpeed();
    bool collided = false;
    // Looks 1.5 seconds ahead in steps of 1/30, about 45 samples. The loop stops early when either
    // path cannot give a position for the distance, and that counts as no collision.
    for (float t = 0.0f; t < 1.5f; t += 1.0f / 30.0f) {
        D3DXVECTOR3 pa, pb;
        // Copies are passed, so the lookup cannot change da or db.
        float sa = da, sb = db;
        if (!a->GetPath().GetPositionByDistance(sa, &pa) || !b->GetPath().GetPositionByDistance(sb, &pb))
            break;
        const D3DXVECTOR3 d = pa - pb;
        // Squared distances avoid a sqrt; the contact is the midpoint of the two sampled
        // positions.
        if (D3DXVec3LengthSq(&d) < r * r) {
            collided = true;
            if (contact)
                *contact = (pa + pb) * 0.5f;
            break;
        }
        // Each step adds one thirtieth of the speed; at speed 3 a unit moves 0.1 along its path
        // per sample.
        da += va / 30.0f;
        db += vb / 30.0f;
    }
    return collided;
}

bool UnitManager::WillUnitsCollide(CUnit* a, CUnit* b)
{
    // Uses the current move speed, unlike DetectCollisions, which predicts with the units' set
    // speeds.
    return TestUnitsCollide(a, b, nullptr, true);
}

void UnitManager::DetectCollisions()
{
    if (m_Units.size() < 2)
        return;
    // Tests every unordered pair once. A pair already on record in either order is not tested
    // again, so each pair has at most one record at a time.
    for (std::size_t i = 0; i < m_Units.size(); ++i)
        for (std::size_t j = i + 1; j < m_Units.size(); ++j) {
            CUnit* a = m_Units[i];
            CUnit* b = m_Units[j];
            bool known = false;
            for (const auto& record : m_Collisions)
                if ((record->m_pFirst == a && record->m_pSecond == b) ||
                    (record->m_pFirst == b && record->m_pSecond == a))
                    known = true;
            D3DXVECTOR3 contact;
            if (!known && TestUnitsCollide(a, b, &contact, false)) {
                auto record = std::make_shared<SimpleCollision>();
                record->m_pFirst = a;
                record->m_pSecond = b;
                record->m_vContact = contact;
                m_Collisions.push_back(record);
            }
        }
}

void UnitManager::ResolveCollisions()
{
    // i advances only when a record stays, since erase shifts the next record into slot i.
    for (std::size_t i = 0; i < m_Collisions.size();) {
        if (ResolveCollision(*m_Collisions[i]))
            m_Collisions.erase(m_Collisions.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

bool UnitManager::ResolveCollision(SimpleCollision& record)
{
    CUnit* a = record.m_pFirst;
    CUnit* b = record.m_pSecond;
    // now comes from the manager's timer and is compared with the m_fStartTime stored on the
    // record.
    const float now = static_cast<float>(m_Timer.GetTime());
    // A point counts as valid when there is no surface; otherwise only when the surface can give a
    // height there.
    auto validPosition = [this](const D3DXVECTOR3& p) {
        D3DXVECTOR3 q = p;
        return !m_pSurface || m_pSurface->GetHeightAt(q.x, q.y, &q);
    };
    // Ends a record: both units get their speed back, and true tells ResolveCollisions to erase
    // it.
    auto finish = [&]() {
        a->RestoreSpeed();
        b->RestoreSpeed();
        return true;
    };
    switch (record.m_State) {
    // State 0 is a fresh record. If either unit is already in kResolve, the record moves to state
    // 2 and any unit not in kResolve is stopped.
    case 0: {
        if (a->GetState() == CUnit::kResolve || b->GetState() == CUnit::kResolve) {
            record.m_State = 2;
            if (a->GetState() != CUnit::kResolve)
                a->Stop();
            if (b->GetState() != CUnit::kResolve)
                b->Stop();
            return false;
        }
        // Headings are flattened to the xy plane and normalised when non-zero. acos of their
        // clamped dot product is the angle between them: 0 for the same direction, pi for opposite
        // ones.
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXVECTOR3 ha(a->GetDirection().x, a->GetDirection().y, 0.0f), hb(b->GetDirection().x, b->GetDirection().y, 0.0f);
        if (D3DXVec3Length(&ha) > 0.0f)
            D3DXVec3Normalize(&ha, &ha);
        if (D3DXVec3Length(&hb) > 0.0f)
            D3DXVec3Normalize(&hb, &hb);
        const float angle = std::acos(std::clamp(D3DXVec3Dot(&ha, &hb), -1.0f, 1.0f));
        // Time for each unit to reach the contact at its set speed; a unit with zero speed counts
        // as 0.
        const float ta = a->GetSpeed() > 0.0f ? PointDistance(record.m_vContact, a->GetPosition()) / a->GetSpeed() : 0.0f;
        const float tb = b->GetSpeed() > 0.0f ? PointDistance(record.m_vContact, b->GetPosition()) / b->GetSpeed() : 0.0f;
        // Below the first bound or above the second, the headings are nearly parallel or nearly
        // opposite, so one unit sidesteps. Otherwise the paths cross, and the unit that reaches
        // the contact later is slowed to half speed.
        if (angle < 0.34906587f || angle > 2.6179938f) {
            auto sideOf = [&up](CUnit* unit) {
                D3DXVECTOR3 side;
                // Direction crossed with up gives a horizontal vector perpendicular to the
                // heading, used as the sidestep.
                D3DXVec3Cross(&side, &unit->GetDirection(), &up);
                if (D3DXVec3Length(&side) > 0.0f)
                    D3DXVec3Normalize(&side, &side);
                return side;
            };
            // a moves aside unless b is faster. a tries one side, then the other, and if neither
            // point is valid b moves aside instead; b falls back to its other side without
            // checking it.
            bool second = b->GetSpeed() > a->GetSpeed();
            if (!second) {
                const D3DXVECTOR3 side = sideOf(a);
                if (validPosition(a->GetPosition() + side))
                    a->Detour(side);
                else if (validPosition(a->GetPosition() - side))
                    a->Detour(-side);
                else
                    second = true;
            }
            if (second) {
                const D3DXVECTOR3 side = sideOf(b);
                b->Detour(validPosition(b->GetPosition() + side) ? side : -side);
            }
        } else if (tb > ta) {
            // Example: ta 2 and tb 3 make b the later unit, so b slows, and the wait set below is
            // 3.
            b->SlowDown(0.5f);
        } else {
            a->SlowDown(0.5f);
        }
        // State 1 waits, for as long as the later of the two arrival times.
        record.m_State = 1;
        record.m_fStartTime = now;
        record.m_fDuration = std::max(ta, tb);
        return false;
    }
    // State 2 waits for both units to leave kResolve. It then goes back to state 0 if they are
    // still predicted to meet at current speed, and otherwise ends.
    case 2:
        if (a->GetState() == CUnit::kResolve || b->GetState() == CUnit::kResolve)
            return false;
        if (TestUnitsCollide(a, b, nullptr, true)) {
            record.m_State = 0;
            return false;
        }
        return finish();
    // Reached with state 1: the record ends after the stored duration, or once more than one
    // second has passed and no collision is predicted any more.
    default: {
        const float elapsed = now - record.m_fStartTime;
        if (elapsed > record.m_fDuration || (elapsed > 1.0f && !TestUnitsCollide(a, b, nullptr, true)))
            return finish();
        return false;
    }
    }
}

void UnitManager::DrawCollisions()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    // Markers are lifted 0.5 in z to draw above the units. Waiting records (state 1) show a red
    // cone and others a yellow one, with white lines from each unit to the contact.
    const D3DXVECTOR3 lift(0.0f, 0.0f, 0.5f);
    for (const auto& record : m_Collisions) {
        const D3DXCOLOR colour =
            record->m_State == 1 ? D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f) : D3DXCOLOR(1.0f, 1.0f, 0.0f, 1.0f);
        debug->AddCone(record->m_vContact + lift, colour);
        const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
        debug->AddLine(record->m_pFirst->GetPosition() + lift, record->m_vContact + lift, white);
        debug->AddLine(record->m_pSecond->GetPosition() + lift, record->m_vContact + lift, white);
    }
}

//=============================================================================================
// [SECTION] Lua methods
//=============================================================================================

int UnitManager::AddUnit(lua_State* L)
{
    // Arguments come off the top: ai first, then name, mesh and model, so a Lua call passes model,
    // mesh, name, ai in that order.
    std::string ai, name, mesh, model;
    if (!LuaPopString(L, &ai) || !LuaPopString(L, &name) || !LuaPopString(L, &mesh) || !LuaPopString(L, &model)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    // Counts calls per requested name. From the second call on, a copy of the dummy tree, and if
    // needed of the mesh tree, is made with postfix _NN and the unit is renamed. Example: a second
    // call for name tank, mesh body and model dummy gives postfix _01, model dummy_01, mesh
    // body_01 and name _body_01.
    int& seen = m_RepeatCounts[name];
    const int n = seen;
    seen = n + 1;
    if (n >= 1 && m_pScene) {
        char postfix[32];
        std::snprintf(postfix, sizeof postfix, "_%02i", n);
        if (Object* root = m_pScene->FindObject(model, kObjectTypeAny))
            CloneObjectHierarchy(root, postfix);
        GeomObject* meshObject = m_pScene->GetGeomObject(mesh);
        mesh += postfix;
        // The mesh tree is copied only when the dummy copy did not already produce a mesh with the
        // suffixed name.
        if (!m_pScene->GetGeomObject(mesh) && meshObject)
            CloneObjectHierarchy(meshObject, postfix);
        model += postfix;
        name = "_" + mesh;
    }
    CUnit* unit = CreateUnit(model, mesh, name, ai, L);
    // Returns the registry reference taken in CreateUnit, or nil on failure.
    if (unit)
        lua_rawgeti(L, LUA_REGISTRYINDEX, unit->GetLuaRef());
    else
        lua_pushnil(L);
    return 1;
}

int UnitManager::L_SetUsageFrustumCulling(lua_State* L)
{
    const int top = lua_gettop(L);
    bool on = false;
    if (!LuaPopBoolean(L, &on)) {
        LogPrintf(&g_Log, "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean "
                          "expected.\n");
        return 0;
    }
    SetUsageFrustumCulling(on);
    // One argument was popped, so the stack should end one lower than on entry.
    LuaCheckStack(L, top - 1, "UnitManager::SetUsageFrustumCulling");
    return 0;
}

int UnitManager::L_SetBoundingBoxScale(lua_State* L)
{
    const int top = lua_gettop(L);
    float scale = 1.0f;
    if (!Arg(L, &scale, "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n"))
        return 0;
    SetBoundingBoxScale(scale);
    LuaCheckStack(L, top - 1, "UnitManager::SetBoundingBoxScale");
    return 0;
}

int UnitManager::L_OutputDebugInfo(lua_State* L)
{
    const int top = lua_gettop(L);
    bool on = false;
    if (!Arg(L, &on, "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n"))
        return 0;
    OutputDebugInfo(on);
    LuaCheckStack(L, top - 1, "UnitManager::OutputDebugInfo");
    return 0;
}

int UnitManager::Clone(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string ai, postfix, name;
    const char* failure = nullptr;
    if (!LuaPopString(L, &ai))
        failure = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!LuaPopString(L, &postfix))
        failure = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!LuaPopString(L, &name))
        failure = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool made = CloneUnit(name, postfix, ai, L) != nullptr;
    lua_pushboolean(L, made ? 1 : 0);
    // Three arguments popped and one boolean pushed.
    LuaCheckStack(L, top - 3 + 1, "UnitManager::Clone");
    return 1;
}

int UnitManager::GetUnit(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!Arg(L, &name, "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n")) {
        lua_pushnil(L);
        return 1;
    }
    if (!FindUnit(name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    // Pushes the global that CreateUnit stored under the unit's name; units from CreateUnitNative
    // get no such global in this file.
    lua_getglobal(L, name.c_str());
    LuaCheckStack(L, top, "UnitManager::GetUnit");
    return 1;
}

int UnitManager::L_AddCustomPathPoint(lua_State* L)
{
    const int top = lua_gettop(L);
    float x = 0, y = 0, z = 0;
    // Pops z, y, x in that order, so the script passes x, y, z.
    if (!Arg(L, &z, "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n"))
        return 0;
    if (!Arg(L, &y, "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n"))
        return 0;
    if (!Arg(L, &x, "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n"))
        return 0;
    AddCustomPathPoint(D3DXVECTOR3(x, y, z));
    LuaCheckStack(L, top - 3, "UnitManager::AddCustomPathPoint");
    return 0;
}

// Reads the (name, type) pair both custom path builders take and hands it on.
int UnitManager::CustomPathByType(lua_State* L, const char* method,
                                  void (UnitManager::*build)(const std::string&, const std::string&))
{
    const int top = lua_gettop(L);
    std::string name, type;
    if (!LuaPopString(L, &type)) {
        LogPrintf(&g_Log, "Error at function UnitManager::%s bad parameter 2, string expected. \n", method);
        return 0;
    }
    if (!LuaPopString(L, &name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::%s bad parameter 1, string expected. \n", method);
        return 0;
    }
    (this->*build)(name, type);
    // Two strings were popped: type first from the top, then name.
    LuaCheckStack(L, top - 2, (std::string("UnitManager::") + method).c_str());
    return 0;
}

int UnitManager::BuildCustomPath(lua_State* L)
{
    return CustomPathByType(L, "BuildCustomPath", &UnitManager::BuildCustomPathByType);
}

int UnitManager::RebuildCustomPath(lua_State* L)
{
    return CustomPathByType(L, "RebuildCustomPath", &UnitManager::RebuildCustomPathByType);
}

int UnitManager::L_SetPathLoop(lua_State* L)
{
    const int top = lua_gettop(L);
    bool loop = false;
    std::string name;
    // Pops the loop flag before the name, so the script passes the name first.
    if (!Arg(L, &loop, "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n"))
        return 0;
    if (!Arg(L, &name, "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n"))
        return 0;
    SetPathLoop(name, loop);
    LuaCheckStack(L, top - 2, "UnitManager::SetPathLoop");
    return 0;
}

int UnitManager::GetCustomPathLength(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!Arg(L, &name, "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n"))
        return 0;
    // The stack ends one higher than after the pop, holding the length.
    lua_pushnumber(L, FindCustomPathLength(name));
    LuaCheckStack(L, top, "UnitManager::GetCustomPathLength");
    return 1;
}

int UnitManager::AddNodesToCollectionByPosition(lua_State* L)
{
    const int top = lua_gettop(L);
    float x = 0, y = 0, z = 0, radius = 0;
    std::string name;
    // Pops radius, z, y, x and then the name; any failure returns without a log. Nodes are added
    // only when a surface is set.
    if (!LuaPopNumber(L, &radius) || !LuaPopNumber(L, &z) || !LuaPopNumber(L, &y) || !LuaPopNumber(L, &x) ||
        !LuaPopString(L, &name))
        return 0;
    if (m_pSurface)
        m_pSurface->GetNet().AddNodesToCollectionByPosition(name, D3DXVECTOR3(x, y, z), radius);
    LuaCheckStack(L, top - 5, "UnitManager::AddNodesToCollectionByPosition");
    return 0;
}

int UnitManager::AddNodesToCollectionByBoundingBox(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name, object;
    // Pops the object name, then the collection name.
    if (!LuaPopString(L, &object) || !LuaPopString(L, &name))
        return 0;
    GeomObject* box = m_pScene ? m_pScene->GetGeomObject(object) : nullptr;
    if (!box) {
        LogPrintf(&g_Log, "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                  object.c_str());
    } else if (m_pSurface) {
        RegularNet& net = m_pSurface->GetNet();
        if (!net.FindCollection(name))
            net.CreateCollection(name);
        LogPrintf(&g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
    }
    LuaCheckStack(L, top - 2, "UnitManager::AddNodesToCollectionByBoundingBox");
    return 0;
}

int UnitManager::L_ReversePathPoints(lua_State*)
{
    // Takes no arguments; any that are passed stay on the stack.
    ReversePathPoints();
    return 0;
}

int UnitManager::L_SetCloneUnitMeshes(lua_State* L)
{
    // This default is never applied: a failed pop returns before SetCloneUnitMeshes.
    bool on = true;
    if (!Arg(L, &on, "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n"))
        return 0;
    SetCloneUnitMeshes(on);
    return 0;
}

int UnitManager::DeleteUnit(lua_State* L)
{
    // Reads slot 1 without popping. lua_tostring also converts a number, and a missing or other
    // value becomes an empty name that is passed to RemoveUnit.
    const char* text = lua_gettop(L) >= 1 ? lua_tostring(L, 1) : nullptr;
    const std::string name = text ? text : "";
    RemoveUnit(name);
    return 0;
}
