#include "Utils/TuningStructLoader.h"

#include "Utils/Log.h"
#include "Utils/TuningFormat.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace {

// The shipped file nests five names deep. A path far deeper would only build
// a tree that every overlay walk then crosses once per level, so such a line
// is refused instead.
constexpr std::size_t kMaxPathComponents = 32;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Values are read in double precision and stored as float; beyond float range
// they saturate at the largest finite float instead of overflowing.
float ToFloat(double value)
{
    if (std::isnan(value))
        return 0.0f;
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

std::string JoinComponents(const std::vector<std::string>& components)
{
    std::string path;
    for (std::size_t i = 0; i < components.size(); ++i)
        path += (i == 0 ? "" : ".") + components[i];
    return path;
}

} // namespace

// Token reader over one line. Every token skips the blanks before it; a
// failed token consumes nothing. m_LastEnd is where the last token read ended,
// which is where a trailing-text report points.
class TuningControl::CStructLoader::CScanner
{
public:
    struct Mark
    {
        std::size_t pos;
        std::size_t lastEnd;
    };

    explicit CScanner(std::string_view text) : m_Text(text) {}

    Mark Save() const { return {m_Pos, m_LastEnd}; }
    void Restore(Mark m)
    {
        m_Pos = m.pos;
        m_LastEnd = m.lastEnd;
    }
    void SkipBlanks()
    {
        while (m_Pos < m_Text.size() && IsBlank(m_Text[m_Pos]))
            ++m_Pos;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return m_Pos >= m_Text.size();
    }
    char Peek()
    {
        SkipBlanks();
        return m_Pos < m_Text.size() ? m_Text[m_Pos] : '\0';
    }
    std::size_t LastEnd() const { return m_LastEnd; }

    bool Literal(std::string_view word)
    {
        SkipBlanks();
        if (m_Text.substr(m_Pos, word.size()) != word)
            return false;
        Advance(word.size());
        return true;
    }
    // One or more name characters.
    bool Name(std::string& out)
    {
        SkipBlanks();
        std::size_t n = 0;
        while (m_Pos + n < m_Text.size() && IsNameChar(m_Text[m_Pos + n]))
            ++n;
        if (n == 0)
            return false;
        out.assign(m_Text.substr(m_Pos, n));
        Advance(n);
        return true;
    }
    bool Identifier(std::string& out)
    {
        Mark m = Save();
        if (!Name(out))
            return false;
        if (TuningFormat::IsIdentifier(out))
            return true;
        Restore(m);
        return false;
    }
    bool Integer(int& out)
    {
        SkipBlanks();
        std::size_t n = (m_Pos < m_Text.size() && (m_Text[m_Pos] == '+' || m_Text[m_Pos] == '-')) ? 1 : 0;
        const std::size_t signLength = n;
        while (m_Pos + n < m_Text.size() && m_Text[m_Pos + n] >= '0' && m_Text[m_Pos + n] <= '9')
            ++n;
        if (n == signLength)
            return false;
        const char* first = m_Text.data() + m_Pos + (m_Text[m_Pos] == '+' ? 1 : 0);
        const char* last = m_Text.data() + m_Pos + n;
        auto result = std::from_chars(first, last, out);
        if (result.ec != std::errc() || result.ptr != last)
            return false;
        Advance(n);
        return true;
    }
    bool Real(double& out)
    {
        SkipBlanks();
        const std::size_t n = TuningFormat::ScanReal(m_Text.substr(m_Pos));
        if (n == 0)
            return false;
        std::optional<double> value = TuningFormat::ParseReal(m_Text.substr(m_Pos, n));
        if (!value)
            return false;
        out = *value;
        Advance(n);
        return true;
    }

private:
    void Advance(std::size_t n)
    {
        m_Pos += n;
        m_LastEnd = m_Pos;
    }

    std::string_view m_Text;
    std::size_t m_Pos = 0;
    std::size_t m_LastEnd = 0;
};

TuningControl::CStructLoader::CStructLoader(CBranch* root, int mode) : m_Tree(root), m_Mode(mode) {}

void TuningControl::CStructLoader::Reset()
{
    m_Description = CLeafDescription();
    m_Values.clear();
    m_Components.clear();
    m_OptionLabel.clear();
}

bool TuningControl::CStructLoader::ParseLine(const std::string& line, int mode)
{
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    m_Mode = mode;
    Reset();

    CScanner s(line);
    switch (s.Peek()) {
    case '\\':
    case '/':
    case ';':
        return true;
    case '%':
        return ParseExpansion(s);
    case '(':
        return ParseSelection(s);
    default:
        return ParseEntry(s);
    }
}

bool TuningControl::CStructLoader::ParsePath(CScanner& s)
{
    std::string name;
    if (!s.Name(name))
        return false;
    m_Components.push_back(name);
    for (;;) {
        CScanner::Mark m = s.Save();
        if (!s.Literal(".") || !s.Name(name)) {
            s.Restore(m);
            return true;
        }
        if (m_Components.size() == kMaxPathComponents) {
            LogPrintf(&g_Log, "TUNING: a path of more than %zu names ('%s...') is refused\n", kMaxPathComponents,
                      JoinComponents(m_Components).c_str());
            m_Components.clear();
            return false;
        }
        m_Components.push_back(name);
    }
}

bool TuningControl::CStructLoader::ParseExpansion(CScanner& s)
{
    s.Literal("%");
    m_Components.clear();
    m_Description.m_bIsArray = false;
    if (!ParsePath(s))
        return false;
    m_Description.m_bIsArray = s.Literal("[]");
    if (m_Description.m_bIsArray) {
        if (CLeaf* leaf = m_Tree.FindLeaf(m_Components))
            leaf->SetExpanded(true);
    } else if (CBranch* branch = m_Tree.FindBranch(m_Components)) {
        branch->SetExpanded(true);
    }
    return true;
}

bool TuningControl::CStructLoader::ParseSelection(CScanner& s)
{
    s.Literal("(");
    if (!ParsePath(s) || !s.Literal(")"))
        return false;
    m_Selection = m_Components;
    return true;
}

bool TuningControl::CStructLoader::ParseEntry(CScanner& s)
{
    if (s.Literal("#") && m_Mode != kLoadCommentedLive)
        m_Description.m_bCommented = true;
    if (!ParsePath(s))
        return false;
    if (s.Literal("[]"))
        m_Description.m_bIsArray = true;
    if (!ParseValues(s))
        return false;
    ParseStep(s);
    ParseRange(s);
    ParseKind(s);
    ParseOptions(s);
    const std::size_t lastEnd = s.LastEnd();
    Commit();
    if (!s.AtEnd())
        LogPrintf(&g_Log, "%s : %s [Line: %u; Column: %u]\n", "Get", "Error: Expected command or object tag", 1u,
                  static_cast<unsigned>(lastEnd + 1));
    return true;
}

void TuningControl::CStructLoader::AddValue(double value)
{
    if (!m_Values.empty() && !m_Description.m_bIsArray) {
        LogPrintf(&g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(ToFloat(value));
}

bool TuningControl::CStructLoader::ParseValues(CScanner& s)
{
    double value = 0.0;
    if (s.Real(value))
        AddValue(value);
    else if (s.Literal("inf"))
        AddValue(0.0);
    else
        return false;
    for (;;) {
        CScanner::Mark m = s.Save();
        if (!s.Literal(";") || !s.Real(value)) {
            s.Restore(m);
            return true;
        }
        AddValue(value);
    }
}

void TuningControl::CStructLoader::ParseStep(CScanner& s)
{
    double step = 0.0;
    if (!s.Real(step))
        return;
    if (!(step >= 1e-10)) {
        m_Description.m_StepExponent = 0;
        return;
    }
    // Clamped before the conversion so that a huge step cannot overflow int.
    m_Description.m_StepExponent = static_cast<int>(std::trunc(std::clamp(std::log10(step), -1000.0, 1000.0)));
}

void TuningControl::CStructLoader::ParseRange(CScanner& s)
{
    CScanner::Mark m = s.Save();
    double min = 0.0, max = 0.0;
    if (!s.Literal("<")) {
        s.Restore(m);
        return;
    }
    const bool hasMin = s.Real(min);
    const bool comma = s.Literal(",");
    const bool hasMax = comma && s.Real(max);
    if (!comma || !s.Literal(">")) {
        s.Restore(m);
        return;
    }
    if (hasMin) {
        m_Description.m_Min = ToFloat(min);
        m_Description.m_bHasMin = true;
    }
    if (hasMax) {
        m_Description.m_Max = ToFloat(max);
        m_Description.m_bHasMax = true;
    }
}

void TuningControl::CStructLoader::ParseKind(CScanner& s)
{
    CScanner::Mark m = s.Save();
    std::string kind;
    int precision = 0;
    if (!s.Literal("(")) {
        s.Restore(m);
        return;
    }
    const bool isIdentifier = s.Identifier(kind);
    if ((!isIdentifier && !s.Integer(precision)) || !s.Literal(")")) {
        s.Restore(m);
        return;
    }
    if (!isIdentifier) {
        m_Description.m_PrecisionExponent = precision;
        return;
    }
    if (kind == "bool") {
        m_Description.m_Kind = kKindBool;
    } else if (kind == "int") {
        m_Description.m_Kind = kKindInt;
    } else {
        if (kind != "float")
            LogPrintf(&g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n", kind.c_str());
        m_Description.m_Kind = kKindFloat;
    }
}

void TuningControl::CStructLoader::ParseOptions(CScanner& s)
{
    for (;;) {
        CScanner::Mark m = s.Save();
        double value = 0.0;
        if (!s.Literal("{") || !s.Identifier(m_OptionLabel) || !s.Literal("=") || !s.Real(value) || !s.Literal("}")) {
            s.Restore(m);
            return;
        }
        m_Description.m_Options.push_back(COption{m_OptionLabel, ToFloat(value)});
    }
}

void TuningControl::CStructLoader::Commit()
{
    if (m_Mode == kSkipCommented && m_Description.m_bCommented) {
        Reset();
        return;
    }
    if (m_Tree.FindLeaf(m_Components))
        LogPrintf(&g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n",
                  JoinComponents(m_Components).c_str());
    m_Tree.GetLeaf(m_Components, m_Description.m_bIsArray).Assign(m_Description, m_Values);
    Reset();
}
