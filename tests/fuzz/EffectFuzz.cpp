// libFuzzer target: arbitrary bytes as an effect file. Its Lua blocks are
// expanded as a material expands them (in a host whose modules come from the
// main storage, so the shipped helper modules can be required, every static
// variable answered with a small number), and the expanded XML is compiled.
// There is no device: shaders are translated, and the techniques that need
// them are then dropped.
#include "FuzzSupport.h"

#include "Engine/Effect.h"
#include "Engine/LuaMetaText.h"
#include "Engine/LuaScriptHost.h"
#include "Graphics/EffectCompiler.h"
#include "Utils/Storage.h"

#include <memory>
#include <string>

namespace {

std::shared_ptr<LuaScriptHost> s_pHost;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    s_pHost = std::make_shared<LuaScriptHost>();
    s_pHost->SetModuleStorage(Storage::GetMainStorage());
    s_pHost->AddModuleSearchPattern("?.lua");
    s_pHost->AddModuleSearchPattern("?");
    s_pHost->RegisterFunction(LuaScriptHost::RequireFunction, "require");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CLuaMetaText meta;
    meta.SetHost(s_pHost);
    meta.SetText(reinterpret_cast<const char*>(data), size);
    meta.Parse();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (meta.HasLuaBlocks()) {
        s_pHost->ClearLoadedModules();
        CLuaMetaText::VariableMap variables;
        meta.UpdateUntilComplete(variables, [](const std::string& name) { return int(name.size() % 3); });
        text = meta.GetOutput();
    }
    Effect effect;
    EffectCompiler compiler;
    compiler.CompileText(text.data(), text.size(), effect);
    Fuzz::Consume(compiler.GetMessages().size() + text.size());
    return 0;
}
