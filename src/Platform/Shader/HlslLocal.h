// Internals of the HLSL translator that need no compiler library: the
// diagnostic rewriter, register allocation and initialiser reading.
#pragma once

#include "Platform/Shader/ShaderReflection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Shader::Detail {

// Rewrites the front end's log ("ERROR: name:7: 'x' : text") into
// "name(7,col): error: 'x' : text" lines. The column is that of the quoted
// token in line 7 of mainText when the message is about mainName, else the
// column the parser reported for that line, else 1. Summary lines are dropped;
// messages without a position get (1,1) and mainName. Sets hasError when any
// error line was seen.
std::string RewriteCompilerLog(std::string_view log, std::string_view mainName, std::string_view mainText, bool& hasError);

// A constant or sampler waiting for its registers.
struct RegisterRequest
{
    std::string name;
    RegisterSet set = RegisterSet::Float;
    std::optional<std::uint32_t> explicitRegister;
    std::uint32_t count = 1;
};

// Gives every request its first register: explicit ones where they ask (they
// must not overlap), the others the lowest free run, in order. Fills
// registers (one per request) or returns the reason it cannot.
std::string AllocateRegisters(const std::vector<RegisterRequest>& requests, std::vector<std::uint32_t>& registers);

// The numbers of every global initialiser written with literals only
// ("float4 k = float4(1, 2, 3, 4);", "float m[2] = {1, 2};",
// "bool b = true;"), by variable name, in the order written. Reads
// preprocessed text; declarations it cannot read are left out.
std::map<std::string, std::vector<float>> ReadInitializers(std::string_view text);

// The first global that is declared again with another type ("float a;
// int a;", "float a; float a[2];", "sampler d; float4 d;"; every sampler
// and texture type counts as one); empty when there is none. glslang's HLSL
// front end crashes on some such texts instead of reporting them. Reads
// preprocessed text; declarations inside bodies, structures and buffers are
// not looked at.
std::string FindConflictingGlobal(std::string_view text);

// A description of the first bracket that is not closed in order ("'[' is
// not closed before '{'"), or empty when "(", "[" and "{" all pair up and
// every "[" closes within its statement. glslang's HLSL front end crashes on
// some texts with a bracket left open inside a parameter list instead of
// reporting them. Reads preprocessed text.
std::string FindUnbalancedBracket(std::string_view text);

// The first one-component vector type named ("float1", "half1", ...), or
// empty. glslang's HLSL front end crashes on some uses of them (mul() with
// one as an argument) instead of reporting them, so such texts are refused.
// Reads preprocessed text.
std::string FindOneComponentVector(std::string_view text);

// Lays initialiser values out as the constant's registers hold them; empty
// when their number fits neither the constant nor a single broadcast value.
std::vector<float> LayoutDefaultValue(const ShaderConstant& constant, const std::vector<float>& values);

} // namespace Platform::Shader::Detail
