// lua_Scene, lua_Object and lua_GeomObject: method tables, script methods,
// the per-frame debug update and the wrapper bookkeeping.
//
// [SECTION] Method tables
// [SECTION] lua_Object: life and per-frame update
// [SECTION] lua_Object: script methods
// [SECTION] lua_GeomObject
// [SECTION] lua_Scene
#include "Units/LuaScene.h"
#include "Units/VectorHelpers.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Platform/RegularExpression.h"
#include "Scene/AnimationController.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Scene/ObjectNameIterator.h"
#include "Units/Unit.h"
#include "Utils/Log.h"
#include "Utils/LuaStack.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <utility>
#include <vector>

//=============================================================================================
// [SECTION] Method tables
//=============================================================================================

const char* const lua_Object::s_LuaClassName = "lua_Object";
// The three class names are kept in the s_LuaClassName members beside the method tables; each
// table pairs a script-visible method name with a member and ends at its {nullptr, nullptr} entry.
const char* const lua_GeomObject::s_LuaClassName = "lua_GeomObject";
const char* const lua_Scene::s_LuaClassName = "lua_Scene";

// StartUnblockedAnimation and StartAnimation map to the same member, so a script sees no
// difference between them. Only this table lists the Rotate methods, SetScale, SetMatrixFromObject
// and OutputDebugInfo.
const LuaMethod<lua_Object> lua_Object::s_LuaMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

// The geometry table reuses most lua_Object members but maps Clone to CloneGeom. It has no entries
// for the Rotate methods, SetScale, OutputDebugInfo or GetDistanceToCamera, so scripts cannot call
// those on a geometry wrapper.
const LuaMethod<lua_GeomObject> lua_GeomObject::s_LuaMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_GeomObject::CloneGeom},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

const LuaMethod<lua_Scene> lua_Scene::s_LuaMethods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};

namespace {

// A new table {x, y, z} with the script's Vector metatable.
void PushVector(lua_State* L, float x, float y, float z)
{
    // The table gets three array slots, and the components go into indices 1, 2 and 3. The net
    // effect on the stack is one pushed table, whatever happens with the metatable.
    lua_createtable(L, 3, 0);
    lua_pushnumber(L, x);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, y);
    lua_rawseti(L, -2, 2);
    lua_pushnumber(L, z);
    lua_rawseti(L, -2, 3);
    // If no table named Vector exists, the lookup result is popped and the plain table is returned
    // without a metatable.
    lua_getglobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// A singular matrix makes D3DXMatrixInverse fail, and then the identity is returned in place of an
// undefined result.
D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX out;
    if (!D3DXMatrixInverse(&out, nullptr, &m))
        D3DXMatrixIdentity(&out);
    return out;
}

// An object with no parent is treated as having an identity world, so the Link and Unlink formulas
// work unchanged for objects at the top level.
D3DXMATRIX WorldOf(const Object* object)
{
    if (!object) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        return identity;
    }
    return object->GetWorldMatrix();
}

// The name argument of the scene's object look-ups (all three log the same line).
bool PopObjectName(lua_State* L, std::string* name)
{
    // Argument reads throughout this file pop from the top of the stack, so a method's arguments
    // are read from last to first.
    if (LuaPopString(L, -1, name))
        return true;
    LogPrintf(&g_Log, "Error in function Scene:GetObject bad parameters\n");
    return false;
}

// The object argument of Link and Unlink; null (with its log line) when the
// argument is no wrapper or wraps no object.
Object* PopLinkedChild(lua_State* L, const char* method)
{
    // Exactly one argument is popped, whether or not it turns out to be usable.
    lua_Object* other = nullptr;
    if (!LuaPopLuaObject(L, &other) || !other) {
        LogPrintf(&g_Log, "%s wrong argument passed\n", method);
        return nullptr;
    }
    Object* child = other->GetObject();
    if (!child)
        LogPrintf(&g_Log, "%s lua_Object does not have attached Object\n", method);
    return child;
}

} // namespace

//=============================================================================================
// [SECTION] lua_Object: life and per-frame update
//=============================================================================================

lua_Object::lua_Object() : m_pAnimationController(std::make_unique<AnimationController>()) {}

// The destructor unregisters the wrapper from its owning lua_Scene so the owner's list never keeps
// a freed pointer. The lua_Scene destructor sets the owner to null first, so wrappers that outlive
// their scene skip this call.
lua_Object::~lua_Object()
{
    if (m_bDebugOutput && m_pObject)
        LogPrintf(&g_Log, m_Kind == kKindGeomObject ? "\t\tLuaObject \"%s\" deleted.\n" : "\tLuaObject \"%s\" deleted.\n",
                  m_pObject->GetName().c_str());
    if (m_pOwner)
        m_pOwner->ForgetWrapper(this);
}

// This guard is used by almost every script method. A false result makes the method return 0
// values, so the script receives nothing back.
bool lua_Object::HasObject(const char* method) const
{
    if (m_pObject)
        return true;
    LogPrintf(&g_Log, "Object Error: %s called on a lua_Object without a scene object.\n", method);
    return false;
}

void lua_Object::LogObjectName() const
{
    LogPrintf(&g_Log, "\tObject name: \"%s\"\n", m_pObject ? m_pObject->GetName().c_str() : "");
}

// The overlay runs only after OutputDebugInfo(true). It writes the object's name at its screen
// position and then draws a wire cube around the position.
void lua_Object::Update()
{
    if (!m_bDebugOutput || !m_pObject)
        return;
    CResourceManager* cache = CResourceManager::GetInstance();
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXVECTOR3 p = *m_pObject->GetPosition();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    if (cache && cache->GetDevice()) {
        D3DVIEWPORT9 viewport{};
        cache->GetDevice()->GetViewport(&viewport);
        D3DXVECTOR3 view, projected;
        D3DXVec3TransformCoord(&view, &p, cache->GetTransform(D3DTS_VIEW));
        D3DXVec3TransformCoord(&projected, &view, cache->GetTransform(D3DTS_PROJECTION));
        // The name is drawn only when the point projects inside the clip square (-1..1 on x and y)
        // and lies in front of the camera (view z > 0).
        if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f && view.z > 0.0f) {
            // Worked example: with viewport X=0, Y=0, Width=800, Height=600 and a projected point
            // (0,0), x = 400*1 = 400 and y = 600 - 300*1 = 300. A point at projected y = 1 gives y
            // = 0. Both values are clamped at 0 before the unsigned conversion.
            const float x = (float(viewport.Width) * 0.5f + float(viewport.X)) * (projected.x + 1.0f);
            const float y = float(viewport.Height) - (float(viewport.Height) * 0.5f + float(viewport.Y)) * (projected.y + 1.0f);
            debug->AddText(unsigned(std::max(0.0f, x)), unsigned(std::max(0.0f, y)), m_pObject->GetName(), white);
        }
    }
    // The cube is drawn even when no device is present; only the name text depends on the device.
    const float h = m_BoundingBoxSize * 0.5f;
    D3DXVECTOR3 corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = p + D3DXVECTOR3((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
    // The first four edges join the z = -h face, the next four the z = +h face, and the last four
    // join each corner to the corner whose index differs by 4.
    const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        debug->AddLine(corner[edge[0]], corner[edge[1]], white);
}

//=============================================================================================
// [SECTION] lua_Object: script methods
//=============================================================================================

int lua_Object::GetPosition(lua_State* L)
{
    if (!HasObject("lua_Object::GetPosition"))
        return 0;
    // The result is a Vector-tagged table built by PushVector, not a reference to the object's
    // position, so changing it in the script does not move the object.
    const D3DXVECTOR3* p = m_pObject->GetPosition();
    PushVector(L, p->x, p->y, p->z);
    return 1;
}

int lua_Object::SetPosition(lua_State* L)
{
    if (!HasObject("Object::SetPosition"))
        return 0;
    float x = 0, y = 0, z = 0;
    // The script passes (x, y, z); z is read first because reads start at the top of the stack.
    if (!LuaPopNumber(L, &z) || !LuaPopNumber(L, &y) || !LuaPopNumber(L, &x)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function Object::SetPosition\n");
        LogObjectName();
        return 0;
    }
    D3DXMATRIX local;
    // The whole local matrix is replaced by a pure translation, so any rotation or scale set
    // earlier with RotateX or SetScale is discarded.
    D3DXMatrixTranslation(&local, x, y, z);
    m_pObject->SetLocalMatrix(local);
    // The world matrix is rebuilt right away from the parent's world matrix, or from identity when
    // there is no parent, so GetWorldMatrix reflects the new position immediately.
    const D3DXMATRIX parentWorld = WorldOf(m_pObject->GetParent());
    m_pObject->UpdateWorldMatrix(&parentWorld);
    return 0;
}

int lua_Object::AddAnimation(lua_State* L)
{
    if (!HasObject("AnimationController::AddAnimation"))
        return 0;
    // The animation controller reads its own arguments from the same Lua stack.
    m_pAnimationController->AddAnimation(L, m_pObject);
    return 0;
}

int lua_Object::StartAnimation(lua_State* L)
{
    if (!HasObject("AnimationController::Start"))
        return 0;
    m_pAnimationController->LuaStart(L);
    return 0;
}

int lua_Object::StopAnimation(lua_State* L)
{
    if (!HasObject("AnimationController::Stop"))
        return 0;
    m_pAnimationController->LuaStop(L);
    return 0;
}

int lua_Object::Link(lua_State* L)
{
    if (!HasObject("lua_Object::Link"))
        return 0;
    Object* child = PopLinkedChild(L, "lua_Object::Link");
    if (!child)
        return 0;
    // The child's world placement is kept: new local = old local * old parent world * inverse(new
    // parent world). For example, a child with no parent at translation (1,0,0), linked under a
    // parent at (5,0,0), gets local (-4,0,0). The child's current parent must still be attached
    // when this is computed, which is why detaching comes after.
    const D3DXMATRIX local = child->GetLocalMatrix() * WorldOf(child->GetParent()) * Inverse(m_pObject->GetWorldMatrix());
    child->SetLocalMatrix(local);
    if (Object* parent = child->GetParent())
        parent->RemoveChild(child);
    m_pObject->AddChild(child);
    return 0;
}

int lua_Object::Unlink(lua_State* L)
{
    if (!HasObject("lua_Object::Unlink"))
        return 0;
    Object* child = PopLinkedChild(L, "lua_Object::Unlink");
    if (!child)
        return 0;
    // The child moves back under the scene root, and the root's local matrix serves as the new
    // parent transform. With no scene or no root, the child is only removed from this object and
    // left without a parent.
    Object* root = m_pScene ? m_pScene->GetRoot() : nullptr;
    D3DXMATRIX rootLocal;
    D3DXMatrixIdentity(&rootLocal);
    if (root)
        rootLocal = root->GetLocalMatrix();
    child->SetLocalMatrix(child->GetLocalMatrix() * WorldOf(child->GetParent()) * Inverse(rootLocal));
    m_pObject->RemoveChild(child);
    if (root)
        root->AddChild(child);
    return 0;
}

int lua_Object::Clone(lua_State* L)
{
    if (!HasObject("lua_Object::Clone"))
        return 0;
    std::string suffix;
    if (!LuaPopString(L, -1, &suffix) || !m_pScene) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::Clone\n");
        LogObjectName();
        return 0;
    }
    // The clone is named after the original plus the suffix, so "Door" with "_2" gives "Door_2".
    // It is added to the scene, but no wrapper for it is returned.
    m_pScene->AddObject(Object::ObjectClone(*m_pObject, m_pObject->GetName() + suffix));
    return 0;
}

int lua_Object::GetName(lua_State* L)
{
    if (!HasObject("lua_Object::GetName"))
        return 0;
    lua_pushstring(L, m_pObject->GetName().c_str());
    return 1;
}

int lua_Object::GetParentName(lua_State* L)
{
    if (!HasObject("lua_Object::GetParentName"))
        return 0;
    lua_pushstring(L, m_pObject->GetParentName().c_str());
    return 1;
}

int lua_Object::IsAnimationStarted(lua_State* L)
{
    // No scene object is needed here, since the question goes only to this wrapper's own
    // controller. A missing name answers false instead of nothing.
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        LogObjectName();
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name));
    return 1;
}

int lua_Object::OutputDebugInfo(lua_State* L)
{
    // LuaCheckStack compares against the recorded top minus the one popped argument.
    const int top = lua_gettop(L);
    bool on = false;
    if (!LuaPopBoolean(L, &on)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
        LogObjectName();
        return 0;
    }
    // This flag switches Update's overlay and the deletion log lines; no scene object is needed to
    // set it.
    m_bDebugOutput = on;
    LuaCheckStack(L, top - 1, "lua_Object::OutputDebugInfo");
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* L)
{
    const int top = lua_gettop(L);
    float size = 0.0f;
    if (!LuaPopNumber(L, &size)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
        LogObjectName();
        return 0;
    }
    // The size is the cube's full edge length, and Update halves it. For example, 2 puts the
    // corners at plus or minus 1 from the position on each axis.
    m_BoundingBoxSize = size;
    LuaCheckStack(L, top - 1, "lua_Object::SetBoundingBoxSize");
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L)
{
    if (!HasObject("lua_Object::SetStartAnimationFromParent"))
        return 0;
    const int top = lua_gettop(L);
    bool value = false, recursive = false;
    // The script passes (value, recursive), so recursive is read first and reported as parameter
    // 2.
    if (!LuaPopBoolean(L, &recursive)) {
        LogPrintf(&g_Log, "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
        LogObjectName();
        return 0;
    }
    if (!LuaPopBoolean(L, &value)) {
        LogPrintf(&g_Log, "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
        LogObjectName();
        return 0;
    }
    m_pObject->SetStartAnimationFromParent(value, recursive);
    LuaCheckStack(L, top - 2, "lua_Object::SetStartAnimationFromParent");
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* L)
{
    if (!HasObject("lua_Object::GetDistanceToUnit"))
        return 0;
    const int top = lua_gettop(L);
    CUnit* unit = nullptr;
    // On a bad argument the script gets 0 rather than nil, so callers cannot tell an error from a
    // distance of zero.
    if (!LuaPopUnit(L, &unit) || !unit) {
        LogPrintf(&g_Log, "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        LogObjectName();
        lua_pushnumber(L, 0);
        return 1;
    }
    // The stack is checked before the distance is pushed, because the check expects only the one
    // popped argument to be gone.
    LuaCheckStack(L, top - 1, "lua_Object::GetDistanceToUnit");
    lua_pushnumber(L, PointDistance(*m_pObject->GetPosition(), unit->GetPosition()));
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* L)
{
    if (!HasObject("lua_Object::GetDistanceToCamera"))
        return 0;
    const Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
    // Without a scene or a current camera, the script gets 0.
    if (!camera) {
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, PointDistance(*m_pObject->GetPosition(), *camera->GetPosition()));
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* L)
{
    // The script passes (name, speed). No scene object is needed, because speeds are kept in the
    // wrapper's controller.
    float speed = 0.0f;
    if (!LuaPopNumber(L, &speed)) {
        LogPrintf(&g_Log, "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
        LogObjectName();
        return 0;
    }
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
        LogObjectName();
        return 0;
    }
    m_pAnimationController->SetAnimationSpeed(name, speed);
    return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State*)
{
    if (!HasObject("lua_Object::PrintHierarchyToLog"))
        return 0;
    LogPrintf(&g_Log, "Hierarchy.\n");
    // Depth first from a list of its own: a deep hierarchy costs heap, not stack.
    std::vector<std::pair<const Object*, std::size_t>> pending{{m_pObject, 0}};
    while (!pending.empty()) {
        const auto [object, depth] = pending.back();
        pending.pop_back();
        LogPrintf(&g_Log, "%s\"%s\"\n", std::string(depth, '-').c_str(), object->GetName().c_str());
        // Children are pushed in reverse so they come off the list in their original order. For
        // example, A with children B (which has child D) and C logs "A", "-B", "--D", "-C".
        for (auto child = object->GetChildren().rbegin(); child != object->GetChildren().rend(); ++child)
            pending.emplace_back(*child, depth + 1);
    }
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L)
{
    if (!HasObject("lua_Object::SetMatrixFromObject"))
        return 0;
    const int top = lua_gettop(L);
    lua_Object* other = nullptr;
    // A bad or empty argument is skipped without a log line; the stack check still expects one
    // argument popped.
    if (LuaPopLuaObject(L, &other) && other && other->GetObject())
        m_pObject->SetLocalMatrix(other->GetObject()->GetLocalMatrix());
    LuaCheckStack(L, top - 1, "lua_Object::SetMatrixFromObject");
    return 0;
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* L)
{
    if (!HasObject("lua_Object::SetMatrixFromObjectAbs"))
        return 0;
    const int top = lua_gettop(L);
    lua_Object* other = nullptr;
    // Another object's world matrix is written into this object's local matrix.
    if (LuaPopLuaObject(L, &other) && other && other->GetObject())
        m_pObject->SetLocalMatrix(other->GetObject()->GetWorldMatrix());
    LuaCheckStack(L, top - 1, "lua_Object::SetMatrixFromObjectAbs");
    return 0;
}

// RotateX, RotateY, RotateZ and RotateParentZ all use this one body. The axis letter picks the
// matrix, and 'p' falls to the z rotation in the else branch.
int lua_Object::Rotate(lua_State* L, char axis, const char* name)
{
    if (!HasObject(name))
        return 0;
    const int top = lua_gettop(L);
    float degrees = 0.0f;
    if (!LuaPopNumber(L, &degrees)) {
        LogPrintf(&g_Log, "Object Error: bad parameter (1) at function %s expected number\n", name);
        LogObjectName();
        return 0;
    }
    // Degrees are converted to radians, so 90 becomes about 1.5708.
    const float angle = degrees * 0.017453294f;
    D3DXMATRIX rotation;
    if (axis == 'x')
        D3DXMatrixRotationX(&rotation, angle);
    else if (axis == 'y')
        D3DXMatrixRotationY(&rotation, angle);
    else
        D3DXMatrixRotationZ(&rotation, angle);
    // About the object's own axis: the rotation comes first; about the
    // parent's z axis (RotateParentZ) it comes last.
    if (axis == 'p')
        m_pObject->SetLocalMatrix(m_pObject->GetLocalMatrix() * rotation);
    else
        m_pObject->SetLocalMatrix(rotation * m_pObject->GetLocalMatrix());
    // Rotate does not rebuild the world matrix, unlike SetPosition.
    LuaCheckStack(L, top - 1, name);
    return 0;
}

int lua_Object::RotateX(lua_State* L) { return Rotate(L, 'x', "lua_Object::RotateX"); }
int lua_Object::RotateY(lua_State* L) { return Rotate(L, 'y', "lua_Object::RotateY"); }
int lua_Object::RotateZ(lua_State* L) { return Rotate(L, 'z', "lua_Object::RotateZ"); }
int lua_Object::RotateParentZ(lua_State* L) { return Rotate(L, 'p', "lua_Object::RotateParentZ"); }

int lua_Object::SetScale(lua_State* L)
{
    if (!HasObject("lua_Object::SetScale"))
        return 0;
    const int top = lua_gettop(L);
    float factor = 0.0f;
    if (!LuaPopNumber(L, &factor)) {
        LogPrintf(&g_Log, "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n");
        LogObjectName();
        return 0;
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, factor, factor, factor);
    // The uniform scale multiplies onto the existing local matrix, so calls compound: SetScale(2)
    // twice gives a factor of 4. There is no way to set an absolute scale.
    m_pObject->SetLocalMatrix(scaling * m_pObject->GetLocalMatrix());
    LuaCheckStack(L, top - 1, "lua_Object::SetScale");
    return 0;
}

int lua_Object::GetEulerAngles(lua_State* L)
{
    if (!HasObject("lua_Object::GetEulerAngles"))
        return 0;
    const int top = lua_gettop(L);
    const D3DXMATRIX& w = m_pObject->GetWorldMatrix();
    // The clamp keeps rounding just past plus or minus 1 from making asin return NaN. The first
    // angle is always within minus pi/2 to pi/2.
    const float first = std::asin(std::clamp(w._13, -1.0f, 1.0f));
    const float turn = std::atan2(w._21, w._22);
    // 1.5707964 is the float value of pi/2, the top of asin's range. The second angle is negated
    // except when the first reaches that bound. All values are radians, and the third component is
    // always 0.
    PushVector(L, first, first < 1.5707964f ? -turn : turn, 0.0f);
    LuaCheckStack(L, top + 1, "lua_Object::GetEulerAngles");
    return 1;
}

//=============================================================================================
// [SECTION] lua_GeomObject
//=============================================================================================

lua_GeomObject::lua_GeomObject()
{
    // The kind tag makes lua_Scene::GetGeomObject reuse only geometry wrappers, and it gives the
    // base destructor's log line the deeper indentation.
    m_Kind = kKindGeomObject;
}

lua_GeomObject::~lua_GeomObject()
{
    // With debug output on, deleting a geometry wrapper logs two lines: this one, then the base
    // destructor's double-tabbed line.
    if (m_bDebugOutput && m_pObject)
        LogPrintf(&g_Log, "\tLuaGeomObject \"%s\" deleted.\n", m_pObject->GetName().c_str());
}

GeomObject* lua_GeomObject::GetGeomObject() const
{
    // The cast relies on lua_Scene::GetGeomObject, which attaches only objects returned by the
    // scene's GetGeomObject to wrappers of this kind.
    return static_cast<GeomObject*>(m_pObject);
}

namespace {

void LogGeomName(const lua_GeomObject* wrapper)
{
    LogPrintf(&g_Log, "\tlua_GeomObject name: \"%s\"\n",
              wrapper->GetObject() ? wrapper->GetObject()->GetName().c_str() : "");
}

// Whether a script's mesh number names one of the object's meshes; when not,
// the method's range line and the object's name are logged.
bool MeshInRange(const lua_GeomObject* wrapper, int meshIndex, const char* method)
{
    // For example, with 3 meshes the valid indices are 0 to 2. An object with no meshes logs the
    // range as [0, -1] and accepts nothing.
    const int count = int(wrapper->GetGeomObject()->GetNumMeshes());
    if (meshIndex >= 0 && meshIndex < count)
        return true;
    LogPrintf(&g_Log, "Error at function lua_GeomObject::%s, mesh number must be in range [%d, %d].\n", method, 0,
              count - 1);
    LogGeomName(wrapper);
    return false;
}

} // namespace

int lua_GeomObject::CloneGeom(lua_State* L)
{
    if (!HasObject("lua_GeomObject::Clone"))
        return 0;
    std::string suffix, parentName;
    // The script passes (suffix, parentName). A parent name that is not in the scene leaves the
    // clone's parent null instead of failing.
    if (!LuaPopString(L, -1, &parentName) || !LuaPopString(L, -1, &suffix) || !m_pScene) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_GeomObject::Clone\n");
        LogObjectName();
        return 0;
    }
    const auto& objects = m_pScene->GetObjects();
    const auto found = objects.find(parentName);
    Object* parent = found != objects.end() ? found->second : nullptr;
    GetGeomObject()->Clone(suffix, m_pScene, parent, nullptr, true, true, true);
    return 0;
}

int lua_GeomObject::IsVisible(lua_State* L)
{
    if (!HasObject("lua_GeomObject::IsVisible"))
        return 0;
    lua_pushboolean(L, GetGeomObject()->m_bVisible);
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* L)
{
    if (!HasObject("lua_GeomObject::SetVisible"))
        return 0;
    bool visible = false;
    if (!LuaPopBoolean(L, &visible)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
        LogObjectName();
        return 0;
    }
    GetGeomObject()->SetVisible(visible, true);
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* L)
{
    if (!HasObject("lua_GeomObject::AddMeshAnimation"))
        return 0;
    const int top = lua_gettop(L);
    float start = 0, end = 0;
    std::string name;
    // The script passes (name, start, end). The frame numbers come in as floats and are truncated,
    // so 10.7 becomes frame 10.
    if (!LuaPopNumber(L, &end) || !LuaPopNumber(L, &start) || !LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n");
        LogGeomName(this);
        return 0;
    }
    m_pAnimationController->AddMeshAnimation(name, m_pObject, int(start), int(end));
    LuaCheckStack(L, top - 3, "lua_GeomObject::AddMeshAnimation");
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* L)
{
    if (!HasObject("lua_GeomObject::AddSkeletalAnimation"))
        return 0;
    const int top = lua_gettop(L);
    float start = 0, end = 0;
    std::string name, root;
    // The script passes (name, root, start, end): four arguments, which matches the stack check
    // that expects top - 4.
    if (!LuaPopNumber(L, &end) || !LuaPopNumber(L, &start) || !LuaPopString(L, -1, &root) ||
        !LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n");
        LogGeomName(this);
        return 0;
    }
    m_pAnimationController->AddSkeletalAnimation(name, int(start), int(end), m_pScene, root, m_pObject->GetName());
    LuaCheckStack(L, top - 4, "lua_GeomObject::AddSkeletalAnimation");
    return 0;
}

int lua_GeomObject::SetMaterial(lua_State* L)
{
    if (!HasObject("lua_GeomObject::SetMaterial"))
        return 0;
    const int top = lua_gettop(L);
    float index = 0;
    std::string materialName;
    // The script passes (materialName, meshIndex). The index is read first, and the material is
    // looked up before the index is range-checked.
    if (!LuaPopNumber(L, &index)) {
        LogPrintf(&g_Log, "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
        LogGeomName(this);
        return 0;
    }
    if (!LuaPopString(L, -1, &materialName)) {
        LogPrintf(&g_Log, "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
        LogGeomName(this);
        return 0;
    }
    Material* material = m_pScene ? m_pScene->FindMaterial(materialName) : nullptr;
    if (!material) {
        LogPrintf(&g_Log, "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n", materialName.c_str());
        LogGeomName(this);
        return 0;
    }
    // Conversion truncates toward zero, so 1.9 selects mesh 1 and -0.5 becomes 0, which is
    // accepted.
    const int meshIndex = int(index);
    if (!MeshInRange(this, meshIndex, "SetMaterial"))
        return 0;
    GetGeomObject()->m_Meshes[std::size_t(meshIndex)]->SetMaterial(material);
    LuaCheckStack(L, top - 2, "lua_GeomObject::SetMaterial");
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* L)
{
    if (!HasObject("lua_GeomObject::GetMaterialName"))
        return 0;
    const int top = lua_gettop(L);
    float index = 0;
    if (!LuaPopNumber(L, &index)) {
        LogPrintf(&g_Log,
                  "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n");
        LogGeomName(this);
        return 0;
    }
    const int meshIndex = int(index);
    std::string name;
    // An out-of-range index or a material that is not a Material gives an empty string; once the
    // number has been read, exactly one string is always returned.
    if (MeshInRange(this, meshIndex, "GetMaterialName")) {
        const auto* material =
            dynamic_cast<const Material*>(GetGeomObject()->m_Meshes[std::size_t(meshIndex)]->GetMaterial());
        if (material)
            name = material->GetName();
    }
    LuaCheckStack(L, top - 1, "lua_GeomObject::GetMaterialName");
    lua_pushstring(L, name.c_str());
    return 1;
}

//=============================================================================================
// [SECTION] lua_Scene
//=============================================================================================

lua_Scene::~lua_Scene()
{
    // The destroy callback runs before the wrappers are detached.
    if (m_OnDestroy)
        m_OnDestroy();
    // Wrappers are not deleted here. Each is only cut loose so its own destructor does not call
    // back into this freed scene.
    for (lua_Object* wrapper : m_Wrappers)
        wrapper->SetOwner(nullptr);
}

bool lua_Scene::HasWrapper(const lua_Object* wrapper) const
{
    return std::find(m_Wrappers.begin(), m_Wrappers.end(), wrapper) != m_Wrappers.end();
}

// Only wrappers with an object are compared, and the first match of either kind is returned.
lua_Object* lua_Scene::FindWrapperByName(const std::string& name) const
{
    for (lua_Object* wrapper : m_Wrappers)
        if (wrapper->GetObject() && wrapper->GetObject()->GetName() == name)
            return wrapper;
    return nullptr;
}

void lua_Scene::AddWrapper(lua_Object* wrapper)
{
    // Adding the same wrapper twice keeps one entry.
    if (!HasWrapper(wrapper)) {
        m_Wrappers.push_back(wrapper);
        wrapper->SetOwner(this);
    }
}

void lua_Scene::ForgetWrapper(lua_Object* wrapper)
{
    // Every copy of the pointer is removed; a wrapper that is not in the list leaves it unchanged.
    m_Wrappers.erase(std::remove(m_Wrappers.begin(), m_Wrappers.end(), wrapper), m_Wrappers.end());
}

void lua_Scene::UpdateAll()
{
    // A copy: an update may not change the list, but stay safe if it does.
    const std::vector<lua_Object*> wrappers = m_Wrappers;
    // The HasWrapper check skips a wrapper that an earlier update in the same pass removed from
    // the list.
    for (lua_Object* wrapper : wrappers)
        if (HasWrapper(wrapper))
            wrapper->Update();
}

void lua_Scene::DeleteLuaObject(lua_State* L, lua_Object* wrapper)
{
    if (!wrapper)
        return;
    const int top = lua_gettop(L);
    // The name is captured before the delete, because the wrapper and its object pointer are gone
    // afterwards.
    const std::string name = wrapper->GetObject() ? wrapper->GetObject()->GetName() : std::string();
    // Its own userdata may no longer be in the global (a script can wrap a
    // name both ways); emptied, it is finalized harmlessly.
    if (LuaObjectUserdata* own = wrapper->GetUserdata())
        own->m_pObject = nullptr;
    // The wrapper's destructor calls ForgetWrapper, so this also removes it from m_Wrappers.
    delete wrapper;
    lua_getglobal(L, name.c_str());
    // A global that is not userdata gives null, and nothing is changed. A userdata that still
    // points at this address is emptied, and its metatable is removed so scripts can no longer
    // call methods on it.
    if (auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1))) {
        if (userdata->m_pObject == wrapper) {
            userdata->m_pObject = nullptr;
            lua_pushnil(L);
            lua_setmetatable(L, -2);
        }
    }
    lua_pop(L, 1);
    LuaCheckStack(L, top, "lua_Scene::DeleteLuaObject");
}

void lua_Scene::DeleteAllLuaObjects(lua_State* L)
{
    // This loop ends only because each delete removes the front wrapper through the destructor's
    // ForgetWrapper call.
    while (!m_Wrappers.empty())
        DeleteLuaObject(L, m_Wrappers.front());
}

int lua_Scene::BindNewWrapper(lua_State* L, lua_Object* wrapper, Object* object, const std::string& name)
{
    // The userdata that LuaBinding::Push just left on top is recorded, then stored in a global
    // named after the object (which pops it). Afterwards it is pushed again as the single return
    // value.
    wrapper->SetUserdata(static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1)));
    lua_setglobal(L, name.c_str());
    wrapper->SetObject(object);
    wrapper->SetScene(m_pScene);
    AddWrapper(wrapper);
    lua_getglobal(L, name.c_str());
    return 1;
}

int lua_Scene::GetObject(lua_State* L)
{
    std::string name;
    if (!PopObjectName(L, &name)) {
        lua_pushnil(L);
        return 1;
    }
    // A wrapper of either kind with this name is reused, and its global is returned without
    // creating a new wrapper.
    if (FindWrapperByName(name)) {
        lua_getglobal(L, name.c_str());
        return 1;
    }
    Object* object = nullptr;
    if (m_pScene) {
        const auto found = m_pScene->GetObjects().find(name);
        if (found != m_pScene->GetObjects().end())
            object = found->second;
    }
    if (!object) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    return BindNewWrapper(L, LuaBinding<lua_Object>::Push(L, new lua_Object()), object, name);
}

int lua_Scene::GetGeomObject(lua_State* L)
{
    std::string name;
    if (!PopObjectName(L, &name)) {
        lua_pushnil(L);
        return 1;
    }
    // Only a geometry wrapper is reused. A plain wrapper with the same name logs the warning, and
    // a new geometry wrapper then replaces that name's global.
    for (lua_Object* wrapper : m_Wrappers) {
        if (!wrapper->GetObject() || wrapper->GetObject()->GetName() != name)
            continue;
        if (wrapper->GetKind() == lua_Object::kKindGeomObject) {
            lua_getglobal(L, name.c_str());
            return 1;
        }
        LogPrintf(&g_Log, "Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
    }
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    return BindNewWrapper(L, LuaBinding<lua_GeomObject>::Push(L, new lua_GeomObject()), object, name);
}

int lua_Scene::HasObject(lua_State* L)
{
    std::string name;
    if (!PopObjectName(L, &name)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    bool found = false;
    if (m_pScene) {
        const auto it = m_pScene->GetObjects().find(name);
        // A name present in the scene's map with a null pointer counts as absent.
        found = it != m_pScene->GetObjects().end() && it->second;
    }
    lua_pushboolean(L, found);
    return 1;
}

int lua_Scene::FillTable(lua_State* L, bool geomOnly)
{
    const char* label = geomOnly ? "Scene::FillTableWithGeomObjectNames" : "Scene::FillTableWithObjects";
    // The stack must hold at most the table and the pattern, with the pattern on top. Anything
    // more clears the whole stack and returns nothing.
    if (lua_gettop(L) > 2) {
        LogPrintf(&g_Log, geomOnly ? "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n"
                                   : "Error at function CUnit::FillTableWithObjects invalid parameter count.\n");
        lua_settop(L, 0);
        return 0;
    }
    const int top = lua_gettop(L);
    std::string pattern;
    if (!LuaPopString(L, -1, &pattern)) {
        LogPrintf(&g_Log, geomOnly ? "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n"
                                   : "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n");
        return 0;
    }
    // A missing table or a missing scene returns nothing and leaves the table argument on the
    // stack.
    if (!lua_istable(L, -1) || !m_pScene)
        return 0;
    int count = 0;
    const ObjectNameQuery query = m_pScene->QueryObjects(pattern);
    if (geomOnly) {
        for (GeomObjectNameIterator it(query); !it.IsEnd(); it.Next()) {
            lua_pushstring(L, it.GetName().c_str());
            // Names fill indices 1..n, and n is returned. For example, three matches write t[1] to
            // t[3] and return 3. Indices above n that were set earlier are left as they were.
            lua_rawseti(L, -2, ++count);
        }
    } else {
        for (ObjectNameIterator it(query); !it.IsEnd(); it.Next()) {
            lua_pushstring(L, it.GetName().c_str());
            lua_rawseti(L, -2, ++count);
        }
    }
    lua_pop(L, 1);
    LuaCheckStack(L, top - 2, label);
    lua_pushnumber(L, count);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* L) { return FillTable(L, false); }
int lua_Scene::FillTableWithGeomObjectNames(lua_State* L) { return FillTable(L, true); }

int lua_Scene::CloneUnitObject(lua_State* L)
{
    bool copyMeshes = true;
    // The read's result is ignored, so a missing third argument does not fail the call.
    LuaPopBoolean(L, &copyMeshes);
    std::string postfix, name;
    if (!LuaPopString(L, -1, &postfix)) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n", name.c_str());
        return 0;
    }
    // The hierarchy above the unit's mesh: its parent (the unit's dummy).
    // An object hanging right under the scene root is cloned alone, never
    // the whole scene.
    Object* root = object->GetParent();
    // When the found object has no parent or sits directly under the scene root, it is cloned
    // alone. m_pScene is known to be non-null here, because the object was found through it.
    if (!root || root == m_pScene->GetRoot())
        root = object;

    // A breadth-first order guarantees each parent is handled before its children, so the clones
    // map already holds a cloned parent when its children are reached.
    std::vector<Object*> order;
    std::deque<Object*> queue{root};
    while (!queue.empty()) {
        Object* current = queue.front();
        queue.pop_front();
        order.push_back(current);
        for (Object* child : current->GetChildren())
            queue.push_back(child);
    }
    static const CRegularExpression kUnitPart("(.+)(_Dummy01|_Bip01)");
    std::map<Object*, Object*> clones;
    std::vector<GeomObject*> made;
    for (Object* source : order) {
        // Non-geometry objects are not cloned, so geometry under them keeps the original parent,
        // since the clones lookup misses.
        if (source->GetType() != kObjectTypeGeom)
            continue;
        auto* geom = static_cast<GeomObject*>(source);
        Object* parent = source->GetParent();
        const auto cloned = clones.find(parent);
        Object* newParent = cloned != clones.end() ? cloned->second : parent;
        GeomObject* clone = geom->Clone(postfix, m_pScene, newParent, nullptr, copyMeshes, false, false);
        if (!clone)
            continue;
        // Whatever parent Clone attached the copy to is replaced by newParent. For the first
        // object this is the original's own parent.
        if (Object* old = clone->GetParent())
            old->RemoveChild(clone);
        if (newParent)
            newParent->AddChild(clone);
        std::vector<std::string> match;
        const std::string& sourceName = source->GetName();
        // For example, "Tank_Dummy01" with postfix "_2" becomes "Tank_2_Dummy01". Names that do
        // not match keep the name Clone gave them.
        if (kUnitPart.Matches(sourceName, &match))
            clone->SetName(match[1] + postfix + match[2]);
        clones[source] = clone;
        m_pScene->AddObject(clone);
        made.push_back(clone);
    }
    // Bone-name suffixes are appended only after every clone exists, and only to the meshes of
    // clones made in this call.
    for (GeomObject* clone : made)
        for (Mesh* mesh : clone->m_Meshes)
            if (mesh)
                mesh->AppendBoneNameSuffix(postfix);
    // The script gets back the requested name with the postfix appended, for example "Tank" with
    // "_2" gives "Tank_2".
    lua_pushstring(L, (name + postfix).c_str());
    return 1;
}
