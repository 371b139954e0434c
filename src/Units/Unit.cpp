// CUnit: construction, links, coroutines, the frame update, culling,
// visibility, attaching objects and the debug display.
#include "Units/Unit.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Platform/Random.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Units/NetSurface.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

const char* const CUnit::s_LuaClassName = "Unit";

// Registers CUnit with the given Lua state through LuaBinding.
void RegisterUnitClass(lua_State* L)
{
    LuaBinding<CUnit>::Register(L);
}

// cycles is stored as m_Loops and offset as m_TimeOffset; m_StartedAt always starts at 0.
AnimationParams MakeAnimationParams(const std::string& name, int cycles, float blendTime, float offset,
                                    bool startForChildren, bool resetOnEnd)
{
    AnimationParams params;
    params.m_Name = name;
    params.m_Loops = cycles;
    params.m_BlendTime = blendTime;
    params.m_TimeOffset = offset;
    params.m_bStartForChildren = startForChildren;
    params.m_bResetOnEnd = resetOnEnd;
    params.m_StartedAt = 0.0f;
    return params;
}

namespace {

// FLT_MAX in every component marks a vector as not set; the debug display checks only the x
// component.
const D3DXVECTOR3 kUnset(FLT_MAX, FLT_MAX, FLT_MAX);

// Type 0 marks a geometry object, and each static_cast to GeomObject in this file is guarded by
// this test. A null object is not one.
bool IsGeom(const Object* object)
{
    return object && object->GetType() == 0;
}

} // namespace

// Destination, round-path centre and end, and turn start direction begin unset, and the heading at
// FLT_MAX. The bounding box begins as eight zero corners, which FrustumTest and DrawDebugInfo
// index until SetGeomObject rebuilds them.
CUnit::CUnit()
    : m_vDestination(kUnset), m_Timer(1.0f, 0.0), m_fHeading(FLT_MAX), m_vRoundPathCenter(kUnset),
      m_vRoundPathEnd(kUnset), m_vTurnStartDirection(kUnset), m_BoundingBoxCorners(8, D3DXVECTOR3(0, 0, 0)),
      m_LastAnimation(MakeAnimationParams()), m_CollisionAnimation(MakeAnimationParams()),
      m_SetAnimation(MakeAnimationParams())
{
    // The unit owns its animation controller; the destructor deletes it.
    m_pAnimationController = new AnimationController();
    // A random start direction in the xy plane. If both draws are zero it falls back to +x, so the
    // normalization never sees a zero vector.
    const float r1 = static_cast<float>(Platform::Rand()) / 32767.0f;
    const float r2 = static_cast<float>(Platform::Rand()) / 32767.0f;
    D3DXVECTOR3 direction(r1, r2, 0.0f);
    if (D3DXVec3Length(&direction) <= 0.0f)
        direction = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    D3DXVec3Normalize(&m_vDirection, &direction);
    m_Timer.SetTime(0.0f);
}

CUnit::~CUnit()
{
    // The model is hidden together with its direct geometry children, but it is not deleted here.
    if (m_pModel) {
        if (IsGeom(m_pModel))
            static_cast<GeomObject*>(m_pModel)->SetVisible(false, false);
        ShowGeometry(m_pModel, false);
    }
    // The manager forgets the unit, and a Lua userdata still pointing here is set to null, so
    // scripts holding it see no object.
    if (m_pUnitManager)
        m_pUnitManager->ForgetUnit(this);
    if (m_pLuaUserdata && m_pLuaUserdata->m_pObject == this)
        m_pLuaUserdata->m_pObject = nullptr;
    if (m_bOutputDebugInfo)
        LogPrintf(&g_Log, "\tUnit \"%s\" deleted.\n", m_sName.c_str());
    delete m_pAnimationController;
    m_pAnimationController = nullptr;
}

//=============================================================================================
// [SECTION] Links
//=============================================================================================

void CUnit::SetModel(Object* model)
{
    m_pModel = model;
    // The unit takes the model's position when it has one; otherwise its own position stays.
    if (model && model->GetPosition())
        m_vPosition = *model->GetPosition();
}

void CUnit::SetGeomObject(GeomObject* object)
{
    m_pGeomObject = object;
    if (!object)
        return;
    const D3DXVECTOR3 lo = object->GetBoundsMin(false);
    const D3DXVECTOR3 hi = object->GetBoundsMax(false);
    // Radius is half the larger of the x and y extents: bounds x -2..4 and y -1..1 give max(1, 3)
    // = 3. A null object keeps the old radius and box.
    m_fRadius = std::max((hi.y - lo.y) * 0.5f, (hi.x - lo.x) * 0.5f);
    RebuildBoundingBox();
}

void CUnit::SetSurface(NetSurface* surface)
{
    m_pSurface = surface;
    m_Path.SetSurface(surface);
    // The vertical change speed is the mean cell size: cells of 10 by 20 give 15. A null surface
    // keeps the previous value.
    if (surface)
        m_fZPosChangeSpeed = (surface->GetNet().GetCellX() + surface->GetNet().GetCellY()) * 0.5f;
}

void CUnit::SetGetPositionFromSurface(bool on)
{
    m_bGetPositionFromSurface = on;
    // The path keeps to the surface under the same setting.
    m_Path.SetKeepOnSurface(on);
}

void CUnit::SetUseAcceleration(bool on)
{
    m_bUseAcceleration = on;
    // Without acceleration the speed is fixed at the maximum at once.
    if (!on)
        m_fSpeed = m_fMaxSpeed;
}

void CUnit::SetUseRotAcceleration(bool on)
{
    m_bUseRotAcceleration = on;
    // Likewise, the rotation speed jumps to its maximum.
    if (!on)
        m_fRotationSpeed = m_fMaxRotSpeed;
}

void CUnit::LogNameLine() const
{
    LogPrintf(&g_Log, "\tUnit name: \"%s\"\n", m_sName.c_str());
}

//=============================================================================================
// [SECTION] Coroutines
//=============================================================================================

void CUnit::StartCoroutine(lua_State* L, const std::string& function, const std::string& entryName,
                           const char* errorLine)
{
    // Calls coroutine.create, in protected mode, on the field named function of the Lua global
    // named after the unit. The one result is stored in the registry, published as the global
    // entryName and appended to m_Coroutines. On failure the stored value is the error message
    // rather than a coroutine. errorLine is a format that takes the unit name and then the
    // function name, and the Lua stack ends as it began.
    const int top = lua_gettop(L);
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "create");
    else
        lua_pushnil(L);
    // Leaves coroutine.create, or nil when coroutine is not a table, with the table removed from
    // beneath it.
    lua_remove(L, -2);
    lua_getglobal(L, m_sName.c_str());
    if (lua_isnil(L, -1)) {
        // No Lua value under the unit's name: the lookup of the function
        // fails below with the same messages as a missing function.
        lua_pushnil(L);
        lua_remove(L, -2);
    } else {
        lua_getfield(L, -1, function.c_str());
        lua_remove(L, -2);
    }
    // Calls create with the function as its one argument; a nil create or a nil function fails
    // here and is logged.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        LogPrintf(&g_Log, errorLine, m_sName.c_str(), function.c_str());
        const char* message = lua_tostring(L, -1);
        LogPrintf(&g_Log, "LUA: %s\n", message ? message : "(error object is not a string)");
    }
    // luaL_ref pops the result, which is pushed back once to publish it as a global.
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_setglobal(L, entryName.c_str());
    m_Coroutines.push_back({entryName, reference});
    lua_settop(L, top);
}

void CUnit::CreateCoroutine(lua_State* L, const std::string& function)
{
    StartCoroutine(L, function, m_sName + "_coroutine",
                   "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::AddCoroutine(lua_State* L, const std::string& function)
{
    // Numbered from the count before adding: a unit named Tank with two coroutines gets
    // Tank_coroutine3. CreateCoroutine always uses the unnumbered name, so calling it twice
    // replaces that global but appends a second entry.
    const std::string name = m_sName + "_coroutine" + std::to_string(m_Coroutines.size() + 1);
    StartCoroutine(L, function, name, "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::ResumeCoroutine(lua_State* L)
{
    // The manager supplies the resume function; without a manager the reference is LUA_NOREF.
    const int resume = m_pUnitManager ? m_pUnitManager->GetResumeRef() : LUA_NOREF;
    // Indexing: the list may grow while a coroutine runs (AddCoroutine).
    for (std::size_t i = 0; i < m_Coroutines.size(); ++i) {
        // The name is copied because AddCoroutine during the call may reallocate m_Coroutines,
        // which would leave a reference dangling; the element itself is reached again by index.
        const std::string name = m_Coroutines[i].m_Name;
        const int top = lua_gettop(L);
        // Each call is resume(coroutine, unit).
        lua_rawgeti(L, LUA_REGISTRYINDEX, resume);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Coroutines[i].m_Reference);
        // The unit's Lua global is looked up once and kept in the registry; -1 means it has not
        // been looked up yet.
        if (m_iLuaRef == -1) {
            lua_getglobal(L, m_sName.c_str());
            m_iLuaRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_iLuaRef);
        int messageIndex = 0;
        // A failure is either a Lua error, with its message on top, or exactly two results with
        // false first and the message second, as coroutine.resume reports an error inside a
        // coroutine.
        if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0)
            messageIndex = lua_gettop(L);
        else if (lua_gettop(L) - top == 2 && lua_isboolean(L, top + 1) && !lua_toboolean(L, top + 1))
            messageIndex = top + 2;
        if (messageIndex != 0) {
            const unsigned failures = ++m_Coroutines[i].m_Failures;
            // Failures are counted per coroutine: the first kLoggedFailures are logged, later ones
            // only on multiples of kFailureLogInterval, and a note follows the kLoggedFailures-th.
            if (failures <= kLoggedFailures || failures % kFailureLogInterval == 0) {
                LogPrintf(&g_Log, "Error while updating units (coroutine %s).\n", name.c_str());
                const char* message = lua_tostring(L, messageIndex);
                LogPrintf(&g_Log, "LUA: %s\n", message ? message : "(error object is not a string)");
                if (failures == kLoggedFailures)
                    LogPrintf(&g_Log, "\t(further failures of this coroutine are logged once every %u frames)\n",
                              kFailureLogInterval);
            }
        }
        // Drops the results before the next coroutine.
        lua_settop(L, top);
        // The coroutine may have deleted this unit's manager entry; the
        // unit itself lives until the manager's loop is past it.
    }
}

//=============================================================================================
// [SECTION] Frame update
//=============================================================================================

void CUnit::Update(lua_State* L)
{
    // Frame order: animation set, scripts, culling, a transform update for software-skinned
    // meshes, speed and collision animations, then the debug display. m_DebugStrings lasts one
    // frame: it is drawn, then cleared.
    UpdateAnimationSet();
    if (L)
        ResumeCoroutine(L);

    // With culling on, the geometry object, its direct geometry children and the skeletal
    // modifiers follow this frame's frustum result.
    if (m_bUseFrustumCulling && m_pGeomObject) {
        m_bInFrustum = FrustumTest();
        m_pGeomObject->SetVisible(m_bInFrustum, false);
        ShowGeometry(m_pGeomObject, m_bInFrustum);
        m_pAnimationController->EnableSkeletalModifiers(m_bInFrustum);
    }

    if (m_pGeomObject && m_pGeomObject->GetNumMeshes() > 0 && m_pModel) {
        // If any mesh lacks hardware skinning and the unit is visible and in the frustum, the
        // model's world matrix and transforms are refreshed from its parent with the skeletal
        // modifiers off, then the modifiers are turned back on.
        bool allHardware = true;
        for (unsigned i = 0; i < m_pGeomObject->GetNumMeshes(); ++i) {
            const Mesh* mesh = m_pGeomObject->GetMesh(i);
            if (mesh && !mesh->IsHardwareSkinningEnabled())
                allHardware = false;
        }
        if (!allHardware && m_pGeomObject->IsVisible() && m_bInFrustum) {
            m_pAnimationController->EnableSkeletalModifiers(false);
            const Object* parent = m_pModel->GetParent();
            m_pModel->UpdateWorldMatrix(parent ? &parent->GetWorldMatrix() : nullptr);
            m_pModel->UpdateTransforms();
            m_pAnimationController->EnableSkeletalModifiers(true);
        }
    }

    UpdateSpeedDependentAnimations();
    UpdateCollisionAnimation();
    DrawDebugInfo();
    m_DebugStrings.clear();
}

//=============================================================================================
// [SECTION] Culling and visibility
//=============================================================================================

void CUnit::ShowGeometry(Object* parent, bool visible)
{
    // Only direct children of geometry type are changed; parent must not be null.
    for (Object* child : parent->GetChildren())
        if (IsGeom(child))
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

void CUnit::RebuildBoundingBox()
{
    if (!m_pGeomObject)
        return;
    const D3DXVECTOR3 lo = m_pGeomObject->GetLocalBoundsMin();
    const D3DXVECTOR3 hi = m_pGeomObject->GetLocalBoundsMax();
    // The box grows by (scale - 1) / 2 of its extent on each side: extent 10 with scale 1.5 grows
    // 2.5 per side, to 15. Scale 1 keeps the local bounds, and below 1 shrinks them.
    const D3DXVECTOR3 grow = (hi - lo) * ((m_fBoundingBoxScale - 1.0f) * 0.5f);
    const D3DXVECTOR3 a = lo - grow;
    const D3DXVECTOR3 b = hi + grow;
    // Corners 0-3 form the low-z face and 4-7 the high-z face, in the same x,y order. They are
    // model-local and are transformed by the model's world matrix where used.
    m_BoundingBoxCorners = {
        {a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
        {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z},
    };
}

bool CUnit::FrustumTest() const
{
    // With no frustum or no model the unit counts as visible.
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    if (!planes || !m_pModel)
        return true;
    // Before any camera has published its frustum every plane is zero;
    // nothing can be judged outside then.
    bool anyPlane = false;
    for (int p = 0; p < 6; ++p)
        if (planes[p].a != 0.0f || planes[p].b != 0.0f || planes[p].c != 0.0f || planes[p].d != 0.0f)
            anyPlane = true;
    if (!anyPlane)
        return true;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoundingBoxCorners[i], &m_pModel->GetWorldMatrix());
    // A box is reported outside only when all eight world corners lie on or behind one plane. A
    // box near a frustum corner can pass although outside, so errors go only toward visible.
    for (int p = 0; p < 6; ++p) {
        bool inside = false;
        for (const D3DXVECTOR3& c : corners)
            if (planes[p].a * c.x + planes[p].b * c.y + planes[p].c * c.z + planes[p].d > 0.0f)
                inside = true;
        if (!inside)
            return false;
    }
    return true;
}

void CUnit::SetUsageFrustumCulling(bool on)
{
    // Turning culling on only sets the flag, and the next Update applies it. Turning it off shows
    // everything and re-enables the skeletal modifiers at once.
    m_bUseFrustumCulling = on;
    if (on)
        return;
    if (m_pGeomObject) {
        m_pGeomObject->SetVisible(true, false);
        ShowGeometry(m_pGeomObject, true);
    }
    m_bInFrustum = true;
    m_pAnimationController->EnableSkeletalModifiers(true);
}

void CUnit::SetBoundingBoxScale(float scale)
{
    m_fBoundingBoxScale = scale;
    RebuildBoundingBox();
}

bool CUnit::IsInFrustum()
{
    // With culling on this is the result of the last Update; otherwise the test runs now.
    return m_bUseFrustumCulling ? m_bInFrustum : FrustumTest();
}

void CUnit::SetVisible(bool visible)
{
    // Needs a geometry object of geometry type and a model. The change applies to the model, when
    // it is geometry, and to its direct geometry children.
    if (!m_pGeomObject || !IsGeom(m_pGeomObject) || !m_pModel)
        return;
    if (IsGeom(m_pModel))
        static_cast<GeomObject*>(m_pModel)->SetVisible(visible, false);
    ShowGeometry(m_pModel, visible);
}

void CUnit::Link(Object* object)
{
    // Reparents object under the model and keeps its world placement. World is the local matrix
    // times the old parent's world matrix, or the local matrix alone without a parent. The new
    // local matrix is world times the inverse of the model's world matrix, in D3DX row-vector
    // order.
    if (!object || !m_pModel || object == m_pModel)
        return;
    Object* parent = object->GetParent();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m_pModel->GetWorldMatrix());
    D3DXMATRIX local = object->GetLocalMatrix();
    if (parent)
        local = local * parent->GetWorldMatrix();
    object->SetLocalMatrix(local * inverse);
    if (parent)
        parent->RemoveChild(object);
    m_pModel->AddChild(object);
}

void CUnit::Unlink(Object* object)
{
    // Moves object under the scene root, dividing out the root's local matrix, and removes it from
    // the model's children.
    if (!object || !m_pScene || !m_pScene->GetRoot() || !m_pModel)
        return;
    Object* root = m_pScene->GetRoot();
    Object* parent = object->GetParent();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &root->GetLocalMatrix());
    D3DXMATRIX local = object->GetLocalMatrix();
    if (parent)
        local = local * parent->GetWorldMatrix();
    object->SetLocalMatrix(local * inverse);
    m_pModel->RemoveChild(object);
    root->AddChild(object);
}

//=============================================================================================
// [SECTION] Debug display and settings
//=============================================================================================

const char* CUnit::GetUnitStateName(int state)
{
    // Unknown states give an empty string.
    switch (state) {
    case kMoving: return "Moving";
    case kResolve: return "Resolve";
    case kAvoid: return "Avoid";
    default: return "";
    }
}

void CUnit::DrawDebugInfo()
{
    if (!m_bOutputDebugInfo)
        return;
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);

    if (CResourceManager* resources = CResourceManager::GetInstance()) {
        // The text block is placed only when the position projects inside the normalized view
        // square and lies in front of the camera (positive view z).
        const D3DXMATRIX* view = resources->GetTransform(D3DTS_VIEW);
        const D3DXMATRIX* projection = resources->GetTransform(D3DTS_PROJECTION);
        IDirect3DDevice9* device = resources->GetDevice();
        D3DVIEWPORT9 viewport{};
        if (view && projection && device && SUCCEEDED(device->GetViewport(&viewport))) {
            D3DXVECTOR3 inView;
            D3DXVec3TransformCoord(&inView, &m_vPosition, view);
            D3DXVECTOR3 projected;
            D3DXVec3TransformCoord(&projected, &inView, projection);
            if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f &&
                inView.z > 0.0f) {
                const float w = static_cast<float>(viewport.Width), h = static_cast<float>(viewport.Height);
                // Maps projection space to pixels with y flipped: an 800 by 600 viewport at 0,0
                // puts projected (0, 0) at pixel 400, 300. Each line of text goes 10 pixels lower.
                const unsigned x = static_cast<unsigned>((w / 2 + viewport.X) * (projected.x + 1.0f));
                unsigned y = static_cast<unsigned>(h - (h / 2 + viewport.Y) * (projected.y + 1.0f));
                char line[256];
                auto text = [&](const std::string& s) {
                    debug->AddText(x, y, s, white);
                    y += 10;
                };
                text(m_sName);
                // The heading is kept in radians and shown in degrees.
                std::snprintf(line, sizeof line, "Angle: %f", m_fHeading * 180.0f / 3.1415927f);
                text(line);
                std::snprintf(line, sizeof line, "Speed: %f", m_fSpeed);
                text(line);
                std::snprintf(line, sizeof line, "State: %s", GetUnitStateName(m_eState));
                text(line);
                std::snprintf(line, sizeof line, "Position: %.1f, %.1f, %.1f", m_vPosition.x, m_vPosition.y,
                              m_vPosition.z);
                text(line);
                for (const std::string& s : m_DebugStrings)
                    text(s);
                for (const auto& [name, value] : m_Variables)
                    text(name + ": " + value);
            }
        }
    }

    const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 1.0f);
    // Draws a red triangle from the position along the direction, with length 5 times the radius
    // or 100 for a negative radius, and up by half that length. A blue triangle shows the turn
    // start direction when it is set.
    const float e = m_fRadius < 0.0f ? 100.0f : 5.0f * m_fRadius;
    const D3DXVECTOR3 a = m_vPosition + m_vDirection * e;
    const D3DXVECTOR3 b = m_vPosition + D3DXVECTOR3(0.0f, 0.0f, e / 2.0f);
    debug->AddLine(m_vPosition, a, red);
    debug->AddLine(m_vPosition, b, red);
    debug->AddLine(a, b, red);
    if (m_vTurnStartDirection.x != FLT_MAX) {
        const D3DXVECTOR3 a2 = m_vPosition + m_vTurnStartDirection * e;
        debug->AddLine(m_vPosition, a2, blue);
        debug->AddLine(m_vPosition, b, blue);
        debug->AddLine(a2, b, blue);
    }
    m_Path.DebugDraw(debug);
    // An unset destination (FLT_MAX) draws no box.
    if (m_vDestination.x != FLT_MAX)
        debug->AddBox(m_vDestination, 10.0f, 10.0f, 10.0f, white);
    if (m_pModel) {
        D3DXVECTOR3 corners[8];
        // The bounding box is drawn in world space, transformed the same way as in FrustumTest.
        for (int i = 0; i < 8; ++i)
            D3DXVec3TransformCoord(&corners[i], &m_BoundingBoxCorners[i], &m_pModel->GetWorldMatrix());
        debug->AddBoxCorners(corners, white);
    }
}

void CUnit::CopySettings(const CUnit& s)
{
    // Copies tuning values, state and flags from s; links, name, position, direction and
    // coroutines stay as they are.
    m_fSpeed = s.m_fSpeed;
    m_fResolveTime = s.m_fResolveTime;
    m_fRetryTime = s.m_fRetryTime;
    m_fHeading = s.m_fHeading;
    m_fRotationSpeed = s.m_fRotationSpeed;
    m_fZPosChangeSpeed = s.m_fZPosChangeSpeed;
    m_eState = s.m_eState;
    m_iSide = s.m_iSide;
    m_bGetPositionFromSurface = s.m_bGetPositionFromSurface;
    m_bAllowPriorityWhileResolving = s.m_bAllowPriorityWhileResolving;
    m_bOutputDebugInfo = s.m_bOutputDebugInfo;
    m_bAllowAvoidingCollisions = s.m_bAllowAvoidingCollisions;
    m_fAvoidEndTime = s.m_fAvoidEndTime;
    m_bUseAcceleration = s.m_bUseAcceleration;
    m_fMaxSpeed = s.m_fMaxSpeed;
    m_fMinSpeed = s.m_fMinSpeed;
    m_fAccelerationDist = s.m_fAccelerationDist;
    m_fDecelerationDist = s.m_fDecelerationDist;
    m_bUseRotAcceleration = s.m_bUseRotAcceleration;
    m_fMaxRotSpeed = s.m_fMaxRotSpeed;
    m_fMinRotSpeed = s.m_fMinRotSpeed;
    m_fRotAccelerationDist = s.m_fRotAccelerationDist;
    m_fRotDecelerationDist = s.m_fRotDecelerationDist;
    m_bPushLowerPriorityFromPath = s.m_bPushLowerPriorityFromPath;
    m_bUseFrustumCulling = s.m_bUseFrustumCulling;
    m_fBoundingBoxScale = s.m_fBoundingBoxScale;
    m_fScale = s.m_fScale;
}

bool CUnit::IsInFOV(const CUnit* other) const
{
    // False for null, for itself, for a unit at the same position, or with a zero direction.
    if (!other || other == this)
        return false;
    D3DXVECTOR3 to = other->m_vPosition - m_vPosition;
    D3DXVECTOR3 own = m_vDirection;
    if (D3DXVec3Length(&to) <= 0.0f || D3DXVec3Length(&own) <= 0.0f)
        return false;
    D3DXVec3Normalize(&to, &to);
    D3DXVec3Normalize(&own, &own);
    // The clamp keeps rounding from taking acos outside its domain. m_fFOV is a full angle in
    // radians, so pi/2 accepts units within 45 degrees either side, measured in 3D.
    const float cosine = std::clamp(D3DXVec3Dot(&to, &own), -1.0f, 1.0f);
    return std::acos(cosine) <= m_fFOV * 0.5f;
}
