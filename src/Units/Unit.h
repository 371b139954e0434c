// CUnit: one scripted walker of the unit manager, the object behind a Lua
// "Unit" value.
//
// Only the frame the unit controller and the Lua class registration need is
// here so far: construction, the position other objects measure against,
// the per-frame update entry and the class's (still empty) method table.
// Movement, animation and collision handling come with the unit itself.
//
// Thread: main thread only.
#pragma once

#include "Units/LuaBinding.h"

#include "Platform/D3DX/D3DXMath.h"

class CUnit
{
public:
    static const char* const s_LuaClassName;
    static const LuaMethod<CUnit> s_LuaMethods[];
    static CUnit* LuaCreate(lua_State*) { return new CUnit(); }

    CUnit() = default;
    virtual ~CUnit() = default;
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }

    // The unit's frame step: resumes its coroutines and moves it. Nothing
    // yet.
    void Update(lua_State*) {}

private:
    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
};

// Registers the "Unit" class in the state.
void RegisterUnitClass(lua_State* L);
