#include "Utils/Localizer.h"

#include "Platform/CodePage.h"
#include "Platform/Resources.h"
#include "Utils/Log.h"
#include "Utils/XmlReader.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

struct CLocalizer::Document
{
    pugi::xml_document m_Xml;
    std::string m_Text;  // the text parsed, kept only until its lines have been reported
};

namespace {

constexpr int kLanguagesResourceId = 111;
constexpr const char16_t* kUntranslatedWide = u"translate me!";

// The Text of the last String of var whose Lang is lang (a later String of the
// same language overrides an earlier one), or nullptr.
const char* FindString(const pugi::xml_node& var, const std::string& lang)
{
    const char* found = nullptr;
    for (const pugi::xml_node s : var.children("String")) {
        const pugi::xml_attribute l = s.attribute("Lang");
        const pugi::xml_attribute text = s.attribute("Text");
        if (l && text && lang == l.value())
            found = text.value();
    }
    return found;
}


// The Codepage attribute as a number; false when it is missing or not a plain
// decimal number.
bool ParseCodepage(const char* text, unsigned& value)
{
    if (!text)
        return false;
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Parses text; on failure logs why (with what) and returns nullptr.
std::unique_ptr<CLocalizer::Document> ParseDocument(const std::string& text, const std::string& source,
                                                    const char* consequence)
{
    try {
        auto document = std::make_unique<CLocalizer::Document>();
        XmlParseError error;
        if (ParseXml(document->m_Xml, text, error)) {
            document->m_Text = text;
            return document;
        }
        LogPrintf(&g_Log, "LOCALIZER: %s is not a valid language document (%s, line %d, column %d); %s\n",
                  source.c_str(), error.m_Description.c_str(), error.m_Line, error.m_Column, consequence);
    } catch (const std::exception& e) {
        LogPrintf(&g_Log, "LOCALIZER: %s could not be parsed (%s); %s\n", source.c_str(), e.what(), consequence);
    }
    return nullptr;
}

} // namespace

// Built before every default-priority static initialiser (after the log, which
// it writes to) so that any of them may already translate. The resource table
// is linked-in constant data and needs no initialisation of its own.
CLocalizer g_Localizer __attribute__((init_priority(110)))("", kLanguagesResourceId);

CLocalizer::CLocalizer(const std::string& path, int resourceId)
{
    LoadLanguages(path, resourceId);
    SelectLanguage("en");
}

CLocalizer::~CLocalizer() = default;

std::unique_ptr<CLocalizer::Document> CLocalizer::ReadDocument(const std::string& path, int resourceId,
                                                               std::string& source) const
{
    const std::string resourceName = "resource RCDATA " + std::to_string(resourceId);
    const std::string instead = "using " + resourceName + " instead";
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec)) {
        std::ifstream file(path, std::ios::binary);
        std::string text;
        const bool readable = std::filesystem::is_regular_file(path, ec) && file;
        if (readable)
            text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!readable || file.bad()) {
            LogPrintf(&g_Log, "LOCALIZER: can't read \"%s\"; %s\n", path.c_str(), instead.c_str());
        } else if (auto document = ParseDocument(text, "\"" + path + "\"", instead.c_str())) {
            source = "\"" + path + "\"";
            return document;
        }
    }

    source = resourceName;
    const Platform::Resource* resource = Platform::FindResource(Platform::kResourceTypeData, resourceId);
    if (!resource) {
        LogPrintf(&g_Log, "LOCALIZER: no language document (%s is missing); every text stays English\n",
                  resourceName.c_str());
        return nullptr;
    }
    if (resource->size == 0) {
        LogPrintf(&g_Log, "LOCALIZER: %s is empty; every text stays English\n", resourceName.c_str());
        return nullptr;
    }
    return ParseDocument(std::string(resource->Text()), resourceName, "every text stays English");
}

bool CLocalizer::LoadLanguages(const std::string& path, int resourceId)
{
    std::string source;
    std::unique_ptr<Document> document = ReadDocument(path, resourceId, source);
    if (!document)
        return false;
    return TakeDocument(std::move(document), source);
}

bool CLocalizer::TakeDocument(std::unique_ptr<Document> document, const std::string& source)
{
    const pugi::xml_node root = document->m_Xml.child("Root");
    const pugi::xml_node languages = root.child("Languages");
    const pugi::xml_node first = languages.child("Language");
    if (!first) {
        const char* missing = !root ? "Root element" : !languages ? "Languages element" : "Language element";
        LogPrintf(&g_Log, "LOCALIZER: the language document (%s) has no %s; every text stays English\n",
                  source.c_str(), missing);
        return false;
    }

    for (pugi::xml_node e = first; e; e = e.next_sibling("Language")) {
        const char* tag = XmlAttribute(e, "Tag");
        if (!tag || !*tag) {
            LogPrintf(&g_Log, "LOCALIZER: a Language without a Tag (line %d) is skipped\n",
                      XmlLineOf(document->m_Text, e));
            continue;
        }
        unsigned codepage = Platform::kCodePageAnsi;
        const char* codepageText = XmlAttribute(e, "Codepage");
        if (!ParseCodepage(codepageText, codepage)) {
            LogPrintf(&g_Log, "LOCALIZER: language \"%s\" has no valid Codepage (\"%s\"); its texts stay UTF-8\n",
                      tag, codepageText ? codepageText : "");
            codepage = Platform::kCodePageAnsi;
        } else if (!Platform::IsCodePageSupported(codepage)) {
            LogPrintf(&g_Log, "LOCALIZER: language \"%s\" uses code page %u, which is not supported; "
                              "its characters outside ASCII show as '?'\n", tag, codepage);
        }
        const char* name = XmlAttribute(e, "Name");
        m_Languages.emplace_back(tag, name ? name : "", codepage);
    }
    for (const pugi::xml_node e : root.children("TextBlock"))
        m_TextBlocks.push_back(e);

    m_CurrentLanguage = m_Languages.empty() ? -1 : 0;
    m_CurrentTextBlock = m_TextBlocks.empty() ? -1 : 0;
    document->m_Text = std::string();
    m_Documents.push_back(std::move(document));
    return true;
}

bool CLocalizer::SelectLanguage(const std::string& tag)
{
    for (std::size_t i = 0; i < m_Languages.size(); ++i) {
        if (m_Languages[i].GetTag() == tag) {
            m_CurrentLanguage = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool CLocalizer::SelectTextBlock(const std::string& tag)
{
    for (std::size_t i = 0; i < m_TextBlocks.size(); ++i) {
        const char* blockTag = XmlAttribute(m_TextBlocks[i], "Tag");
        if (blockTag && tag == blockTag) {
            m_CurrentTextBlock = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

const CLanguage* CLocalizer::GetCurrentLanguage() const
{
    const int i = m_CurrentLanguage;
    return i >= 0 && static_cast<std::size_t>(i) < m_Languages.size() ? &m_Languages[i] : nullptr;
}

pugi::xml_node CLocalizer::CurrentTextBlock() const
{
    const int i = m_CurrentTextBlock;
    return i >= 0 && static_cast<std::size_t>(i) < m_TextBlocks.size() ? m_TextBlocks[i] : pugi::xml_node();
}

std::size_t CLocalizer::GetTextBlockCount() const
{
    return m_TextBlocks.size();
}

std::string CLocalizer::GetLanguageTag() const
{
    const CLanguage* language = GetCurrentLanguage();
    return language ? language->GetTag() : std::string();
}

std::string CLocalizer::GetLanguageName() const
{
    const CLanguage* language = GetCurrentLanguage();
    return language ? language->GetName() : std::string();
}

unsigned CLocalizer::GetCodepage() const
{
    const CLanguage* language = GetCurrentLanguage();
    return language ? language->GetCodepage() : Platform::kCodePageAnsi;
}

std::string CLocalizer::GetTextBlockTag() const
{
    const char* tag = XmlAttribute(CurrentTextBlock(), "Tag");
    return tag ? tag : "";
}

bool CLocalizer::Translate(const std::string& text, std::string& outText) const
{
    outText = text;
    const CLanguage* language = GetCurrentLanguage();
    const pugi::xml_node block = CurrentTextBlock();
    if (!language || !block)
        return false;

    const std::string key = AnsiToUtf8(text);
    for (const pugi::xml_node var : block.children("Var")) {
        const char* tag = XmlAttribute(var, "Tag");
        if (!tag || key != tag)
            continue;
        // Only the first Var with the key counts, whether or not it has the language.
        const char* translation = FindString(var, language->GetTag());
        if (!translation)
            return false;
        outText = Utf8ToCodepage(translation, language->GetCodepage());
        return true;
    }
    LogPrintf(&g_Log, "Can't translate string \"%s\"\n", text.c_str());
    return false;
}

std::u16string CLocalizer::TranslateToWide(const std::string& tag) const
{
    const CLanguage* language = GetCurrentLanguage();
    const pugi::xml_node block = CurrentTextBlock();
    if (!language || !block)
        return kUntranslatedWide;
    for (const pugi::xml_node var : block.children("Var")) {
        const char* varTag = XmlAttribute(var, "Tag");
        if (!varTag || tag != varTag)
            continue;
        if (const char* translation = FindString(var, language->GetTag()))
            return Platform::Utf8ToUtf16(translation);
    }
    return kUntranslatedWide;
}

std::string CLocalizer::TranslateToCodepage(const std::string& tag) const
{
    return Platform::Utf16ToCodePage(TranslateToWide(tag), GetCodepage());
}

std::string TranslateString(const std::string& text)
{
    std::string translated;
    g_Localizer.Translate(text, translated);
    return translated;
}

std::string AnsiToUtf8(const std::string& text)
{
    if (Platform::IsValidUtf8(text))
        return text;
    return Platform::CodePageToUtf8(text, Platform::kCodePageWestern);
}

std::string Utf8ToCodepage(const std::string& text, unsigned codepage)
{
    return Platform::Utf8ToCodePage(text, codepage);
}
