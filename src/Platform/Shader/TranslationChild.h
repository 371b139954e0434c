// Runs a shader translation in a forked child process, so that a crash of
// the system's HLSL compiler on malformed text becomes a failed translation
// instead of the end of the program. The child sends its result back
// through a pipe in a small binary form.
//
// Thread: the caller holds the compiler lock, so no other thread is inside
// the compiler when the child is forked.
#pragma once

#include "Platform/Shader/ShaderReflection.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::Shader::Detail {

// An #include the translation asked for: the name, and whether as a
// system include.
using IncludeCall = std::pair<std::string, bool>;

// translate() runs in the child; its result comes back as it was, and so do
// the includes it records in the list it is given (in the child, the
// parent's callbacks see nothing). A child that dies, sends a result that
// does not decode, or is still busy after timeoutSeconds gives ok false with
// one message naming `name`. When no child can be started, translate() runs
// in this process.
ShaderTranslation TranslateInChild(const std::function<ShaderTranslation(std::vector<IncludeCall>&)>& translate,
                                   std::vector<IncludeCall>* includes, const std::string& name,
                                   int timeoutSeconds = 30);

// The wire form; Decode is false for anything that is not a whole encoding.
std::string EncodeTranslation(const ShaderTranslation& translation);
bool DecodeTranslation(std::string_view bytes, ShaderTranslation* translation);

} // namespace Platform::Shader::Detail
