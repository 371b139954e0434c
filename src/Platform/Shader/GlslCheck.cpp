#include "Platform/Shader/GlslCheck.h"

#include "Platform/Shader/ShaderLocal.h"

// As in HlslTranslator.cpp, which needs it: a batched build compiles both in
// one unit, where whichever includes glslang first decides what its headers
// declare. It changes no type layout.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

namespace Platform::Shader {

namespace {

bool ParseStage(glslang::TShader& shader, std::string_view text, const char* label, std::string& log)
{
    const std::string copy(text);
    const char* strings[] = {copy.c_str()};
    const int lengths[] = {static_cast<int>(copy.size())};
    const char* names[] = {label};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    const bool ok = shader.parse(GetDefaultResources(), 450, ECompatibilityProfile, false, false, EShMsgDefault);
    log += shader.getInfoLog();
    return ok;
}

} // namespace

GlslCheckResult CheckGlslProgram(std::string_view vertexGlsl, std::string_view pixelGlsl)
{
    GlslCheckResult result;
    std::lock_guard<std::mutex> lock(Detail::CompilerMutex());
    Detail::EnsureCompilerProcess();
    glslang::TShader vertex(EShLangVertex);
    glslang::TShader pixel(EShLangFragment);
    const bool parsed = ParseStage(vertex, vertexGlsl, "vertex", result.log) & ParseStage(pixel, pixelGlsl, "pixel", result.log);
    if (!parsed)
        return result;
    glslang::TProgram program;
    program.addShader(&vertex);
    program.addShader(&pixel);
    if (!program.link(EShMsgDefault)) {
        result.log += program.getInfoLog();
        return result;
    }
    program.buildReflection(EShReflectionAllBlockVariables | EShReflectionBasicArraySuffix);
    for (int i = 0; i < program.getNumUniformVariables(); ++i) {
        const glslang::TObjectReflection& u = program.getUniform(i);
        if (u.index < 0)
            continue;
        const glslang::TObjectReflection& block = program.getUniformBlock(u.index);
        result.members.push_back({block.name, u.name, u.offset, block.getBinding()});
    }
    result.ok = true;
    return result;
}

} // namespace Platform::Shader
