// The document walk of the effect compiler: effects, techniques, passes,
// stages, states, textures, transforms and shader constants. Shader elements
// are in EffectCompilerShaders.cpp.
#include "Graphics/EffectCompiler.h"

#include "Graphics/EffectCompilerNames.h"
#include "Platform/Text.h"
#include "Utils/FormatString.h"
#include "Utils/XmlReader.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool NamesEqual(const pugi::xml_node& element, const char* name)
{
    return Platform::EqualsNoCase(element.name(), name);
}

// The child elements in order; text and CDATA between them are skipped.
// visit answers false to stop.
template <class Visit>
void ForEachChildElement(const pugi::xml_node& parent, Visit visit)
{
    for (const pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && !visit(child))
            return;
}

// Parses the text; false with a message for a syntax error. An empty text
// (or one of white space only) is no error: it just holds no element.
bool ParseDocument(pugi::xml_document& document, const std::string& text, std::vector<std::string>& messages)
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return false;
    XmlParseError error;
    if (ParseXml(document, text, error))
        return true;
    messages.push_back(FormatString("Error: XML: %s (line %d, column %d)", error.m_Description.c_str(), error.m_Line,
                                    error.m_Column));
    return false;
}

// The element a fragment text starts with, when it has that name; an empty
// node otherwise, also when the fragment does not parse.
pugi::xml_node FragmentElement(pugi::xml_document& document, const char* text, const char* name)
{
    XmlParseError error;
    if (!ParseXml(document, text ? text : "", error))
        return pugi::xml_node();
    const pugi::xml_node first = document.first_child();
    return first.type() == pugi::node_element && NamesEqual(first, name) ? first : pugi::xml_node();
}

} // namespace

//-----------------------------------------------------------------------------
// Entry points
//-----------------------------------------------------------------------------

bool EffectCompiler::CompileText(const char* text, std::size_t length, Effect& target)
{
    m_pTarget = &target;
    m_Messages.clear();
    const std::string copy(text && length ? text : "", text ? length : 0);
    pugi::xml_document document;
    if (!ParseDocument(document, copy, m_Messages))
        return false;
    // CompileDocument clears the messages; nothing is there to lose.
    return CompileDocument(document);
}

bool EffectCompiler::CompileDocument(const pugi::xml_node& root)
{
    m_Messages.clear();
    if (!m_pTarget)
        return false;
    bool any = false;
    ForEachChildElement(root, [&](const pugi::xml_node& element) {
        if (NamesEqual(element, "Effect"))
            any = CompileEffect(element) || any;
        return true;
    });
    return any;
}

bool EffectCompiler::CompileFile(const std::string& path, Effect& target)
{
    m_pTarget = &target;
    m_Messages.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        m_Messages.push_back(FormatString("Error: can't open effect file %s", path.c_str()));
        return false;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return CompileText(text.data(), text.size(), target);
}

bool EffectCompiler::CompileNameFragment(const char* text, Effect& target)
{
    m_pTarget = &target;
    m_Messages.clear();
    pugi::xml_document document;
    if (const pugi::xml_node name = FragmentElement(document, text, "Name"))
        target.SetName(GetElementText(name));
    return true;
}

bool EffectCompiler::CompileConditionFragment(const char* text, Effect& target)
{
    m_pTarget = &target;
    m_Messages.clear();
    pugi::xml_document document;
    if (const pugi::xml_node condition = FragmentElement(document, text, "Condition"))
        ReadCondition(condition);
    return true;
}

void EffectCompiler::ReadCondition(const pugi::xml_node& condition)
{
    ForEachChildElement(condition, [&](const pugi::xml_node& texture) {
        if (NamesEqual(texture, "Texture"))
            ReadConditionTexture(texture);
        return true;
    });
}

void EffectCompiler::ReadConditionTexture(const pugi::xml_node& texture)
{
    if (!m_pTarget || (texture.first_child().type() != pugi::node_pcdata &&
                       texture.first_child().type() != pugi::node_cdata))
        return;
    const char* type = XmlAttribute(texture, "Type");
    m_pTarget->AddCondition(GetElementText(texture).c_str(), type ? type : "");
}

std::string EffectCompiler::GetElementText(const pugi::xml_node& element)
{
    // CDATA sections are taken verbatim, character data condensed.
    return XmlElementText(element);
}

//-----------------------------------------------------------------------------
// Effects, techniques, passes, stages
//-----------------------------------------------------------------------------

bool EffectCompiler::CompileEffect(const pugi::xml_node& effect)
{
    ForEachChildElement(effect, [&](const pugi::xml_node& element) {
        if (NamesEqual(element, "Name"))
            m_pTarget->SetName(GetElementText(element));
        else if (NamesEqual(element, "Condition"))
            ReadCondition(element);
        else if (NamesEqual(element, "Technique"))
            CompileTechnique(element);
        return true;
    });
    return true;
}

void EffectCompiler::CompileTechnique(const pugi::xml_node& technique)
{
    m_Technique.Clear();
    m_Technique.SetEffectName(m_pTarget->GetName());
    m_PassIndex = 0;
    bool disabled = false;
    try {
        ForEachChildElement(technique, [&](const pugi::xml_node& element) {
            if (NamesEqual(element, "Name")) {
                m_Technique.SetName(GetElementText(element));
            } else if (NamesEqual(element, "Pass")) {
                CompilePass(element);
            } else if (NamesEqual(element, "Disabled")) {
                disabled = true;
                return false;
            }
            return true;
        });
    } catch (const ErrorShaderLoading&) {
        // The creation failure has its message; the technique is dropped.
        return;
    }
    if (!disabled)
        m_pTarget->AddTechnique(m_Technique);
}

void EffectCompiler::CompilePass(const pugi::xml_node& pass)
{
    m_Pass.Clear();
    m_VertexConstantDeclarations.clear();
    m_PixelConstantDeclarations.clear();
    m_SamplerDeclarations.clear();
    m_VertexRegister = 0;
    m_PixelRegister = 0;
    int stageIndex = 0;
    bool disabled = false;
    ForEachChildElement(pass, [&](const pugi::xml_node& element) {
        if (NamesEqual(element, "Stage")) {
            CompileStage(element, stageIndex);
            ++stageIndex;
        } else if (NamesEqual(element, "RenderState")) {
            CompileRenderState(element);
        } else if (NamesEqual(element, "Transform")) {
            CompileTransform(element);
        } else if (NamesEqual(element, "VertexShaderConstant")) {
            CompileVertexShaderConstant(element);
        } else if (NamesEqual(element, "PixelShaderConstant")) {
            CompilePixelShaderConstant(element);
        } else if (NamesEqual(element, "VertexShader")) {
            CompileVertexShader(element);
        } else if (NamesEqual(element, "PixelShader")) {
            CompilePixelShader(element);
        } else if (NamesEqual(element, "Disabled")) {
            disabled = true;
            return false;
        }
        return true;
    });
    if (disabled)
        return;
    m_Technique.AddPass(m_Pass);
    ++m_PassIndex;
}

void EffectCompiler::CompileStage(const pugi::xml_node& stage, int stageIndex)
{
    if (stageIndex >= Pass::kStageCount) {
        m_Messages.push_back(FormatString("Error: Stage %d is beyond the last texture stage %d; element skipped.",
                                          stageIndex, Pass::kStageCount - 1));
        return;
    }
    ForEachChildElement(stage, [&](const pugi::xml_node& element) {
        if (NamesEqual(element, "TextureStageState"))
            CompileTextureStageState(element, stageIndex);
        else if (NamesEqual(element, "Texture"))
            CompileStageTexture(element, stageIndex);
        else if (NamesEqual(element, "SamplerState"))
            CompileSamplerState(element, stageIndex);
        else if (NamesEqual(element, "Disabled"))
            return false;
        return true;
    });
}

//-----------------------------------------------------------------------------
// States, textures, transforms
//-----------------------------------------------------------------------------

const char* EffectCompiler::RequireAttribute(const pugi::xml_node& element, const char* name)
{
    const char* value = XmlAttribute(element, name);
    if (!value)
        m_Messages.push_back(
            FormatString("Error: %s has no %s attribute; element skipped.", element.name(), name));
    return value;
}

EffectVariablePtr EffectCompiler::ReferenceVariable(const std::string& name, const std::string& x,
                                                    const std::string& y, const std::string& z, const std::string& w)
{
    m_Technique.DeclareVariable(name, m_PassIndex, x, y, z, w);
    return m_Technique.GetVariable(name);
}

// The state elements share one procedure: the name looked up, then a
// variable reference or a literal read by the state's rule;
// add(state, value, variable or null).
template <class Add>
void EffectCompiler::CompileState(const pugi::xml_node& element, LookupName lookup, ParseValue parse, Add add)
{
    const char* stateText = RequireAttribute(element, "State");
    const char* valueText = stateText ? RequireAttribute(element, "Value") : nullptr;
    if (!valueText)
        return;
    std::string expected;
    const DWORD state = lookup(stateText, expected);
    if (!expected.empty()) {
        m_Messages.push_back(FormatString("Error: Find: %s; expected: %s.", stateText, expected.c_str()));
        return;
    }
    std::string name;
    if (ParseVariableReference(valueText, name)) {
        add(state, 0, ReferenceVariable(name));
        return;
    }
    const DWORD value = parse(state, valueText, expected);
    if (!expected.empty()) {
        m_Messages.push_back(FormatString("Error: Find: %s; expected: %s.", valueText, expected.c_str()));
        return;
    }
    add(state, value, EffectVariablePtr());
}

void EffectCompiler::CompileTextureStageState(const pugi::xml_node& element, int stage)
{
    CompileState(element, LookupTextureStageStateName, ParseTextureStageStateValue,
                 [&](DWORD type, DWORD literal, const EffectVariablePtr& variable) {
                     m_Pass.AddTextureStageState(stage, type, literal, variable);
                 });
}

void EffectCompiler::CompileSamplerState(const pugi::xml_node& element, int stage)
{
    CompileState(element, LookupSamplerStateName, ParseSamplerStateValue,
                 [&](DWORD type, DWORD literal, const EffectVariablePtr& variable) {
                     m_Pass.AddSamplerState(stage, type, literal, variable);
                 });
}

void EffectCompiler::CompileRenderState(const pugi::xml_node& element)
{
    CompileState(element, LookupRenderStateName, ParseRenderStateValue,
                 [&](DWORD renderState, DWORD literal, const EffectVariablePtr& variable) {
                     m_Pass.AddRenderState(renderState, literal, variable);
                 });
}

void EffectCompiler::CompileStageTexture(const pugi::xml_node& element, int stage)
{
    const char* value = RequireAttribute(element, "Value");
    if (!value)
        return;
    std::string name;
    if (!ParseVariableReference(value, name)) {
        m_Messages.push_back(FormatString("Warning: Texture value is not a variable(\"%s\").", value));
        return;
    }
    m_Pass.AddTexture(stage, ReferenceVariable(name));
    m_SamplerDeclarations.push_back({stage, name});
}

void EffectCompiler::CompileTransform(const pugi::xml_node& element)
{
    const char* state = RequireAttribute(element, "State");
    const char* value = state ? RequireAttribute(element, "Value") : nullptr;
    if (!value)
        return;
    std::string expected;
    const DWORD transform = LookupTransformName(state, expected);
    if (!expected.empty()) {
        m_Messages.push_back(FormatString("Error: Find %s; Expected: %s\n", state, expected.c_str()));
        return;
    }
    std::string name;
    if (!ParseVariableReference(value, name)) {
        m_Messages.push_back("Transformation value must be variable\n");
        return;
    }
    m_Pass.AddTransform(transform, ReferenceVariable(name));
}

//-----------------------------------------------------------------------------
// Shader constants
//-----------------------------------------------------------------------------

void EffectCompiler::CompileVertexShaderConstant(const pugi::xml_node& element)
{
    CompileShaderConstant(element, true);
}

void EffectCompiler::CompilePixelShaderConstant(const pugi::xml_node& element)
{
    CompileShaderConstant(element, false);
}

void EffectCompiler::CompileShaderConstant(const pugi::xml_node& element, bool vertex)
{
    const char* kind = vertex ? "VertexShaderConstant" : "PixelShaderConstant";
    const char* type = RequireAttribute(element, "Type");
    const char* value = type ? RequireAttribute(element, "Value") : nullptr;
    if (!value)
        return;
    const char* registerText = XmlAttribute(element, "Register");
    const char* arraySize = XmlAttribute(element, "ArraySize");

    std::string expected;
    const int typeCode = ParseConstantType(type, expected);
    if (!expected.empty()) {
        m_Messages.push_back(FormatString("Error in %s->Type: Find %s; Expected %s\n", kind, type, expected.c_str()));
        return;
    }

    int& cursor = vertex ? m_VertexRegister : m_PixelRegister;
    int firstRegister = cursor;
    if (registerText) {
        // A register that does not read leaves the cursor alone, so the
        // constants after it keep their places.
        if (std::sscanf(registerText, "%i", &firstRegister) != 1 || firstRegister < 0) {
            m_Messages.push_back(
                FormatString("Error in %s->Register: Find %s; Expected Integer\n", kind, registerText));
            return;
        }
    }
    int count = 1;
    if (arraySize) {
        char* end = nullptr;
        const long size = std::strtol(arraySize, &end, 10);
        if (end == arraySize || size < 1 || size > 256) {
            m_Messages.push_back(
                FormatString("Error in %s->ArraySize: Find %s; Expected positive integer\n", kind, arraySize));
            return;
        }
        count = static_cast<int>(size);
    }
    if (typeCode == Pass::kMatrixArray4x3)
        count *= 3;
    const int span = (typeCode == Pass::kMatrix || typeCode == Pass::kMatrixArray) ? 4 : 1;
    cursor = firstRegister + count * span;

    std::string name;
    if (ParseVariableReference(value, name)) {
        auto param = [&](const char* attribute, const std::string& fallback) {
            const char* text = XmlAttribute(element, attribute);
            return text ? std::string(text) : fallback;
        };
        const std::string all = param("Params", std::string());
        EffectVariablePtr variable = ReferenceVariable(name, param("ParamX", all), param("ParamY", all),
                                                       param("ParamZ", all), param("ParamW", all));
        variable->SetArraySize(static_cast<unsigned>(count));
        if (typeCode == Pass::kMatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (typeCode == Pass::kMatrixArray4x3 || typeCode == Pass::kFloat4Array)
            variable->SetVectorArray(nullptr, 0);
        if (vertex) {
            m_Pass.AddVertexShaderConstant(firstRegister, typeCode, count, variable);
            m_VertexConstantDeclarations.push_back({firstRegister, type, name, count});
        } else {
            m_Pass.AddPixelShaderConstant(firstRegister, typeCode, count, variable);
            m_PixelConstantDeclarations.push_back({firstRegister, type, name, count});
        }
        return;
    }

    EffectVariable literal(vertex ? "LocalVertexShaderConstant" : "LocalPixelShaderConstant", "");
    if (!ParseVectorLiteral(value, literal)) {
        m_Messages.push_back(
            FormatString("Error in %s->Value: Find %s; Expected variable or vector\n", kind, value));
        return;
    }
    if (vertex)
        m_Pass.AddVertexShaderConstant(firstRegister, typeCode, literal);
    else
        m_Pass.AddPixelShaderConstant(firstRegister, typeCode, literal);
}

//-----------------------------------------------------------------------------
// Installation
//-----------------------------------------------------------------------------

namespace {

// The effect core's view of the compiler.
class CCompilerAdapter : public IEffectCompiler
{
public:
    void CompileText(const char* text, std::size_t length, Effect& target) override
    {
        m_Compiler.CompileText(text, length, target);
    }
    bool CompileFile(const std::string& path, Effect& target) override
    {
        return m_Compiler.CompileFile(path, target);
    }
    const std::vector<std::string>& GetMessages() const override { return m_Compiler.GetMessages(); }

private:
    EffectCompiler m_Compiler;
};

} // namespace

void InstallEffectCompiler()
{
    SetEffectCompilerFactory([] { return std::make_unique<CCompilerAdapter>(); });
}
