// The shader elements of the effect compiler: vertex declarations, shader
// code in HLSL or assembly, the HLSL prelude, Match variants, Name and Link
// registries, and the annotation of compile errors.
#include "Graphics/EffectCompiler.h"

#include "Graphics/EffectCompilerNames.h"
#include "Graphics/ResourceManager.h"
#include "Platform/D3D9/D3D9Result.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Platform/Text.h"
#include "Utils/FormatString.h"
#include "Utils/XmlReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

namespace {

bool ShaderNamesEqual(const pugi::xml_node& element, const char* name)
{
    return Platform::EqualsNoCase(element.name(), name);
}

// Holds a creation reference and releases it when done; the pass and the
// registry take references of their own.
template <class T>
struct CCreated
{
    T* m_pObject = nullptr;
    ~CCreated()
    {
        if (m_pObject)
            m_pObject->Release();
    }
};

std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer || !buffer->GetBufferPointer())
        return std::string();
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    std::size_t length = buffer->GetBufferSize();
    while (length > 0 && text[length - 1] == '\0')
        --length;
    return std::string(text, length);
}

// Reads "(digits,digits):" starting at text[at]; the two numbers on success.
bool ReadPosition(const std::string& text, std::size_t at, unsigned long& line, unsigned long& column)
{
    auto digits = [&](std::size_t& i, unsigned long& value) {
        const std::size_t start = i;
        value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 9)
            value = value * 10 + static_cast<unsigned long>(text[i++] - '0');
        return i > start && !(i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])));
    };
    std::size_t i = at;
    if (i >= text.size() || text[i++] != '(' || !digits(i, line) || i >= text.size() || text[i++] != ',' ||
        !digits(i, column))
        return false;
    return i + 1 < text.size() && text[i] == ')' && text[i + 1] == ':';
}

std::vector<std::string> SplitLines(const std::string& text, const char* separators)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

//-----------------------------------------------------------------------------
// Error annotation
//-----------------------------------------------------------------------------

std::string AnnotateShaderErrors(const std::string& source, const std::string& errors)
{
    const std::vector<std::string> sourceLines = SplitLines(source, "\n");
    std::string annotated;
    for (const std::string& line : SplitLines(errors, "\r\n")) {
        // The last "(line,col):" of the line counts, as a greedy ".*" before
        // it would choose.
        bool found = false;
        unsigned long row = 0, column = 0;
        for (std::size_t at = line.size(); at-- > 0 && !found;)
            found = line[at] == '(' && ReadPosition(line, at, row, column);
        if (!found)
            continue;
        annotated += line + "\n";
        if (row == 0 || row > sourceLines.size())
            continue;
        std::string code = sourceLines[row - 1];
        code.erase(std::remove(code.begin(), code.end(), '\r'), code.end());
        annotated += code + "\n";
        annotated += std::string(std::min<unsigned long>(column, 4096), ' ') + "^\n";
    }
    return annotated;
}

//-----------------------------------------------------------------------------
// HLSL preludes
//-----------------------------------------------------------------------------

namespace {

std::string DeclareConstants(const std::vector<ConstantDeclaration>& declarations)
{
    std::string text;
    for (const ConstantDeclaration& d : declarations) {
        unsigned elements = 1;
        const char* type = ConstantHlslType(d.m_Type, d.m_Count, elements);
        if (elements > 1)
            text += FormatString("%s %s[%u] : register(c%u);\n", type, d.m_Name.c_str(), elements,
                                 unsigned(d.m_Register));
        else
            text += FormatString("%s %s : register(c%u);\n", type, d.m_Name.c_str(), unsigned(d.m_Register));
    }
    return text;
}

// True when the source samples `name` as a cube: "texCUBE", "texCUBElod",
// "texCUBEbias", "texCUBEproj" or "texCUBEgrad" with it as first argument.
// Direct3D takes a plain "sampler" by the texture set on its stage; the
// translation to GLSL fixes the sampler's kind from its declaration, and a
// cube read through a 2D sampler gives black.
bool SampledAsCube(const std::string& source, const std::string& name)
{
    auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = source.find("texCUBE"); at != std::string::npos; at = source.find("texCUBE", at + 1)) {
        if (at > 0 && identifier(source[at - 1]))
            continue;
        std::size_t i = at + 7;
        while (i < source.size() && std::isalpha(static_cast<unsigned char>(source[i])))
            ++i;
        while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i])))
            ++i;
        if (i >= source.size() || source[i] != '(')
            continue;
        ++i;
        while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i])))
            ++i;
        if (source.compare(i, name.size(), name) == 0 &&
            (i + name.size() >= source.size() || !identifier(source[i + name.size()])))
            return true;
    }
    return false;
}

} // namespace

std::string EffectCompiler::BuildVertexShaderPrelude(const std::string& source) const
{
    return DeclareConstants(m_VertexConstantDeclarations) + source;
}

std::string EffectCompiler::BuildPixelShaderPrelude(const std::string& source) const
{
    std::string text;
    for (const SamplerDeclaration& s : m_SamplerDeclarations)
        text += FormatString("%s %s : register(s%u);\n", SampledAsCube(source, s.m_Name) ? "samplerCUBE" : "sampler",
                             s.m_Name.c_str(), unsigned(s.m_Stage));
    text += "\n";
    text += DeclareConstants(m_PixelConstantDeclarations);
    text += "\n";
    return text + source;
}

//-----------------------------------------------------------------------------
// Shader elements
//-----------------------------------------------------------------------------

void EffectCompiler::ResetMatch()
{
    m_MatchVariableName.clear();
    m_MatchValue = 0;
    m_MatchDefault = -1;
}

EffectVariablePtr EffectCompiler::ResolveMatch()
{
    if (m_MatchVariableName.empty())
        return EffectVariablePtr();
    EffectVariablePtr variable = ReferenceVariable(m_MatchVariableName);
    // The default goes to an Undefined or DWORD variable; other kinds keep theirs.
    if (m_MatchDefault >= 0)
        variable->SetDWORD(static_cast<DWORD>(m_MatchDefault));
    return variable;
}

std::string EffectCompiler::EffectName() const
{
    return m_pTarget ? m_pTarget->GetName() : std::string();
}

void EffectCompiler::CompileVertexShader(const pugi::xml_node& element)
{
    ResetMatch();
    const char* name = XmlAttribute(element, "Name");
    m_ShaderName = name ? name : "";
    for (const pugi::xml_node child : element.children()) {
        if (ShaderNamesEqual(child, "Declaration"))
            CompileDeclaration(child);
        else if (ShaderNamesEqual(child, "Code"))
            CompileVertexShaderCode(child);
        else if (ShaderNamesEqual(child, "Match"))
            CompileMatch(child);
    }
    const char* link = XmlAttribute(element, "Link");
    if (!link)
        return;
    auto found = m_VertexShaders.find(link);
    if (found == m_VertexShaders.end()) {
        m_Messages.push_back(FormatString("Can't find link to vertex shader %s\n", link));
        return;
    }
    const ShaderRegistryEntry& entry = found->second;
    m_Pass.AddVertexShaderVariant(entry.m_pShader.Get(), entry.m_pDeclaration.Get(), int(m_MatchValue),
                                  ResolveMatch());
    m_Pass.SetVertexInputs(entry.m_Semantics);
}

void EffectCompiler::CompilePixelShader(const pugi::xml_node& element)
{
    ResetMatch();
    const char* name = XmlAttribute(element, "Name");
    m_ShaderName = name ? name : "";
    for (const pugi::xml_node child : element.children()) {
        if (ShaderNamesEqual(child, "Code"))
            CompilePixelShaderCode(child);
        else if (ShaderNamesEqual(child, "Match"))
            CompileMatch(child);
    }
    const char* link = XmlAttribute(element, "Link");
    if (!link)
        return;
    auto found = m_PixelShaders.find(link);
    if (found == m_PixelShaders.end()) {
        m_Messages.push_back(FormatString("Can't find link to pixel shader %s\n", link));
        return;
    }
    m_Pass.AddPixelShaderVariant(found->second.Get(), int(m_MatchValue), ResolveMatch());
}

void EffectCompiler::CompileMatch(const pugi::xml_node& element)
{
    const char* value = XmlAttribute(element, "Value");
    std::string name;
    if (!value || !ParseVariableReference(value, name)) {
        m_Messages.push_back("Expected variable in 'Value' attribute\n");
        return;
    }
    m_MatchVariableName = name;
    const char* equal = XmlAttribute(element, "Equal");
    unsigned matchValue = 0;
    if (!equal || std::sscanf(equal, "%u", &matchValue) != 1) {
        m_Messages.push_back("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_MatchValue = matchValue;
    const char* fallback = XmlAttribute(element, "Default");
    int matchDefault = -1;
    if (!fallback || std::sscanf(fallback, "%i", &matchDefault) != 1)
        matchDefault = -1;
    m_MatchDefault = matchDefault;
}

void EffectCompiler::CompileDeclaration(const pugi::xml_node& element)
{
    m_StreamIndex = 0;
    m_VertexElements.clear();
    m_Semantics.clear();
    m_UsageCounters.clear();
    for (const pugi::xml_node child : element.children())
        if (ShaderNamesEqual(child, "Stream"))
            CompileStream(child);
    m_VertexElements.push_back(D3DDECL_END);
}

void EffectCompiler::CompileStream(const pugi::xml_node& element)
{
    m_StreamOffset = 0;
    for (const pugi::xml_node child : element.children())
        if (ShaderNamesEqual(child, "Register"))
            CompileStreamRegister(child);
    ++m_StreamIndex;
}

void EffectCompiler::CompileStreamRegister(const pugi::xml_node& element)
{
    const char* number = XmlAttribute(element, "Number");
    const char* type = XmlAttribute(element, "Type");
    const char* semantics = XmlAttribute(element, "Semantics");
    if (!semantics) {
        m_Messages.push_back(FormatString("Error in Declaration->Stream->Register->Semantics: empty value\n"));
        return;
    }
    int input = -1;
    if (number && std::sscanf(number, "%i", &input) != 1)
        input = -1;
    if (input == -1) {
        m_Messages.push_back(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                          number ? number : ""));
        return;
    }
    if (!type) {
        m_Messages.push_back(FormatString("Error: %s has no %s attribute; element skipped.", element.name(), "Type"));
        return;
    }
    std::string typeExpected, usageExpected;
    const DWORD declType = LookupDeclarationType(type, typeExpected);
    const DWORD usage = LookupDeclarationUsage(semantics, usageExpected);
    // The usage index counts every element of the usage, added or not.
    const int usageIndex = m_UsageCounters[static_cast<BYTE>(usage)]++;
    if (!typeExpected.empty()) {
        m_Messages.push_back(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                          type, typeExpected.c_str()));
    } else if (!usageExpected.empty()) {
        m_Messages.push_back(FormatString(
            "Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n", semantics,
            usageExpected.c_str()));
    } else {
        m_VertexElements.push_back({m_StreamIndex, m_StreamOffset, static_cast<BYTE>(declType), 0,
                                    static_cast<BYTE>(usage), static_cast<BYTE>(usageIndex)});
        m_StreamOffset = static_cast<WORD>(m_StreamOffset + DeclarationTypeSize(declType));
    }
    m_Semantics.push_back(semantics);
}

namespace {

// The shader code of a Code element, compiled: the token buffer, or null
// with the compile errors annotated against the text that was compiled.
struct CCompiledCode
{
    ID3DXBuffer* m_pCode = nullptr;
    std::string m_Errors;
    ~CCompiledCode()
    {
        if (m_pCode)
            m_pCode->Release();
    }
};

void CompileCode(const pugi::xml_node& element, const std::string& source, const char* defaultProfile,
                 const std::function<std::string(const std::string&)>& prelude, CCompiledCode& out)
{
    const char* type = XmlAttribute(element, "Type");
    const char* profile = XmlAttribute(element, "Profile");
    const char* entry = XmlAttribute(element, "Entry");
    ID3DXBuffer* errors = nullptr;
    std::string compiled = source;
    HRESULT hr;
    if (type && Platform::EqualsNoCase(type, "hlsl")) {
        compiled = prelude(source);
        hr = D3DXCompileShader(compiled.c_str(), UINT(compiled.size()), nullptr, nullptr, entry ? entry : "main",
                               profile ? profile : defaultProfile, 0, &out.m_pCode, &errors, nullptr);
    } else {
        hr = D3DXAssembleShader(compiled.c_str(), UINT(compiled.size()), nullptr, nullptr, 0, &out.m_pCode, &errors);
    }
    if (FAILED(hr)) {
        if (out.m_pCode)
            out.m_pCode->Release();
        out.m_pCode = nullptr;
        out.m_Errors = AnnotateShaderErrors(compiled, BufferText(errors));
    }
    if (errors)
        errors->Release();
}

} // namespace

void EffectCompiler::CompileVertexShaderCode(const pugi::xml_node& element)
{
    const std::string source = GetElementText(element);
    if (source.empty())
        return;
    CCompiledCode code;
    CompileCode(element, source, "vs_2_0", [this](const std::string& s) { return BuildVertexShaderPrelude(s); },
                code);
    if (!code.m_pCode) {
        m_Messages.push_back(FormatString("Error in vertex shader: %s\n", code.m_Errors.c_str()));
        return;
    }

    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    CCreated<IDirect3DVertexDeclaration9> declaration;
    // Without any Declaration read yet there are no elements, not even the
    // end marker, to give the device.
    HRESULT hr = !device ? D3DERR_INVALIDCALL
                 : m_VertexElements.empty()
                     ? D3DERR_INVALIDCALL
                     : device->CreateVertexDeclaration(m_VertexElements.data(), &declaration.m_pObject);
    if (FAILED(hr)) {
        m_Messages.push_back(FormatString("Effect %s: Failed to create vertex declaration: %s\n", EffectName().c_str(),
                                          D3DResultName(hr)));
        throw ErrorVertexShaderLoading();
    }
    CCreated<IDirect3DVertexShader9> shader;
    hr = device->CreateVertexShader(static_cast<const DWORD*>(code.m_pCode->GetBufferPointer()), &shader.m_pObject);
    if (FAILED(hr)) {
        m_Messages.push_back(FormatString("Effect %s: Failed to create vertex shader: %s\n", EffectName().c_str(),
                                          D3DResultName(hr)));
        throw ErrorVertexShaderLoading();
    }
    m_Pass.AddVertexShaderVariant(shader.m_pObject, declaration.m_pObject, int(m_MatchValue), ResolveMatch());
    m_Pass.SetVertexInputs(m_Semantics);
    if (!m_ShaderName.empty()) {
        ShaderRegistryEntry& entry = m_VertexShaders[m_ShaderName];
        entry.m_pShader.Reset(shader.m_pObject);
        entry.m_Semantics = m_Semantics;
        entry.m_pDeclaration.Reset(declaration.m_pObject);
    }
}

void EffectCompiler::CompilePixelShaderCode(const pugi::xml_node& element)
{
    const std::string source = GetElementText(element);
    if (source.empty())
        return;
    CCompiledCode code;
    CompileCode(element, source, "ps_2_0", [this](const std::string& s) { return BuildPixelShaderPrelude(s); },
                code);
    if (!code.m_pCode) {
        m_Messages.push_back(FormatString("Error in pixel shader: \n%s\n", code.m_Errors.c_str()));
        return;
    }
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    CCreated<IDirect3DPixelShader9> shader;
    const HRESULT hr = device ? device->CreatePixelShader(static_cast<const DWORD*>(code.m_pCode->GetBufferPointer()),
                                                          &shader.m_pObject)
                              : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        m_Messages.push_back(FormatString("Effect %s: Failed to create pixel shader: %s\n", EffectName().c_str(),
                                          D3DResultName(hr)));
        throw ErrorPixelShaderLoading();
    }
    m_Pass.AddPixelShaderVariant(shader.m_pObject, int(m_MatchValue), ResolveMatch());
    if (!m_ShaderName.empty())
        m_PixelShaders[m_ShaderName].Reset(shader.m_pObject);
}
