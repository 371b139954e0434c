// libFuzzer target: arbitrary bytes as HLSL text, translated for one of the
// vertex and pixel profiles the effects use (chosen by the input's length),
// with an include callback that serves one small file.
#include "FuzzSupport.h"

#include "Platform/Shader/HlslTranslator.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr const char* kProfiles[] = {"vs_2_0", "ps_2_0", "vs_1_1", "ps_3_0"};
    Platform::Shader::HlslSource source;
    source.text = std::string_view(reinterpret_cast<const char*>(data), size);
    source.profile = kProfiles[size % 4];
    source.sourceName = "fuzz.hlsl";
    source.defines = {{"FUZZ", "1"}};
    source.include = [](std::string_view name, bool, std::string& contents) {
        if (name != "common.h")
            return false;
        contents = "float4 Scale(float4 v) { return v * 2.0; }\n";
        return true;
    };
    const Platform::Shader::ShaderTranslation translation = Platform::Shader::TranslateHlsl(source);
    Fuzz::Consume(translation.glsl.size() + translation.messages.size() + translation.ok);
    return 0;
}
