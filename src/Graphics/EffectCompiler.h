// EffectCompiler: turns the text of one effect file (effect XML, after its
// Lua blocks were expanded) into the content of an Effect: its name, its
// condition list and its techniques with their passes, variables, states,
// shader constants, shaders and vertex declarations.
//
// The document walk. Every top-level "Effect" element feeds the target;
// element names compare without regard to case, attribute names exactly.
// Effect: Name (last wins), Condition/Texture, Technique. Technique: Name,
// Pass, Disabled (drops the technique). Pass: Stage (indices 0..7 in order),
// RenderState, Transform, VertexShaderConstant, PixelShaderConstant,
// VertexShader, PixelShader, Disabled (drops the pass). Other elements are
// ignored with their subtree. Within a technique every "Variable:Name"
// reference binds one shared variable.
//
// Faults never stop the compile: each faulty element is skipped with one
// message (GetMessages; the caller logs them under a heading of its own).
// Only a shader object the device cannot create drops the whole technique
// being compiled. Besides the element messages, the compiler reports:
// - an XML syntax error: "Error: XML: <reader's text> (line L, column C)";
//   nothing of such a document is compiled and CompileText answers false;
// - a required attribute that is missing (State, Value, Type, ...):
//   "Error: <Element> has no <Attribute> attribute; element skipped.";
// - a ninth Stage: "Error: Stage 8 is beyond the last texture stage 7;
//   element skipped." (the stage still takes its index);
// - a constant Register that is not a non-negative integer, or an ArraySize
//   that is not a positive one: the element is skipped and the register
//   cursor stays where it was, so later implicit registers do not shift.
//
// Shaders. HLSL code ("Code Type=hlsl") gets a prelude that declares the
// pass's variable constants and stage textures written before it (see
// BuildVertexShaderPrelude); other code is shader assembly. Shaders and
// declarations are created on the device of the process-wide state cache;
// each variant of a pass holds its own reference, and a shader registered
// under a Name keeps a reference of its own until the compiler is destroyed,
// so a Link never reaches a released object.
//
// One compiler object serves one document; it is used and destroyed on the
// render thread. The name tables (EffectCompilerNames.h) are process-wide.
//
// [SECTION] Records
// [SECTION] EffectCompiler
// [SECTION] Installation
#pragma once

#include "Engine/Effect.h"
#include "Platform/ComRef.h"
#include "Platform/D3D9/D3D9.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

//-----------------------------------------------------------------------------
// [SECTION] Records
//-----------------------------------------------------------------------------

// Raised when the device cannot create a shader or declaration; the
// technique being compiled is dropped. They carry no data.
class ErrorShaderLoading
{
};
class ErrorVertexShaderLoading : public ErrorShaderLoading
{
};
class ErrorPixelShaderLoading : public ErrorShaderLoading
{
};

// A variable shader constant of the current pass, for the HLSL prelude.
struct ConstantDeclaration
{
    int m_Register = 0;
    std::string m_Type;  // as written in the element's Type
    std::string m_Name;
    int m_Count = 1;     // registers' worth of elements (tripled for MatrixArray4x3)
};

// A stage texture of the current pass, for the HLSL prelude.
struct SamplerDeclaration
{
    int m_Stage = 0;
    std::string m_Name;
};

// A named vertex shader of the document, with what a Link needs.
struct ShaderRegistryEntry
{
    CComRef<IDirect3DVertexShader9> m_pShader;
    std::vector<std::string> m_Semantics;
    CComRef<IDirect3DVertexDeclaration9> m_pDeclaration;
};

// The error lines of a shader compile that carry "(line,col):", each
// followed by that line of the compiled source (carriage returns removed)
// and a line of col blanks and "^". A line number of 0 or past the source's
// end shows the error line alone. Other error lines are left out.
std::string AnnotateShaderErrors(const std::string& source, const std::string& errors);

//-----------------------------------------------------------------------------
// [SECTION] EffectCompiler
//-----------------------------------------------------------------------------

class EffectCompiler
{
public:
    EffectCompiler() = default;
    EffectCompiler(const EffectCompiler&) = delete;
    EffectCompiler& operator=(const EffectCompiler&) = delete;

    //--- Entry points ---------------------------------------------------------

    // Compiles length bytes of text (no terminator needed) into target.
    // True when the text held at least one "Effect" element; false (target
    // unchanged) otherwise, also for an XML syntax error.
    bool CompileText(const char* text, std::size_t length, Effect& target);
    // Compiles an already parsed document (its root node) into the target
    // set before (CompileText, CompileFile); clears the messages first.
    bool CompileDocument(const pugi::xml_node& root);
    // Reads the file at path and compiles it; false when it cannot be read.
    bool CompileFile(const std::string& path, Effect& target);
    // The text's first node must be a Name (resp. Condition) element: sets
    // the effect's name (resp. adds its conditions). Clears the messages.
    bool CompileNameFragment(const char* text, Effect& target);
    bool CompileConditionFragment(const char* text, Effect& target);

    // Adds the condition entries of a Condition element to the target.
    void ReadCondition(const pugi::xml_node& condition);
    void ReadConditionTexture(const pugi::xml_node& texture);
    // The element's text: its first child when that is text or CDATA, else "".
    static std::string GetElementText(const pugi::xml_node& element);

    void GetMessages(std::vector<std::string>& messages) const { messages = m_Messages; }
    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    void AddMessage(const std::string& message) { m_Messages.push_back(message); }

    // The HLSL texts that precede a shader's source: the pass's variable
    // constants (and, for pixel shaders, first its samplers) declared at
    // their registers, then the source.
    std::string BuildVertexShaderPrelude(const std::string& source) const;
    std::string BuildPixelShaderPrelude(const std::string& source) const;

private:
    //--- Document walk (EffectCompiler.cpp) -------------------------------------
    bool CompileEffect(const pugi::xml_node& effect);
    void CompileTechnique(const pugi::xml_node& technique);
    void CompilePass(const pugi::xml_node& pass);
    void CompileStage(const pugi::xml_node& stage, int stageIndex);
    void CompileTextureStageState(const pugi::xml_node& element, int stage);
    void CompileSamplerState(const pugi::xml_node& element, int stage);
    void CompileStageTexture(const pugi::xml_node& element, int stage);
    void CompileRenderState(const pugi::xml_node& element);
    void CompileTransform(const pugi::xml_node& element);
    void CompileVertexShaderConstant(const pugi::xml_node& element);
    void CompilePixelShaderConstant(const pugi::xml_node& element);
    void CompileShaderConstant(const pugi::xml_node& element, bool vertex);
    using LookupName = DWORD (*)(const std::string& name, std::string& expected);
    using ParseValue = DWORD (*)(DWORD state, const std::string& text, std::string& expected);
    template <class Add>
    void CompileState(const pugi::xml_node& element, LookupName lookup, ParseValue parse, Add add);
    // The attribute's value, or null with the missing-attribute message.
    const char* RequireAttribute(const pugi::xml_node& element, const char* name);
    // Declares the variable in the working technique for the current pass
    // and answers it.
    EffectVariablePtr ReferenceVariable(const std::string& name, const std::string& x = std::string(),
                                        const std::string& y = std::string(), const std::string& z = std::string(),
                                        const std::string& w = std::string());

    //--- Shaders and declarations (EffectCompilerShaders.cpp) -------------------
    void CompileVertexShader(const pugi::xml_node& element);
    void CompilePixelShader(const pugi::xml_node& element);
    void CompileMatch(const pugi::xml_node& element);
    void CompileDeclaration(const pugi::xml_node& element);
    void CompileStream(const pugi::xml_node& element);
    void CompileStreamRegister(const pugi::xml_node& element);
    void CompileVertexShaderCode(const pugi::xml_node& element);
    void CompilePixelShaderCode(const pugi::xml_node& element);
    void ResetMatch();
    // The match variable of the variant being made (null without a Match),
    // its default applied.
    EffectVariablePtr ResolveMatch();
    std::string EffectName() const;

    std::vector<std::string> m_Messages;
    Effect* m_pTarget = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int m_PassIndex = 0;
    int m_VertexRegister = 0;
    int m_PixelRegister = 0;
    std::vector<ConstantDeclaration> m_VertexConstantDeclarations;
    std::vector<ConstantDeclaration> m_PixelConstantDeclarations;
    std::vector<SamplerDeclaration> m_SamplerDeclarations;

    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    WORD m_StreamIndex = 0;
    WORD m_StreamOffset = 0;
    std::map<BYTE, int> m_UsageCounters;
    std::vector<std::string> m_Semantics;
    std::string m_ShaderName;
    std::map<std::string, ShaderRegistryEntry> m_VertexShaders;
    std::map<std::string, CComRef<IDirect3DPixelShader9>> m_PixelShaders;
    std::string m_MatchVariableName;
    DWORD m_MatchValue = 0;
    int m_MatchDefault = -1;
};

//-----------------------------------------------------------------------------
// [SECTION] Installation
//-----------------------------------------------------------------------------

// Makes this compiler the one the effect core uses (SetEffectCompilerFactory).
// The effect manager does it on construction; calling it again is harmless.
void InstallEffectCompiler();
