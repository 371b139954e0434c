// Meta effects: effect texts with Lua blocks, whose identity ("Name" and
// "Condition") is read before expansion and whose techniques are compiled
// from the expanded text.
#include "Engine/Effect.h"

#include "Platform/Text.h"
#include "Utils/Log.h"
#include "Utils/XmlReader.h"

namespace {

// Finds "<name>...</name>" with the content on the same line, from `from`;
// the first open tag that has such a close tag wins. The whole block, or ""
// when there is none, and where the search may go on.
std::string FindOneLineBlock(const std::string& text, const std::string& name, std::size_t from, std::size_t* next)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    for (std::size_t start = text.find(open, from); start != std::string::npos; start = text.find(open, start + 1)) {
        const std::size_t body = start + open.size();
        const std::size_t end = text.find(close, body);
        if (end == std::string::npos)
            return std::string();
        if (text.find_first_of("\r\n", body) < end)
            continue;
        *next = end + close.size();
        return text.substr(start, *next - start);
    }
    return std::string();
}

} // namespace

bool Effect::LoadMetaEffect(const char* text, std::size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Parse();
    if (!m_MetaText.HasLuaBlocks())
        return false;
    m_Name.clear();
    m_Techniques.clear();
    m_Conditions.clear();
    m_bMeta = true;
    m_bCompiled = false;
    m_bCompileFailed = false;
    ParseMetaBlock("Name");
    ParseMetaBlock("Condition");
    return true;
}

void Effect::ParseMetaBlock(const std::string& blockName)
{
    // Searched by hand: the equivalent regular expression recurses once per
    // character in the library's matcher and a long one-line file would
    // overflow the stack. Like that expression ("." stops at a line end), a
    // block counts only when it lies on one line.
    const std::string& source = m_MetaText.GetSource();
    std::size_t next = 0;
    const std::string block = FindOneLineBlock(source, blockName, 0, &next);
    if (block.empty())
        return;

    pugi::xml_document document;
    XmlParseError error;
    ParseXml(document, block, error);
    const pugi::xml_node element = document.first_child();
    if (blockName == "Name") {
        if (element)
            m_Name = XmlElementText(element);
    } else if (blockName == "Condition") {
        for (const pugi::xml_node child : element.children())
            if (Platform::EqualsNoCase(child.name(), "Texture"))
                AddCondition(XmlElementText(child).c_str(), XmlAttribute(child, "Type"));
    } else {
        LogPrintf(&g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
    }

    std::size_t after = 0;
    if (blockName == "Condition" && !FindOneLineBlock(source, blockName, next, &after).empty())
        LogPrintf(&g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::CompileMetaText()
{
    std::unique_ptr<IEffectCompiler> compiler = CreateEffectCompiler();
    m_Conditions.clear();
    m_Techniques.clear();
    std::vector<std::string> messages;
    if (compiler) {
        const std::string& text = m_MetaText.GetOutput();
        compiler->CompileText(text.c_str(), text.size(), *this);
        messages = compiler->GetMessages();
    } else {
        messages.push_back("no effect compiler is installed");
    }
    if (!messages.empty()) {
        LogPrintf(&g_Log, "Messages on load meta effect %s:\n", m_Name.c_str());
        for (const std::string& message : messages)
            LogPrintf(&g_Log, "%s\n", message.c_str());
    }
    // A compilation that reported problems is not a success; the effect
    // keeps whatever techniques did compile.
    m_bCompiled = messages.empty();
    m_bCompileFailed = !messages.empty();
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const Effect::StaticVariableMap* variables)
{
    if (!effect || !effect->IsMeta())
        return;
    if (!effect->m_MetaText.IsExpanded()) {
        effect->m_bCompiled = false;
        effect->m_bCompileFailed = false;
        const std::set<std::string> missing = effect->m_MetaText.Update(variables ? *variables
                                                                                   : Effect::StaticVariableMap());
        if (!missing.empty())
            LogPrintf(&g_Log, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    // Once per expansion: a text that failed is not compiled again until it
    // is expanded anew or the effect is invalidated.
    if (!effect->m_bCompiled && !effect->m_bCompileFailed)
        effect->CompileMetaText();
}
