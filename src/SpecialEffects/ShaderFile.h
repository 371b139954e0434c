// Vertex-shader texts of the special-effect renderers: read through the main
// storage and assembled (vs.1.1 text) into the token stream that
// CreateVertexShader takes.
//
// Thread: main thread only (the main storage).
#pragma once

#include "Platform/D3D9/D3D9.h"

#include <string>
#include <vector>

// The whole file through the main storage; false when no storage has it.
bool ReadShaderFile(const char* fileName, std::string& text);
// Assembles text with no macros, include handler or flags. False with the
// assembler's messages in errors (empty when it gave none).
bool AssembleShaderText(const std::string& text, std::vector<DWORD>& code, std::string& errors);
