#include "Units/Unit.h"

const char* const CUnit::s_LuaClassName = "Unit";

const LuaMethod<CUnit> CUnit::s_LuaMethods[] = {
    {nullptr, nullptr},
};

void RegisterUnitClass(lua_State* L)
{
    LuaBinding<CUnit>::Register(L);
}
