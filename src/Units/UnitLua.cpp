// The Lua methods of the "Unit" class. Each reads its arguments from the
// top of the stack, last first; a bad argument is one log line (mostly
// followed by the unit's name) and the method returns its failure result
// instead of raising a Lua error. Only a userdata of the wrong class where
// a unit or scene object is expected raises the Lua type error.
#include "Units/Unit.h"

#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Units/LuaScene.h"
#include "Units/NetSurface.h"
#include "Units/RegularNet.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>

// Each entry in the included method list expands to one row of this table. The "+ 2" skips the
// first two characters of the stringified member name, so L_SetPosition is registered as
// "SetPosition". The trailing pair of nulls marks the end of the table.
const LuaMethod<CUnit> CUnit::s_LuaMethods[] = {
#define BRINDLECOURT_UNIT_LUA_METHOD(name) {#name + 2, &CUnit::name},
#include "Units/UnitLuaMethods.inl"
#undef BRINDLECOURT_UNIT_LUA_METHOD
    {nullptr, nullptr},
};

namespace {

// Factor applied to every angle a script passes in (rotation speed and user angles).
// L_GetRotationSpeed multiplies by 57.295776 to go back, so setting 90 and reading it again
// returns about 90.
constexpr float kDegrees = 0.017453294f;

// Writes the message exactly as given. Unless withName is false, it adds a second, indented line
// that names the unit, so a log full of errors shows which script instance caused each one.
void Bad(const CUnit& unit, const char* message, bool withName = true)
{
    LogPrintf(&g_Log, "%s", message);
    if (withName)
        LogPrintf(&g_Log, "\tUnit name: \"%s\"\n", unit.GetName().c_str());
}

// The older form of the stack check.
void OldCheck(lua_State* L, int before, int expected, const char* line)
{
    // Silent when the stack size matches. Otherwise it logs the caller's line plus the size before
    // the call and now. Callers pass their saved top as before, so a mismatch shows how far the
    // method drifted.
    if (lua_gettop(L) == expected)
        return;
    LogPrintf(&g_Log, "%s", line);
    LogPrintf(&g_Log, "       Stack size before %d after %d\n", before, lua_gettop(L));
}

// Pushes exactly one value: a fresh array table {x, y, z} at indices 1 to 3.
void PushPoint(lua_State* L, const D3DXVECTOR3& p)
{
    lua_createtable(L, 3, 0);
    lua_pushnumber(L, p.x);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, p.y);
    lua_rawseti(L, -2, 2);
    lua_pushnumber(L, p.z);
    lua_rawseti(L, -2, 3);
    // lua_getglobal always pushes one value. lua_setmetatable consumes the table, and otherwise
    // the pop removes the non-table. Either way only the point is left, plain if the Vector global
    // is missing.
    lua_getglobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// Three numbers x, y, z (read z first).
bool PopPoint(lua_State* L, D3DXVECTOR3* out)
{
    // The pops short-circuit at the first failure. A bad y leaves z already popped and written,
    // and x still on the stack. Callers only log and return in that case.
    return LuaPopNumber(L, &out->z) && LuaPopNumber(L, &out->y) && LuaPopNumber(L, &out->x);
}

// A scene object argument: a userdata of class "lua_Object" (anything else
// raises the type error) that wraps an object.
bool PopSceneObject(lua_State* L, Object** out)
{
    // If the pop fails, nothing is written to *out.
    lua_Object* wrapper = nullptr;
    if (!LuaPopLuaObject(L, &wrapper))
        return false;
    *out = wrapper ? wrapper->GetObject() : nullptr;
    // An empty wrapper also returns false, so callers treat it like a bad argument. The type error
    // for a foreign userdata is raised inside LuaPopLuaObject, not here.
    return *out != nullptr;
}

// One argument read from the top of the stack; a missing or mistyped one
// is the method's log line.
bool PopArg(lua_State* L, float* out)
{
    return LuaPopNumber(L, out);
}
bool PopArg(lua_State* L, std::string* out)
{
    return LuaPopString(L, out);
}
bool PopArg(lua_State* L, D3DXVECTOR3* out)
{
    return PopPoint(L, out);
}
bool PopArg(lua_State* L, CUnit** out)
{
    return LuaPopUnit(L, out);
}

// Pops one argument. On failure it logs the caller's message followed by the unit name and returns
// false. Callers then return at once, leaving any earlier arguments on the stack.
template <class T>
bool Arg(const CUnit& unit, lua_State* L, T* out, const char* bad)
{
    if (PopArg(L, out))
        return true;
    Bad(unit, bad);
    return false;
}

// The name, cycles, blend, children and reset arguments of a blended
// animation start, read last first.
struct BlendedStart
{
    std::string name;
    float cycles = 0, blend = 0;
    bool children = false, reset = false;
};

// Pops in reverse order: reset, children, blend, cycles, name. bad records the 1-based position of
// the first argument that fails. For example, an unusable third argument (blend) pops reset and
// children, then logs "bad parameter 3".
bool PopBlendedStart(const CUnit& unit, lua_State* L, const char* method, BlendedStart* out)
{
    int bad = 0;
    if (!LuaPopBoolean(L, &out->reset))
        bad = 5;
    else if (!LuaPopBoolean(L, &out->children))
        bad = 4;
    else if (!LuaPopNumber(L, &out->blend))
        bad = 3;
    else if (!LuaPopNumber(L, &out->cycles))
        bad = 2;
    else if (!LuaPopString(L, &out->name))
        bad = 1;
    if (bad == 0)
        return true;
    // 160 bytes covers the fixed text plus the short method names passed in this file. snprintf
    // would truncate anything longer instead of overrunning.
    char line[160];
    std::snprintf(line, sizeof line, "Units Error: bad parameter %d at function Unit::%s\n", bad, method);
    Bad(unit, line);
    return false;
}

using FloatApply = void (*)(CUnit&, float);
using BoolApply = void (*)(CUnit&, bool);

// Shared body of the one-number setters. top is taken before the pop, so the optional check
// expects top - 1. The method always returns zero results, even after a bad argument. The appliers
// are captureless lambdas, which convert to this function pointer type.
int NumberSetter(CUnit& unit, lua_State* L, const char* bad, const char* check, FloatApply apply)
{
    const int top = lua_gettop(L);
    float value = 0.0f;
    if (!LuaPopNumber(L, &value)) {
        Bad(unit, bad);
        return 0;
    }
    apply(unit, value);
    if (check)
        LuaCheckStack(L, top - 1, check);
    return 0;
}

// Same pattern as NumberSetter for one boolean argument. A failed pop logs with the unit name and
// skips apply, so the unit keeps its previous setting.
int BoolSetter(CUnit& unit, lua_State* L, const char* bad, const char* check, BoolApply apply)
{
    const int top = lua_gettop(L);
    bool value = false;
    if (!LuaPopBoolean(L, &value)) {
        Bad(unit, bad);
        return 0;
    }
    apply(unit, value);
    if (check)
        LuaCheckStack(L, top - 1, check);
    return 0;
}

// Getter helper: pushes one number and always reports one result. When check is non-null, it
// verifies that the stack grew by exactly one.
int PushNumber(lua_State* L, float value, const char* check)
{
    const int top = lua_gettop(L);
    lua_pushnumber(L, value);
    if (check)
        LuaCheckStack(L, top + 1, check);
    return 1;
}

int PushBool(lua_State* L, bool value, const char* check)
{
    const int top = lua_gettop(L);
    lua_pushboolean(L, value ? 1 : 0);
    if (check)
        LuaCheckStack(L, top + 1, check);
    return 1;
}

// Uses pushlstring with the explicit size, so the whole std::string is passed to Lua, including
// any embedded zero bytes.
int PushString(lua_State* L, const std::string& value, const char* check)
{
    const int top = lua_gettop(L);
    lua_pushlstring(L, value.data(), value.size());
    if (check)
        LuaCheckStack(L, top + 1, check);
    return 1;
}

} // namespace

//=============================================================================================
// [SECTION] Placement and position queries
//=============================================================================================

int CUnit::L_SetPosition(lua_State* L)
{
    // Script passes x, y, z. A bad argument returns zero results, so the script sees nil. This
    // setter does no stack check.
    D3DXVECTOR3 p;
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::SetPosition\n"))
        return 0;
    SetPositionChecked(p);
    return 0;
}

int CUnit::L_ForceSetPosition(lua_State* L)
{
    // The three coordinate pops lower the stack by three, which is what the check after
    // ForceSetPosition expects.
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::ForceSetPosition\n"))
        return 0;
    ForceSetPosition(p);
    LuaCheckStack(L, top - 3, "CUnit::ForceSetPosition");
    return 0;
}

int CUnit::L_SetRandomPosition(lua_State* L)
{
    // The script passes a centre x, y, z and a fourth number. values[3] is handed to
    // SetRandomPosition as its second argument.
    const int top = lua_gettop(L);
    float values[4] = {};
    static const char* const messages[4] = {
        "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(2) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(3) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n",
    };
    // Counting down fills values in argument order, because the last argument is on top. The
    // fourth argument is checked first, so "bad parameter(4)" wins when several are wrong.
    for (int i = 3; i >= 0; --i)
        if (!LuaPopNumber(L, &values[i])) {
            Bad(*this, messages[i]);
            // A bad argument still returns one result, false, so the script sees the same type as
            // a failed placement.
            lua_pushboolean(L, 0);
            return 1;
        }
    const bool placed = SetRandomPosition(D3DXVECTOR3(values[0], values[1], values[2]), values[3]);
    lua_pushboolean(L, placed ? 1 : 0);
    // Four numbers popped and one boolean pushed: the stack ends three lower than it started.
    LuaCheckStack(L, top - 4 + 1, "Unit::SetRandomPosition");
    return 1;
}

int CUnit::L_GetPosition(lua_State* L)
{
    // Returns a new Vector table on every call. Scripts that change it do not move the unit.
    PushPoint(L, m_vPosition);
    return 1;
}

int CUnit::L_GetDirection(lua_State* L)
{
    D3DXVECTOR3 d = m_vDirection;
    // Only a non-zero direction is normalised. A zero vector is returned as (0, 0, 0) instead of
    // being divided by its zero length.
    if (D3DXVec3Length(&d) > 0.0f)
        D3DXVec3Normalize(&d, &d);
    PushPoint(L, d);
    return 1;
}

int CUnit::L_GetName(lua_State* L)
{
    // No arguments are read. The name is pushed with its exact length.
    return PushString(L, m_sName, nullptr);
}

int CUnit::L_SetPositionFromObject(lua_State* L)
{
    const int top = lua_gettop(L);
    Object* object = nullptr;
    // A failed pop or an empty wrapper returns silently, with no log line. Unlike most methods
    // here, the unit name is not reported.
    if (!PopSceneObject(L, &object))
        return 0;
    SetPositionFromObject(object);
    LuaCheckStack(L, top - 1, "lua_Object::SetPositionFromObject");
    return 0;
}

int CUnit::L_IsValidSurfacePosition(lua_State* L)
{
    const int top = lua_gettop(L);
    float x = 0, y = 0, z = 0;
    const char* bad = nullptr;
    // Pops z, then y, then x. The first one that fails picks the message, so the numbers in the
    // text follow the script's argument order.
    if (!LuaPopNumber(L, &z))
        bad = "Units Error: bad parameter(3) at function Unit::IsValidSurfacePosition\n";
    else if (!LuaPopNumber(L, &y))
        bad = "Units Error: bad parameter(2) at function Unit::IsValidSurfacePosition\n";
    else if (!LuaPopNumber(L, &x))
        bad = "Units Error: bad parameter(1) at function Unit::IsValidSurfacePosition\n";
    if (bad) {
        Bad(*this, bad);
        lua_pushboolean(L, 0);
        return 1;
    }
    D3DXVECTOR3 ground(x, y, z);
    // Without a surface, every position counts as valid. With one, the answer is whether
    // GetHeightAt finds ground at (x, y). The height it writes into ground is not returned to the
    // script.
    const bool valid = !m_pSurface || m_pSurface->GetHeightAt(x, y, &ground);
    lua_pushboolean(L, valid ? 1 : 0);
    // Three numbers popped and one boolean pushed.
    LuaCheckStack(L, top - 3 + 1, "CUnit::IsValidSurfacePosition");
    return 1;
}

int CUnit::L_GetRandomSurfacePosition(lua_State* L)
{
    // The optional argument is read and discarded only when the stack holds exactly one non-nil
    // value. Any other stack layout is left as it is. A non-number there logs and returns nothing.
    if (lua_gettop(L) == 1 && !lua_isnil(L, -1)) {
        float ignored = 0.0f;
        if (!LuaPopNumber(L, &ignored)) {
            Bad(*this, "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
            return 0;
        }
    }
    D3DXVECTOR3 p;
    // Returns a point table, or nil when no random surface position is found.
    if (GetRandomSurfacePosition(&p))
        PushPoint(L, p);
    else
        lua_pushnil(L);
    return 1;
}

int CUnit::L_GetRandomSurfacePositionEx(lua_State* L)
{
    const int top = lua_gettop(L);
    float values[5] = {};
    static const char* const messages[5] = {
        "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(2) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(3) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(4) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(5) at function Unit::GetRandomSurfacePositionEx expected number \n",
    };
    // Five numbers in argument order: a centre x, y, z, then two values passed on to
    // GetRandomNodeInRing.
    for (int i = 4; i >= 0; --i)
        if (!LuaPopNumber(L, &values[i])) {
            Bad(*this, messages[i]);
            return 0;
        }
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    NetNode* node = nullptr;
    // Three sources are tried in order. First, a node in the ring, when the surface exists and is
    // valid. Next, the unit's own random surface position. Last, the origin. So once the arguments
    // are read, the script always gets a point.
    if (m_pSurface && m_pSurface->IsValid())
        node = m_pSurface->GetRandomNodeInRing(D3DXVECTOR3(values[0], values[1], values[2]), values[3], values[4]);
    if (node)
        p = node->GetPosition();
    else if (!GetRandomSurfacePosition(&p))
        p = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    PushPoint(L, p);
    LuaCheckStack(L, top - 5 + 1, "CUnit::GetRandomSurfacePositionEx");
    return 1;
}

int CUnit::L_GetRandomSurfacePositionCollection(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!Arg(*this, L, &name,
             "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n"))
        return 0;
    // Without a unit manager the script gets (0, 0, 0), not nil. Stack: one string popped and one
    // point pushed, so the size is unchanged.
    PushPoint(L, m_pUnitManager ? m_pUnitManager->GetRandomCollectionPosition(name) : D3DXVECTOR3(0, 0, 0));
    LuaCheckStack(L, top, "CUnit::GetRandomSurfacePositionCollection");
    return 1;
}

int CUnit::L_GetDistanceToUnit(lua_State* L)
{
    const int top = lua_gettop(L);
    CUnit* other = nullptr;
    // A bad argument and a nil unit both return false instead of a number. Scripts must check the
    // result's type before using it as a distance.
    if (!Arg(*this, L, &other, "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!other) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const D3DXVECTOR3 d = other->m_vPosition - m_vPosition;
    lua_pushnumber(L, D3DXVec3Length(&d));
    OldCheck(L, top, top, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n");
    return 1;
}

int CUnit::L_GetDistanceToObject(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_Object* wrapper = nullptr;
    if (!LuaPopLuaObject(L, &wrapper)) {
        Bad(*this, "Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    Object* object = wrapper ? wrapper->GetObject() : nullptr;
    // false is returned for an empty wrapper or an object without a position, the same value as
    // for a bad argument.
    if (!object || !object->GetPosition()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const D3DXVECTOR3 d = *object->GetPosition() - m_vPosition;
    lua_pushnumber(L, D3DXVec3Length(&d));
    LuaCheckStack(L, top, "CUnit::GetDistanceToObject");
    return 1;
}

int CUnit::L_GetNearestUnit(lua_State* L)
{
    const int top = lua_gettop(L);
    // The result is whatever Lua global carries the nearest unit's name. If no global is set under
    // that name, lua_getglobal pushes nil, the same as when no nearest unit is found.
    CUnit* nearest = m_pUnitManager ? m_pUnitManager->FindNearestUnit(this) : nullptr;
    if (nearest)
        lua_getglobal(L, nearest->m_sName.c_str());
    else
        lua_pushnil(L);
    LuaCheckStack(L, top + 1, "CUnit::GetNearestUnit");
    return 1;
}

int CUnit::L_IsInFOV(lua_State* L)
{
    const int top = lua_gettop(L);
    CUnit* other = nullptr;
    // The log and stack-check labels say "IsInfront". They name this method.
    if (!Arg(*this, L, &other, "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, IsInFOV(other) ? 1 : 0);
    LuaCheckStack(L, top, "CUnit::IsInfront");
    return 1;
}

int CUnit::L_SetFOV(lua_State* L)
{
    // The value goes to SetFOV unchanged. In this file only the rotation speed and user angles are
    // multiplied by kDegrees.
    return NumberSetter(*this, L, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n", "CUnit::SetFOV",
                        [](CUnit& u, float v) { u.SetFOV(v); });
}

int CUnit::L_GetRadius(lua_State* L)
{
    // Plain getter; there is no stack check.
    return PushNumber(L, m_fRadius, nullptr);
}

int CUnit::L_SetRadius(lua_State* L)
{
    return NumberSetter(*this, L, "Units Error: bad parameters at function Unit::SetRadius \n", nullptr,
                        [](CUnit& u, float v) { u.SetRadius(v); });
}

int CUnit::L_GetGeomObjectName(lua_State* L)
{
    // A unit without a geometry object returns an empty string rather than nil.
    return PushString(L, m_pGeomObject ? m_pGeomObject->GetName() : std::string(), "CUnit::GetGeomObjectName");
}

int CUnit::L_GetRootDummyName(lua_State* L)
{
    // Pushes the name of m_pModel, or an empty string when the unit has none.
    return PushString(L, m_pModel ? m_pModel->GetName() : std::string(), "CUnit::GetRootDummyName");
}

//=============================================================================================
// [SECTION] Movement and paths
//=============================================================================================

int CUnit::L_BuildPath(lua_State* L)
{
    // Pops x, y, z and returns BuildPathTo's boolean. A bad argument returns zero results (nil)
    // instead of false.
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::BuildPath\n"))
        return 0;
    lua_pushboolean(L, BuildPathTo(p) ? 1 : 0);
    LuaCheckStack(L, top - 3 + 1, "CUnit::BuildPath");
    return 1;
}

int CUnit::L_FollowPath(lua_State* L)
{
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n"))
        return 0;
    // The check runs before FollowPathStep, so it sees the stack just after the three pops.
    LuaCheckStack(L, top - 3, "CUnit::FollowPath");
    FollowPathStep(p);
    return 0;
}

int CUnit::L_MoveTo(lua_State* L)
{
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n"))
        return 0;
    // As in FollowPath, the stack is checked right after the pops, before the step is taken.
    LuaCheckStack(L, top - 3, "CUnit::MoveTo");
    MoveToStep(p);
    return 0;
}

int CUnit::L_FollowRoundPath(lua_State* L)
{
    const int top = lua_gettop(L);
    Object* end = nullptr;
    Object* centre = nullptr;
    // The arguments are (centre, end) and end is on top, so it is popped first. These two messages
    // go straight to the log, without the unit name.
    if (!PopSceneObject(L, &end)) {
        LogPrintf(&g_Log, "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n");
        return 0;
    }
    if (!PopSceneObject(L, &centre)) {
        LogPrintf(&g_Log, "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n");
        return 0;
    }
    // If either object has no position, the step is skipped without a log. The stack check below
    // still runs.
    if (centre->GetPosition() && end->GetPosition())
        FollowRoundPathStep(*centre->GetPosition(), *end->GetPosition());
    LuaCheckStack(L, top - 2, "CUnit::FollowRoundPath");
    return 0;
}

int CUnit::L_FollowRoundPathPos(lua_State* L)
{
    float values[6] = {};
    static const char* const messages[6] = {
        "Units Error: bad parameter(1) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(2) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(3) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(4) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(5) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n",
    };
    // Six numbers in argument order: centre x, y, z, then end x, y, z. This is the numeric form of
    // FollowRoundPath.
    for (int i = 5; i >= 0; --i)
        if (!LuaPopNumber(L, &values[i])) {
            Bad(*this, messages[i]);
            return 0;
        }
    FollowRoundPathStep(D3DXVECTOR3(values[0], values[1], values[2]), D3DXVECTOR3(values[3], values[4], values[5]));
    return 0;
}

int CUnit::L_Move(lua_State*)
{
    // Reads no arguments and returns nothing.
    Move();
    return 0;
}

int CUnit::L_OnPosition(lua_State* L)
{
    // No arguments; returns the stored on-position flag as a boolean.
    return PushBool(L, m_bOnPosition, nullptr);
}

int CUnit::L_GetPathLength(lua_State* L)
{
    // The path length comes from m_Path. The check expects exactly one value pushed.
    return PushNumber(L, m_Path.GetLength(), "CUnit::GetPathLength");
}

int CUnit::L_GetPositionOnPath(lua_State* L)
{
    // Returns the stored distance along the path, m_fPathPosition.
    return PushNumber(L, m_fPathPosition, "CUnit::GetPositionOnPath");
}

int CUnit::L_SetPositionOnPath(lua_State* L)
{
    const int top = lua_gettop(L);
    float distance = 0.0f;
    // A bad argument returns zero results. Otherwise the result is SetPositionOnPath's boolean;
    // one number popped and one pushed leaves the size unchanged.
    if (!Arg(*this, L, &distance, "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n"))
        return 0;
    lua_pushboolean(L, SetPositionOnPath(distance) ? 1 : 0);
    LuaCheckStack(L, top, "CUnit::SetPositionOnPath");
    return 1;
}

int CUnit::L_SetCustomPath(lua_State* L)
{
    // Pops one string and passes it to SetCustomPath. Nothing is returned.
    const int top = lua_gettop(L);
    std::string name;
    if (!Arg(*this, L, &name, "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n"))
        return 0;
    SetCustomPath(name);
    LuaCheckStack(L, top - 1, "CUnit::SetCustomPath");
    return 0;
}

int CUnit::L_SetPathLoop(lua_State* L)
{
    // The lambdas cannot capture, so they reach the path through the unit reference that
    // BoolSetter passes in.
    return BoolSetter(*this, L, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
                      "CUnit::SetPathLoop", [](CUnit& u, bool v) { u.GetPath().SetLoop(v); });
}

int CUnit::L_SetUseSmoothPath(lua_State* L)
{
    return BoolSetter(*this, L, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
                      "CUnit::SetUseSmoothPath", [](CUnit& u, bool v) { u.GetPath().SetSmooth(v); });
}

int CUnit::L_BuildIntermediatePath(lua_State* L)
{
    // Script passes (name, number). The number is on top and is popped first.
    const int top = lua_gettop(L);
    float value = 0.0f;
    std::string name;
    if (!Arg(*this, L, &value, "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n"))
        return 0;
    if (!Arg(*this, L, &name, "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n"))
        return 0;
    float result = 0.0f;
    // Returns the number that BuildIntermediatePathTo writes, or nil when it fails. Stack: two
    // popped and one pushed.
    if (BuildIntermediatePathTo(name, value, &result))
        lua_pushnumber(L, result);
    else
        lua_pushnil(L);
    LuaCheckStack(L, top - 2 + 1, "CUnit::BuildIntermediatePath");
    return 1;
}

int CUnit::L_SetGetPositionFromSurface(lua_State* L)
{
    // One boolean goes to SetGetPositionFromSurface. There is no stack check.
    return BoolSetter(*this, L, "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n", nullptr,
                      [](CUnit& u, bool v) { u.SetGetPositionFromSurface(v); });
}

int CUnit::L_SetZPosChangeSpeed(lua_State* L)
{
    return NumberSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
                        nullptr, [](CUnit& u, float v) {
                            // A negative value is logged, without the unit name, and the old speed
                            // is kept. Zero is accepted. For example, -1 leaves the speed as it
                            // was, and 0.5 is stored.
                            if (v < 0.0f)
                                LogPrintf(&g_Log, "Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
                            else
                                u.SetZPosChangeSpeed(v);
                        });
}

int CUnit::L_GetZPosChangeSpeed(lua_State* L)
{
    // Returns m_fZPosChangeSpeed unchanged.
    return PushNumber(L, m_fZPosChangeSpeed, nullptr);
}

//=============================================================================================
// [SECTION] Speed and turning
//=============================================================================================

int CUnit::L_SetSpeed(lua_State* L)
{
    // The number is stored through SetSpeed without conversion. There is no stack check.
    return NumberSetter(*this, L, "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr,
                        [](CUnit& u, float v) { u.SetSpeed(v); });
}

int CUnit::L_GetSpeed(lua_State* L)
{
    // Both GetSpeed and GetCurrentMoveSpeed push m_fSpeed.
    return PushNumber(L, m_fSpeed, nullptr);
}

int CUnit::L_GetCurrentMoveSpeed(lua_State* L)
{
    // Reads no arguments.
    return PushNumber(L, m_fSpeed, nullptr);
}

int CUnit::L_SetUseAcceleration(lua_State* L)
{
    // One boolean goes to SetUseAcceleration. The stack is checked.
    return BoolSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
                      "CUnit::SetUseAcceleration", [](CUnit& u, bool v) { u.SetUseAcceleration(v); });
}

int CUnit::L_SetAccelerationType(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string type;
    if (!Arg(*this, L, &type,
             "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n"))
        return 0;
    // The match is exact and case-sensitive. Any other string, such as "automatic", is logged and
    // leaves the previous type in place. The stack check still runs.
    if (type == "Automatic")
        m_eAccelerationType = kAutomatic;
    else if (type == "Manual")
        m_eAccelerationType = kManual;
    else
        LogPrintf(&g_Log, "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are "
                          "(Automatic, Manual).\n");
    LuaCheckStack(L, top - 1, "CUnit::SetAccelerationType");
    return 0;
}

int CUnit::L_SetMaxSpeed(lua_State* L)
{
    // The speed limits and distances below go through unchanged, each with a stack check.
    return NumberSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                        "CUnit::SetMaxSpeed", [](CUnit& u, float v) { u.SetMaxSpeed(v); });
}

int CUnit::L_SetMinSpeed(lua_State* L)
{
    return NumberSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                        "CUnit::SetMinSpeed", [](CUnit& u, float v) { u.SetMinSpeed(v); });
}

int CUnit::L_SetAccelerationDist(lua_State* L)
{
    return NumberSetter(*this, L,
                        "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
                        "CUnit::SetAccelerationDist", [](CUnit& u, float v) { u.SetAccelerationDist(v); });
}

int CUnit::L_SetDecelerationDist(lua_State* L)
{
    return NumberSetter(*this, L,
                        "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
                        "CUnit::SetDecelerationDist", [](CUnit& u, float v) { u.SetDecelerationDist(v); });
}

int CUnit::L_SetDestSpeed(lua_State* L)
{
    // Passed through to SetDestSpeed unchanged.
    return NumberSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                        "CUnit::SetDestSpeed", [](CUnit& u, float v) { u.SetDestSpeed(v); });
}

int CUnit::L_SetUseSmoothRotation(lua_State* L)
{
    // One boolean goes to SetUseSmoothRotation.
    return BoolSetter(*this, L, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
                      "CUnit::SetUseSmoothRotation", [](CUnit& u, bool v) { u.SetUseSmoothRotation(v); });
}

int CUnit::L_SetRotationSpeed(lua_State* L)
{
    // Scaled on the way in. For example, 90 is stored as 90 * 0.017453294, about 1.5708.
    return NumberSetter(*this, L, "Units Error: bad parameters at function Unit::SetRotationSpeed \n", nullptr,
                        [](CUnit& u, float v) { u.SetRotationSpeed(v * kDegrees); });
}

int CUnit::L_GetRotationSpeed(lua_State* L)
{
    // Undoes the scaling done by SetRotationSpeed. 1.5708 * 57.295776 gives about 90.
    return PushNumber(L, m_fRotationSpeed * 57.295776f, nullptr);
}

int CUnit::L_SetUseRotAcceleration(lua_State* L)
{
    // The rotation acceleration settings below are passed through without the kDegrees factor.
    return BoolSetter(*this, L,
                      "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
                      "CUnit::SetUseRotAcceleration", [](CUnit& u, bool v) { u.SetUseRotAcceleration(v); });
}

int CUnit::L_SetMaxRotSpeed(lua_State* L)
{
    // Passed to SetMaxRotSpeed unscaled.
    return NumberSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                        "CUnit::SetMaxRotSpeed", [](CUnit& u, float v) { u.SetMaxRotSpeed(v); });
}

int CUnit::L_SetMinRotSpeed(lua_State* L)
{
    // Passed to SetMinRotSpeed unscaled.
    return NumberSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                        "CUnit::SetMinRotSpeed", [](CUnit& u, float v) { u.SetMinRotSpeed(v); });
}

int CUnit::L_SetRotAccelerationDist(lua_State* L)
{
    // Passed to SetRotAccelerationDist unscaled.
    return NumberSetter(*this, L,
                        "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
                        "CUnit::SetRotAccelerationDist", [](CUnit& u, float v) { u.SetRotAccelerationDist(v); });
}

int CUnit::L_SetRotDecelerationDist(lua_State* L)
{
    // Passed to SetRotDecelerationDist unscaled.
    return NumberSetter(*this, L,
                        "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
                        "CUnit::SetRotDecelerationDist", [](CUnit& u, float v) { u.SetRotDecelerationDist(v); });
}

int CUnit::L_TurnToObject(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_Object* wrapper = nullptr;
    // A bad argument returns false. That is the same value as "still turning", so a script cannot
    // tell the two apart from the result.
    if (!LuaPopLuaObject(L, &wrapper)) {
        Bad(*this, "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    Object* object = wrapper ? wrapper->GetObject() : nullptr;
    // A wrapper without an object has nothing to face: the turn is over.
    const bool arrived = !object || !object->GetPosition() || TurnTowards(*object->GetPosition());
    lua_pushboolean(L, arrived ? 1 : 0);
    // One wrapper popped and one boolean pushed, so the stack should be back at its starting size.
    OldCheck(L, top, top, "ERROR: Function Unit:TurnTo stack size error. \n");
    return 1;
}

int CUnit::L_c_TurnToUnit(lua_State* L)
{
    const int top = lua_gettop(L);
    CUnit* other = nullptr;
    // A bad argument returns false, and a nil unit returns true, meaning there is nothing to turn
    // to.
    if (!Arg(*this, L, &other, "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    bool arrived = true;
    if (other) {
        // Faces the model's position when the model has one, and otherwise the unit's logical
        // position.
        const D3DXVECTOR3 target = other->m_pModel && other->m_pModel->GetPosition() ? *other->m_pModel->GetPosition()
                                                                                      : other->m_vPosition;
        arrived = TurnTowards(target);
    }
    lua_pushboolean(L, arrived ? 1 : 0);
    OldCheck(L, top, top, "ERROR: Function Unit:TurnToUnit stack size error. \n");
    return 1;
}

int CUnit::L_TurnToPosition(lua_State* L)
{
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    // A bad argument returns zero results (nil). Success returns TurnTowards' boolean, with three
    // popped and one pushed.
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n"))
        return 0;
    lua_pushboolean(L, TurnTowards(p) ? 1 : 0);
    OldCheck(L, top, top - 3 + 1, "ERROR: Function Unit:TurnToUnit stack size error. \n");
    return 1;
}

int CUnit::L_TurnToPathDirection(lua_State* L)
{
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    // Unlike TurnToPosition, a bad argument returns false here.
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Checked before the result is pushed, so three pops are expected.
    LuaCheckStack(L, top - 3, "CUnit::TurnToPathDirection");
    lua_pushboolean(L, TurnToPathDirection(p) ? 1 : 0);
    return 1;
}

int CUnit::L_TurnToPositionAtOnce(lua_State* L)
{
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    // Pops z, then y, then x. These messages are logged without the unit name.
    if (!LuaPopNumber(L, &p.z)) {
        LogPrintf(&g_Log, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z "
                          "position.)\n");
        return 0;
    }
    if (!LuaPopNumber(L, &p.y)) {
        LogPrintf(&g_Log, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y "
                          "position.)\n");
        return 0;
    }
    if (!LuaPopNumber(L, &p.x)) {
        LogPrintf(&g_Log, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X "
                          "position.)\n");
        return 0;
    }
    // Turns at once to face p and returns nothing.
    TurnToPositionAtOnce(p);
    LuaCheckStack(L, top - 3, "CUnit::TurnToPositionAtOnce");
    return 0;
}

int CUnit::L_TurnByAngle(lua_State* L)
{
    // The angle goes to TurnByAngle without the kDegrees factor.
    return NumberSetter(*this, L, "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
                        "CUnit::TurnByAngle", [](CUnit& u, float v) { u.TurnByAngle(v); });
}

int CUnit::L_SetUserAngles(lua_State* L)
{
    const int top = lua_gettop(L);
    D3DXVECTOR3 p;
    if (!Arg(*this, L, &p, "Units Error: bad parameters at function Unit::SetUserAngles\n"))
        return 0;
    // Scales all three components. For example, (0, 180, 0) becomes about (0, 3.14159, 0).
    m_vUserAngles = p * kDegrees;
    LuaCheckStack(L, top - 3, "CUnit::SetUserAngles");
    return 0;
}

int CUnit::L_SetUserAngleX(lua_State* L)
{
    // The single-axis setters change one component and leave the other two as they are.
    return NumberSetter(*this, L, "Units Error: bad parameters at function Unit::SetUserAngleX \n",
                        "CUnit::SetUserAngleX", [](CUnit& u, float v) { u.m_vUserAngles.x = v * kDegrees; });
}

int CUnit::L_SetUserAngleY(lua_State* L)
{
    // Sets only the Y component, scaled by kDegrees.
    return NumberSetter(*this, L, "Units Error: bad parameters at function Unit::SetUserAngleY \n",
                        "CUnit::SetUserAngleY", [](CUnit& u, float v) { u.m_vUserAngles.y = v * kDegrees; });
}

int CUnit::L_SetUserAngleZ(lua_State* L)
{
    // Sets only the Z component, scaled by kDegrees.
    return NumberSetter(*this, L, "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
                        "CUnit::SetUserAngleZ", [](CUnit& u, float v) { u.m_vUserAngles.z = v * kDegrees; });
}

int CUnit::L_SetScale(lua_State* L)
{
    return NumberSetter(*this, L, "Error at function CUnit::SetScale bad parameter 1, expected float.\n",
                        "CUnit::SetScale", [](CUnit& u, float v) {
                            // After storing the scale, the world matrix is rebuilt at once from
                            // the current height, so the new scale does not wait for the next
                            // move.
                            u.SetScale(v);
                            u.UpdateWorldMatrix(u.GetPosition().z);
                        });
}

int CUnit::L_GetScale(lua_State* L)
{
    // Returns m_fScale with no stack check.
    return PushNumber(L, m_fScale, nullptr);
}

//=============================================================================================
// [SECTION] Collisions
//=============================================================================================

int CUnit::L_SetAllowPriorityWhileResolving(lua_State* L)
{
    // The collision options below each take one boolean. Some have no stack check.
    return BoolSetter(*this, L, "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n",
                      nullptr, [](CUnit& u, bool v) { u.SetAllowPriorityWhileResolving(v); });
}

int CUnit::L_AllowAvoidingCollisions(lua_State* L)
{
    // Passed to SetAllowAvoidingCollisions.
    return BoolSetter(*this, L,
                      "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n",
                      nullptr, [](CUnit& u, bool v) { u.SetAllowAvoidingCollisions(v); });
}

int CUnit::L_PushLowerPriorityFromPath(lua_State* L)
{
    // Passed to SetPushLowerPriorityFromPath, with a stack check.
    return BoolSetter(*this, L,
                      "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
                      "CUnit::PushLowerPriorityFromPath", [](CUnit& u, bool v) { u.SetPushLowerPriorityFromPath(v); });
}

int CUnit::L_GetUnitState(lua_State* L)
{
    // The state is returned as text from GetUnitStateName, not as a number.
    return PushString(L, GetUnitStateName(m_eState), "CUnit::GetUnitState");
}

int CUnit::L_WasCollisionDetected(lua_State* L)
{
    // The stack-check label keeps its spelling "WasCollisiontDetected".
    return PushBool(L, m_bCollisionDetected, "CUnit::WasCollisiontDetected");
}

//=============================================================================================
// [SECTION] Animation
//=============================================================================================

int CUnit::L_AddSkeletalAnimation(lua_State* L)
{
    // Script passes (name, bone, mesh, start, end), and they are popped from end back to name. The
    // frame numbers are truncated to int, so 12.9 becomes 12.
    const int top = lua_gettop(L);
    float start = 0, end = 0;
    std::string name, bone, mesh;
    if (!LuaPopNumber(L, &end) || !LuaPopNumber(L, &start) || !LuaPopString(L, &mesh) || !LuaPopString(L, &bone) ||
        !LuaPopString(L, &name)) {
        Bad(*this, "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
        return 0;
    }
    // The animation is registered in the unit's own scene, m_pScene.
    m_pAnimationController->AddSkeletalAnimation(name, static_cast<int>(start), static_cast<int>(end), m_pScene, bone,
                                                 mesh);
    OldCheck(L, top, top - 5, "ERROR: Function Unit:InitAnimation stack size error. \n");
    return 0;
}

int CUnit::L_AddMeshAnimation(lua_State* L)
{
    // Script passes (name, start, end). The animation is bound to the unit's geometry object.
    const int top = lua_gettop(L);
    float start = 0, end = 0;
    std::string name;
    if (!LuaPopNumber(L, &end) || !LuaPopNumber(L, &start) || !LuaPopString(L, &name)) {
        Bad(*this, "Units Error: bad parameters at function Unit::AddMeshAnimation\n");
        return 0;
    }
    m_pAnimationController->AddMeshAnimation(name, m_pGeomObject, static_cast<int>(start), static_cast<int>(end));
    OldCheck(L, top, top - 3, "ERROR: Function Unit:AddMeshAnimation stack size error. \n");
    return 0;
}

int CUnit::L_AddMatrixAnimation(lua_State* L)
{
    // Same arguments as AddMeshAnimation, but bound to m_pModel.
    const int top = lua_gettop(L);
    float start = 0, end = 0;
    std::string name;
    if (!LuaPopNumber(L, &end) || !LuaPopNumber(L, &start) || !LuaPopString(L, &name)) {
        Bad(*this, "Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
        return 0;
    }
    m_pAnimationController->AddMatrixAnimation(name, m_pModel, static_cast<int>(start), static_cast<int>(end));
    OldCheck(L, top, top - 3, "ERROR: Function Unit:AddMatrixAnimation stack size error. \n");
    return 0;
}

int CUnit::L_StartUnblockedAnimation(lua_State* L)
{
    // Script passes (name, cycles, startChildren, resetOnEnd). The cycle count is truncated to
    // int.
    const int top = lua_gettop(L);
    bool reset = false, children = false;
    float cycles = 0;
    std::string name;
    const char* bad = nullptr;
    if (!LuaPopBoolean(L, &reset))
        bad = "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n";
    else if (!LuaPopBoolean(L, &children))
        bad = "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n";
    else if (!LuaPopNumber(L, &cycles))
        bad = "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n";
    else if (!LuaPopString(L, &name))
        bad = "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n";
    if (bad) {
        Bad(*this, bad);
        return 0;
    }
    StartUnblockedAnimation(name, static_cast<int>(cycles), children, reset);
    OldCheck(L, top, top - 4, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n");
    return 0;
}

int CUnit::L_StartUnblockedAnimationBlending(lua_State* L)
{
    // The checked stack size is taken after the five pops and before the animation starts.
    const int top = lua_gettop(L);
    BlendedStart a;
    if (!PopBlendedStart(*this, L, "StartUnblockedAnimationBlending", &a))
        return 0;
    LuaCheckStack(L, top - 5, "CUnit::StartUnblockedAnimationBlending");
    StartUnblockedAnimationBlending(a.name, static_cast<int>(a.cycles), a.blend, a.children, a.reset);
    return 0;
}

int CUnit::L_StopAnimation(lua_State* L)
{
    // The second argument must be a boolean, but its value is not used. Only the name reaches
    // Stop.
    const int top = lua_gettop(L);
    bool ignored = false;
    std::string name;
    if (!LuaPopBoolean(L, &ignored) || !LuaPopString(L, &name)) {
        Bad(*this, "Units Error: bad parameters at function Unit::StopAnimation\n");
        return 0;
    }
    m_pAnimationController->Stop(name);
    OldCheck(L, top, top - 2, "ERROR: Function Unit:StopAnimation stack size error. \n");
    return 0;
}

int CUnit::L_IsAnimationStarted(lua_State* L)
{
    std::string name;
    bool started;
    // With a string on top, that animation is queried. Otherwise the answer is whether any
    // animation is playing, and a non-string argument stays on the stack.
    if (lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TSTRING && LuaPopString(L, &name))
        started = m_pAnimationController->IsAnimationStarted(name);
    else
        started = IsAnyAnimationPlaying();
    lua_pushboolean(L, started ? 1 : 0);
    return 1;
}

int CUnit::L_GetAnimationLength(lua_State* L)
{
    // The controller reads the arguments and pushes the results itself. Its return value is the
    // result count.
    return m_pAnimationController->LuaGetAnimationLength(L);
}

int CUnit::L_SetAnimationSpeed(lua_State* L)
{
    // Script passes (name, speed). There is no stack check.
    float speed = 0.0f;
    std::string name;
    if (!Arg(*this, L, &speed, "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n"))
        return 0;
    if (!Arg(*this, L, &name, "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n"))
        return 0;
    m_pAnimationController->SetAnimationSpeed(name, speed);
    return 0;
}

int CUnit::L_GetAnimationSpeed(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!Arg(*this, L, &name, "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n"))
        return 0;
    // An unknown animation returns 0 rather than nil.
    const AnimationRecord* record = m_pAnimationController->FindAnimation(name);
    lua_pushnumber(L, record ? record->m_Speed : 0.0f);
    LuaCheckStack(L, top, "CUnit::GetAnimationSpeed");
    return 1;
}

int CUnit::L_AddSpeedDependentAnimation(lua_State* L)
{
    // Script passes the name, then the number. The number is on top, so it is popped first.
    const int top = lua_gettop(L);
    float speed = 0.0f;
    std::string name;
    if (!Arg(*this, L, &speed,
             "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n"))
        return 0;
    if (!Arg(*this, L, &name,
             "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n"))
        return 0;
    AddSpeedDependentAnimation(name, speed);
    LuaCheckStack(L, top - 2, "CUnit::AddSpeedDependentAnimation");
    return 0;
}

int CUnit::L_SetCollisionExternalAnimation(lua_State* L)
{
    // The same five arguments as StartUnblockedAnimationBlending, packed through
    // MakeAnimationParams with 0 as its fourth value.
    const int top = lua_gettop(L);
    BlendedStart a;
    if (!PopBlendedStart(*this, L, "SetCollisionExternalAnimation", &a))
        return 0;
    LuaCheckStack(L, top - 5, "CUnit::SetCollisionExternalAnimation");
    SetCollisionExternalAnimation(
        MakeAnimationParams(a.name, static_cast<int>(a.cycles), a.blend, 0.0f, a.children, a.reset));
    return 0;
}

int CUnit::L_EnableCollisionExtarnalAnimation(lua_State* L)
{
    // The spelling "Extarnal" is part of the method name used in the lookup.
    return BoolSetter(*this, L,
                      "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
                      "CUnit::EnableCollisionExtarnalAnimation",
                      [](CUnit& u, bool v) { u.EnableCollisionExtarnalAnimation(v); });
}

int CUnit::L_SetUseAnimationSet(lua_State* L)
{
    // One boolean goes to SetUseAnimationSet.
    return BoolSetter(*this, L, "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
                      "CUnit::SetUseAnimationSet", [](CUnit& u, bool v) { u.SetUseAnimationSet(v); });
}

int CUnit::L_AddAnimationToSet(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    // Pops one string and passes it to AddAnimationToSet.
    if (!Arg(*this, L, &name, "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n"))
        return 0;
    AddAnimationToSet(name);
    LuaCheckStack(L, top - 1, "CUnit::AddAnimationToSet");
    return 0;
}

int CUnit::L_ClearAnimationSet(lua_State*)
{
    // Reads no arguments.
    ClearAnimationSet();
    return 0;
}

int CUnit::L_AddSetAnimationParameters(lua_State* L)
{
    // Script passes (name, start, end). Unlike AddSkeletalAnimation, start and end are passed on
    // as floats without truncation.
    const int top = lua_gettop(L);
    float start = 0, end = 0;
    std::string name;
    if (!Arg(*this, L, &end, "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n"))
        return 0;
    if (!Arg(*this, L, &start,
             "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n"))
        return 0;
    if (!Arg(*this, L, &name, "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n"))
        return 0;
    AddSetAnimationParameters(name, start, end);
    LuaCheckStack(L, top - 3, "CUnit::AddSetAnimationParameters");
    return 0;
}

int CUnit::L_SetAnimationSetLoop(lua_State* L)
{
    // One boolean goes to SetAnimationSetLoop.
    return BoolSetter(*this, L, "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
                      "CUnit::SetAnimationSetLoop", [](CUnit& u, bool v) { u.SetAnimationSetLoop(v); });
}

int CUnit::L_GetNumAnimationsInSet(lua_State* L)
{
    // The size of m_AnimationSet is pushed as a Lua number.
    return PushNumber(L, static_cast<float>(m_AnimationSet.size()), "CUnit::GetNumAnimationsInSet");
}

int CUnit::L_GetNumAnimationsInSetName(lua_State* L)
{
    // Pops a name and pushes the count that GetNumAnimationsInSetName returns for it.
    const int top = lua_gettop(L);
    std::string name;
    if (!Arg(*this, L, &name, "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n"))
        return 0;
    lua_pushnumber(L, GetNumAnimationsInSetName(name));
    LuaCheckStack(L, top, "CUnit::GetNumAnimationsInSetName");
    return 1;
}

int CUnit::L_GetCurrentSetAnimation(lua_State* L)
{
    // Returns the name from GetCurrentSetAnimation as a string.
    return PushString(L, GetCurrentSetAnimation(), "CUnit::GetCurrentSetAnimation");
}

//=============================================================================================
// [SECTION] Script support, visibility and debugging
//=============================================================================================

int CUnit::L_AddCoroutine(lua_State* L)
{
    // The calling state is passed along with the name, so AddCoroutine works on the same Lua
    // state.
    const int top = lua_gettop(L);
    std::string name;
    if (!Arg(*this, L, &name, "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n"))
        return 0;
    AddCoroutine(L, name);
    LuaCheckStack(L, top - 1, "CUnit::AddCoroutine");
    return 0;
}

int CUnit::L_SetVariable(lua_State* L)
{
    // Script passes (name, value), both strings. Setting an existing name again replaces its
    // value.
    const int top = lua_gettop(L);
    std::string name, value;
    if (!Arg(*this, L, &value, "Error at function CUnit::SetVariable bad parameter 2, expected string.\n"))
        return 0;
    if (!Arg(*this, L, &name, "Error at function CUnit::SetVariable bad parameter 1, expected string.\n"))
        return 0;
    m_Variables[name] = value;
    LuaCheckStack(L, top - 2, "CUnit::SetVariable");
    return 0;
}

int CUnit::L_GetVariable(lua_State* L)
{
    // A bad argument and an unknown name both give nil. Only the bad argument is logged.
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, &name)) {
        Bad(*this, "Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    auto it = m_Variables.find(name);
    if (it != m_Variables.end())
        lua_pushlstring(L, it->second.data(), it->second.size());
    else
        lua_pushnil(L);
    LuaCheckStack(L, top, "CUnit::GetVariable");
    return 1;
}

int CUnit::L_Link(lua_State* L)
{
    // Three failures are logged separately: a failed pop, a null wrapper, and a wrapper with no
    // object attached.
    lua_Object* wrapper = nullptr;
    if (!LuaPopLuaObject(L, &wrapper)) {
        Bad(*this, "Units Error: bad parameters at function Unit::Link\n");
        return 0;
    }
    if (!wrapper) {
        Bad(*this, "CUnit::Link wrong argument passed\n");
        return 0;
    }
    if (!wrapper->GetObject()) {
        Bad(*this, "CUnit::Link lua_Object does not have attached Object\n");
        return 0;
    }
    Link(wrapper->GetObject());
    return 0;
}

int CUnit::L_Unlink(lua_State* L)
{
    // Same three checks as Link, logged with Unlink's messages.
    lua_Object* wrapper = nullptr;
    if (!LuaPopLuaObject(L, &wrapper)) {
        Bad(*this, "Units Error: bad parameters at function Unit::UnLink\n");
        return 0;
    }
    if (!wrapper) {
        Bad(*this, "CUnit::Unlink wrong argument passed\n");
        return 0;
    }
    if (!wrapper->GetObject()) {
        Bad(*this, "CUnit::Unlink lua_Object does not have attached Object\n");
        return 0;
    }
    Unlink(wrapper->GetObject());
    return 0;
}

int CUnit::L_SetVisible(lua_State* L)
{
    // One boolean goes to SetVisible. There is no stack check.
    return BoolSetter(*this, L, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n",
                      nullptr, [](CUnit& u, bool v) { u.SetVisible(v); });
}

int CUnit::L_SetUsageFrustumCulling(lua_State* L)
{
    // One boolean goes to SetUsageFrustumCulling, with a stack check.
    return BoolSetter(*this, L,
                      "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
                      "CUnit::SetUsageFrustumCulling", [](CUnit& u, bool v) { u.SetUsageFrustumCulling(v); });
}

int CUnit::L_LyingInFrustum(lua_State* L)
{
    // Returns IsInFrustum's result.
    return PushBool(L, IsInFrustum(), "CUnit::LyingInFrustum");
}

int CUnit::L_SetBoundingBoxScale(lua_State* L)
{
    // Passed to SetBoundingBoxScale unchanged.
    return NumberSetter(*this, L,
                        "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
                        "CUnit::SetBoundingBoxScale", [](CUnit& u, float v) { u.SetBoundingBoxScale(v); });
}

int CUnit::L_OutputDebugInfo(lua_State* L)
{
    // One boolean goes to SetOutputDebugInfo.
    return BoolSetter(*this, L, "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
                      nullptr, [](CUnit& u, bool v) { u.SetOutputDebugInfo(v); });
}

int CUnit::L_AddDebugString(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string text;
    // Each call appends one entry to m_DebugStrings. Nothing in this file removes entries.
    if (!Arg(*this, L, &text, "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n"))
        return 0;
    m_DebugStrings.push_back(text);
    LuaCheckStack(L, top - 1, "CUnit::AddDebugString");
    return 0;
}
