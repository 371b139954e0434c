// libFuzzer target: arbitrary bytes as vertex or pixel shader assembly text.
#include "FuzzSupport.h"

#include "Platform/Shader/AsmTranslator.h"

#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Platform::Shader::AsmOptions options;
    options.sourceName = "fuzz.vsh";
    // Half the inputs see cube samplers, the type a ps_1_x text cannot declare.
    if (size % 2)
        options.pixelSamplerTypes.fill(Platform::Shader::ConstantType::SamplerCube);
    const Platform::Shader::ShaderTranslation translation =
        Platform::Shader::TranslateAsm(std::string_view(reinterpret_cast<const char*>(data), size), options);
    Fuzz::Consume(translation.glsl.size() + translation.messages.size() + translation.ok);
    return 0;
}
