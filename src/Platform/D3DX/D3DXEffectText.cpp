// Effect-text reader: preprocessor subset, then a walk over the top-level
// statements that takes parameters and techniques out of the text and leaves
// plain HLSL behind (see D3DXEffect.h for the subset).
#include "Platform/D3DX/D3DXEffectText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace D3DXEffectText {
namespace {

// Compares ASCII letters without regard to case. The lengths are checked first, so std::equal
// never reads past the end of b. The unsigned char casts keep high bytes from reaching tolower as
// negative values.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Identifier rules shared by the condition parser, the directive reader, the tokeniser and the
// declaration checks. A digit may continue a name but never start one.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Appends messages to the caller's string in the "effect(line,col): error: text" form, one per
// line, and never clears it. It also remembers whether any message was added; Run and Read use Any
// to stop after a failure.
class Errors
{
public:
    explicit Errors(std::string& out) : m_Out(out) {}
    void Add(int line, int col, const std::string& text)
    {
        m_Out += "effect(" + std::to_string(line) + "," + std::to_string(col) + "): error: " + text + "\n";
        m_bAny = true;
    }
    bool Any() const { return m_bAny; }

private:
    std::string& m_Out;
    bool m_bAny = false;
};

//-----------------------------------------------------------------------------
// Comments and preprocessor
//-----------------------------------------------------------------------------

// Comments become spaces; line breaks stay, so offsets keep their lines.
std::string StripComments(std::string_view text)
{
    // Works on a copy in which only characters inside comments change, so every other offset and
    // every line break stay where they were in the input.
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] == '"')
        {
            for (++i; i < out.size() && out[i] != '"' && out[i] != '\n'; ++i)
                ;
            continue;
        }
        if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '/')
        {
            for (; i < out.size() && out[i] != '\n'; ++i)
                out[i] = ' ';
            continue;
        }
        if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '*')
        {
            out[i] = out[i + 1] = ' ';
            for (i += 2; i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/'); ++i)
                if (out[i] != '\n')
                    out[i] = ' ';
            if (i < out.size())
                out[i] = out[i + 1] = ' ';
            ++i;
        }
    }
    return out;
}

// Evaluates "defined(X)", "defined X", "!e", "e && e", "e || e", "(e)" and
// integers. False with pos at the failure for anything else.
class ConditionParser
{
public:
    // Holds views of the condition text and the defined set, so both must outlive the parser;
    // m_Pos only moves forward.
    ConditionParser(std::string_view text, const std::set<std::string>& defined) : m_Text(text), m_Defined(defined) {}

    // Precedence runs Or over And over Unary, so "!A && B || C" reads as "((!A) && B) || C". Text
    // left over after a complete expression fails the parse, e.g. "defined(A) B".
    bool Parse(bool& value)
    {
        if (!Or(value))
            return false;
        Skip();
        return m_Pos == m_Text.size();
    }

private:
    void Skip()
    {
        while (m_Pos < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_Pos])))
            ++m_Pos;
    }
    // On a miss, m_Pos stays after the skipped whitespace; every later match skips whitespace
    // again anyway.
    bool Eat(std::string_view s)
    {
        Skip();
        if (m_Text.substr(m_Pos, s.size()) != s)
            return false;
        m_Pos += s.size();
        return true;
    }
    // Returns an empty string, consuming only whitespace, when the next character cannot start a
    // name.
    std::string Ident()
    {
        Skip();
        const std::size_t start = m_Pos;
        if (m_Pos < m_Text.size() && IsIdentStart(m_Text[m_Pos]))
            while (m_Pos < m_Text.size() && IsIdentChar(m_Text[m_Pos]))
                ++m_Pos;
        return std::string(m_Text.substr(start, m_Pos - start));
    }
    // Both sides are always parsed, without short-circuit, because the right-hand tokens must be
    // consumed either way; v ends as the OR of all operands.
    bool Or(bool& v)
    {
        if (!And(v))
            return false;
        while (Eat("||"))
        {
            bool r = false;
            if (!And(r))
                return false;
            v = v || r;
        }
        return true;
    }
    bool And(bool& v)
    {
        if (!Unary(v))
            return false;
        while (Eat("&&"))
        {
            bool r = false;
            if (!Unary(r))
                return false;
            v = v && r;
        }
        return true;
    }
    // "!" recurses, so "!!defined(A)" works. "(" parses a full Or inside and then requires ")".
    bool Unary(bool& v)
    {
        if (Eat("!"))
        {
            if (!Unary(v))
                return false;
            v = !v;
            return true;
        }
        if (Eat("("))
            return Or(v) && Eat(")");
        Skip();
        if (m_Pos < m_Text.size() && std::isdigit(static_cast<unsigned char>(m_Text[m_Pos])))
        {
            // Ident returns empty at a digit, so ReadDigits takes the whole alphanumeric run.
            // strtol with base 0 reads decimal, octal and hex: "0x10" gives 16 and so true, while
            // "0" gives false.
            const std::string digits = Ident().empty() ? ReadDigits() : std::string();
            v = std::strtol(digits.c_str(), nullptr, 0) != 0;
            return true;
        }
        // Any other word, including a bare macro name such as "FOO", fails the parse: only
        // defined-tests and numbers are values here.
        const std::string word = Ident();
        if (word != "defined")
            return false;
        // The parenthesis is optional, but once opened it must close: "defined(X" fails and
        // "defined X" passes.
        const bool paren = Eat("(");
        const std::string name = Ident();
        if (name.empty() || (paren && !Eat(")")))
            return false;
        // Only membership counts; a macro's value plays no part.
        v = m_Defined.count(name) != 0;
        return true;
    }
    // Letters are read too, so hex digits stay in one run. strtol stops at the first character it
    // cannot use, and its end pointer is not checked.
    std::string ReadDigits()
    {
        const std::size_t start = m_Pos;
        while (m_Pos < m_Text.size() && std::isalnum(static_cast<unsigned char>(m_Text[m_Pos])))
            ++m_Pos;
        return std::string(m_Text.substr(start, m_Pos - start));
    }

    std::string_view m_Text;
    const std::set<std::string>& m_Defined;
    std::size_t m_Pos = 0;
};

// Lines inside false branches and every directive line become empty lines;
// #define lines stay for the shader compiler (bodies may use the values).
bool Preprocess(std::string& text, const D3DXMACRO* defines, Errors& errors)
{
    // Seeds the defined names from the caller's array, which ends at the first entry with a null
    // Name; a null array means no defines.
    std::set<std::string> defined;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        defined.insert(m->Name);

    // One entry per open #if. parentActive says whether the enclosing region emits lines, active
    // whether this branch does, and sawElse whether #else has appeared on this level.
    struct Level
    {
        bool parentActive;
        bool active;
        bool taken;  // a branch of this #if was already taken
        bool sawElse;
    };
    std::vector<Level> stack;
    // An empty stack means top level, which is always active.
    auto active = [&] { return stack.empty() || stack.back().active; };

    std::string out;
    out.reserve(text.size());
    int lineNo = 0;
    std::size_t pos = 0;
    // Using <= lets a final line without a newline be handled; when the text ends with '\n', the
    // last pass sees an empty line.
    while (pos <= text.size())
    {
        std::size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        ++lineNo;
        std::string line = text.substr(pos, end - pos);
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] == '#')
        {
            std::string_view rest(line);
            rest.remove_prefix(first + 1);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
            std::size_t wordEnd = 0;
            while (wordEnd < rest.size() && IsIdentChar(rest[wordEnd]))
                ++wordEnd;
            const std::string word(rest.substr(0, wordEnd));
            std::string_view arg = rest.substr(wordEnd);
            while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.front())))
                arg.remove_prefix(1);
            while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back())))
                arg.remove_suffix(1);
            // The leading identifier of the argument, e.g. "FOO" from "#ifdef FOO  x"; anything
            // after the name is ignored.
            std::string nameArg;
            for (char c : arg)
            {
                if (!IsIdentChar(c))
                    break;
                nameArg += c;
            }
            // 1-based column of the "#", used in every message about this directive.
            const int col = static_cast<int>(first) + 1;
            bool keepLine = false;
            // A condition that fails to parse is reported and treated as false, so processing
            // continues and later directives still pair up.
            auto condition = [&](bool& value) {
                ConditionParser parser(arg, defined);
                if (!parser.Parse(value))
                {
                    errors.Add(lineNo, col, "condition not understood: " + std::string(arg));
                    value = false;
                }
            };
            // Conditionals are tracked even inside inactive regions, so nested #endif lines pair
            // with the right #if. A nested branch can only be active when its parent is.
            if (word == "ifdef" || word == "ifndef" || word == "if")
            {
                bool value = false;
                if (word == "if")
                    condition(value);
                else
                    value = (defined.count(nameArg) != 0) == (word == "ifdef");
                // For #ifdef, value is true when the name is defined; for #ifndef, when it is not.
                const bool parent = active();
                stack.push_back({parent, parent && value, value, false});
            }
            else if (word == "elif" || word == "else")
            {
                // With no open #if, or after an #else on this level, a further #elif or #else is
                // reported and otherwise ignored.
                if (stack.empty() || stack.back().sawElse)
                    errors.Add(lineNo, col, "#" + word + " without #if");
                else
                {
                    Level& level = stack.back();
                    bool value = true;
                    if (word == "elif")
                        condition(value);
                    else
                        level.sawElse = true;
                    // Example "#if 0", "#elif 1", "#else": after #if, taken is false; #elif then
                    // gives active true and taken true; #else gives active false because a branch
                    // was already taken.
                    level.active = level.parentActive && !level.taken && value;
                    level.taken = level.taken || value;
                }
            }
            else if (word == "endif")
            {
                if (stack.empty())
                    errors.Add(lineNo, col, "#endif without #if");
                else
                    stack.pop_back();
            }
            else if (!active())
            {
            }
            else if (word == "define")
            {
                // Reached only in active regions. In an inactive region, #define, #undef and
                // unknown directives fall into the empty branch above and vanish without a
                // message.
                if (nameArg.empty())
                    errors.Add(lineNo, col, "#define without a name");
                // Only the name is recorded. The line itself is kept, so the shader compiler still
                // sees the value.
                defined.insert(nameArg);
                keepLine = true;
            }
            else if (word == "undef")
            {
                // Removes the name for later #ifdef tests; erasing a name that was never defined
                // does nothing.
                defined.erase(nameArg);
                keepLine = true;
            }
            else
                errors.Add(lineNo, col, "directive #" + word + " is not supported in effect texts");
            // Directive lines other than #define and #undef become empty but keep their line
            // break, so the output has exactly as many lines as the input.
            out += keepLine ? line : std::string();
        }
        else
            out += active() ? line : std::string();
        if (last)
            break;
        out += '\n';
        pos = end + 1;
    }
    // An unclosed #if is reported at the last line number read.
    if (!stack.empty())
        errors.Add(lineNo, 1, "#if without #endif");
    text = std::move(out);
    // False if any message was recorded. text is replaced whether or not errors occurred.
    return !errors.Any();
}

//-----------------------------------------------------------------------------
// Tokens
//-----------------------------------------------------------------------------

struct Token
{
    std::string text;
    // begin and end index the string given to Tokenise; Replace later uses them to address the
    // same string.
    std::size_t begin = 0, end = 0;  // offsets in the text
    int line = 0, col = 0;
};

// Splits the text into identifiers, numbers, quoted strings, two-character operators and single
// characters, dropping whitespace. Line and column are 1-based, and every character, tab included,
// counts as one column.
std::vector<Token> Tokenise(const std::string& text)
{
    std::vector<Token> tokens;
    int line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (c == '\n')
        {
            ++line;
            // lineStart is the offset just after the newline, so a token's column is its distance
            // from there plus one.
            lineStart = ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
            continue;
        }
        Token t;
        t.begin = i;
        t.line = line;
        t.col = static_cast<int>(i - lineStart) + 1;
        if (IsIdentStart(c))
            while (i < text.size() && IsIdentChar(text[i]))
                ++i;
        else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            // A number runs through letters, digits, dots and a sign that directly follows e or E,
            // so "1.5e-3" and "0x1F" are single tokens. text[i - 1] is only consulted for a sign,
            // which never sits at the token's first character.
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                                       ((text[i] == '-' || text[i] == '+') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                ++i;
        }
        else if (c == '"')
        {
            // An unterminated string ends at the line break or the end of the text, without a
            // closing quote.
            for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i)
                ;
            if (i < text.size() && text[i] == '"')
                ++i;
        }
        else if ((c == '&' || c == '|' || c == '=' || c == '!' || c == '<' || c == '>') && i + 1 < text.size() &&
                 (text[i + 1] == '=' || text[i + 1] == c))
            i += 2;
        else
            ++i;
        // Every branch advances i by at least one. The pairs joined above are "&&", "||", "==",
        // "!=", "<=", ">=", "<<" and ">>".
        t.end = i;
        t.text = text.substr(t.begin, t.end - t.begin);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

//-----------------------------------------------------------------------------
// State tables
//-----------------------------------------------------------------------------

struct Named
{
    // A spelling accepted as a state's value and the DWORD that StateValue stores for it.
    const char* name;
    DWORD value;
};

constexpr Named kBlend[] = {{"Zero", 1}, {"One", 2}, {"SrcColor", 3}, {"InvSrcColor", 4}, {"SrcAlpha", 5},
                            {"InvSrcAlpha", 6}, {"DestAlpha", 7}, {"InvDestAlpha", 8}, {"DestColor", 9},
                            {"InvDestColor", 10}, {"SrcAlphaSat", 11}};
constexpr Named kCompare[] = {{"Never", 1}, {"Less", 2}, {"Equal", 3}, {"LessEqual", 4},
                              {"Greater", 5}, {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}};
constexpr Named kCull[] = {{"None", 1}, {"CW", 2}, {"CCW", 3}};
constexpr Named kBlendOp[] = {{"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3}, {"Min", 4}, {"Max", 5}};
constexpr Named kFill[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}};
constexpr Named kFilter[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3}};
constexpr Named kAddress[] = {{"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}, {"Border", 4}, {"MirrorOnce", 5}};
// Its single entry has an empty name, which StateValue skips, so states using this table accept
// only true, false or a number.
constexpr Named kNone[] = {{"", 0}};

// Maps an effect state spelling to its D3D state constant and to the table of named values that
// state accepts.
struct StateName
{
    const char* name;
    DWORD state;
    const Named* values;
    std::size_t valueCount;
};

// Expands to a table and its element count, so each row's count always matches its table.
#define BC_VALUES(table) table, std::size(table)
constexpr StateName kRenderStates[] = {
    {"ZEnable", D3DRS_ZENABLE, BC_VALUES(kNone)},
    {"FillMode", D3DRS_FILLMODE, BC_VALUES(kFill)},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE, BC_VALUES(kNone)},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, BC_VALUES(kNone)},
    {"SrcBlend", D3DRS_SRCBLEND, BC_VALUES(kBlend)},
    {"DestBlend", D3DRS_DESTBLEND, BC_VALUES(kBlend)},
    {"CullMode", D3DRS_CULLMODE, BC_VALUES(kCull)},
    {"ZFunc", D3DRS_ZFUNC, BC_VALUES(kCompare)},
    {"AlphaRef", D3DRS_ALPHAREF, BC_VALUES(kNone)},
    {"AlphaFunc", D3DRS_ALPHAFUNC, BC_VALUES(kCompare)},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, BC_VALUES(kNone)},
    {"FogEnable", D3DRS_FOGENABLE, BC_VALUES(kNone)},
    {"StencilEnable", D3DRS_STENCILENABLE, BC_VALUES(kNone)},
    {"Lighting", D3DRS_LIGHTING, BC_VALUES(kNone)},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, BC_VALUES(kNone)},
    {"BlendOp", D3DRS_BLENDOP, BC_VALUES(kBlendOp)},
};
constexpr StateName kSamplerStates[] = {
    {"AddressU", D3DSAMP_ADDRESSU, BC_VALUES(kAddress)},
    {"AddressV", D3DSAMP_ADDRESSV, BC_VALUES(kAddress)},
    {"AddressW", D3DSAMP_ADDRESSW, BC_VALUES(kAddress)},
    {"MagFilter", D3DSAMP_MAGFILTER, BC_VALUES(kFilter)},
    {"MinFilter", D3DSAMP_MINFILTER, BC_VALUES(kFilter)},
    {"MipFilter", D3DSAMP_MIPFILTER, BC_VALUES(kFilter)},
};
#undef BC_VALUES

// Linear search that ignores case, so "zenable" finds ZEnable; returns null for an unknown name.
const StateName* FindState(const StateName* table, std::size_t count, std::string_view name)
{
    for (std::size_t i = 0; i < count; ++i)
        if (EqualNoCase(table[i].name, name))
            return &table[i];
    return nullptr;
}

// true and false, in any case, give 1 and 0 for every state. A token starting with a digit goes
// through strtoul base 0 and must be used up entirely: "0x0F" gives 15, but "12px" fails.
// Otherwise the state's own names are matched ignoring case. value may already be written when
// false is returned.
bool StateValue(const StateName& state, const std::string& word, DWORD& value)
{
    if (EqualNoCase(word, "true"))
        return value = 1, true;
    if (EqualNoCase(word, "false"))
        return value = 0, true;
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
    {
        char* end = nullptr;
        value = static_cast<DWORD>(std::strtoul(word.c_str(), &end, 0));
        return end && *end == '\0';
    }
    for (std::size_t i = 0; i < state.valueCount; ++i)
        if (state.values[i].name[0] && EqualNoCase(state.values[i].name, word))
            return value = state.values[i].value, true;
    return false;
}

//-----------------------------------------------------------------------------
// Statements
//-----------------------------------------------------------------------------

class Reader
{
public:
    // Tokenises the preprocessed HLSL once. Edits are only recorded, so token offsets keep
    // pointing into hlsl as it is now until ApplyEdits.
    Reader(std::string& hlsl, Text& out, Errors& errors)
        : m_Hlsl(hlsl), m_Tokens(Tokenise(hlsl)), m_Out(out), m_Errors(errors)
    {
    }

    // Walks top-level statements in order and stops at the first recorded error. Techniques are
    // parsed and blanked, function definitions are passed over untouched, and every other
    // statement goes to Declaration.
    void Run()
    {
        std::size_t i = 0;
        while (i < m_Tokens.size() && !m_Errors.Any())
        {
            const std::size_t start = i;
            if (m_Tokens[i].text == "technique")
            {
                i = ReadTechnique(i);
                Replace(start, i, "");
                continue;
            }
            // One statement: to ";" at depth 0, or a function body's "}".
            int depth = 0;
            // paren marks a "(" at depth 0, so a later depth-0 "{" opens a function body. "float4
            // f(float x) { }" ends at its "}", while "sampler s = sampler_state { };" and "struct
            // S { };" have no such "(" and run to the ";".
            bool paren = false, function = false;
            for (; i < m_Tokens.size(); ++i)
            {
                const std::string& t = m_Tokens[i].text;
                if (depth == 0 && t == "(")
                    paren = true;
                if (t == "{" || t == "(" || t == "[")
                {
                    if (t == "{" && depth == 0 && paren)
                        function = true;
                    ++depth;
                }
                else if (t == "}" || t == ")" || t == "]")
                {
                    if (--depth == 0 && function && t == "}")
                        break;
                    // A closer without an opener ends the statement at that token.
                    if (depth < 0)
                        break;
                }
                else if (t == ";" && depth == 0)
                    break;
            }
            if (i >= m_Tokens.size())
            {
                const Token& at = m_Tokens[start];
                m_Errors.Add(at.line, at.col, "statement does not end");
                return;
            }
            // i moves past the terminator, which is part of this statement's token range.
            ++i;
            if (!function)
                Declaration(start, i);
        }
    }

private:
    // Reads past the end yield the last token, or an "<end>" token when there are none. Lookahead
    // therefore needs no bounds test, and messages point at the last token.
    const Token& At(std::size_t i) const
    {
        static const Token kEnd{"<end>", 0, 0, 0, 0};
        return i < m_Tokens.size() ? m_Tokens[i] : (m_Tokens.empty() ? kEnd : m_Tokens.back());
    }
    // Also fails past the end even when the last token's text matches, since At would only repeat
    // that token.
    bool Expect(std::size_t& i, const char* text)
    {
        if (At(i).text != text || i >= m_Tokens.size())
        {
            Fail(i, std::string("expected \"") + text + "\", found \"" + At(i).text + "\"");
            return false;
        }
        ++i;
        return true;
    }
    // Only the first message is kept, including one already recorded by Preprocess, so callers
    // that keep going after a failure add no follow-on messages.
    void Fail(std::size_t i, const std::string& text)
    {
        if (!m_Errors.Any())
            m_Errors.Add(At(i).line, At(i).col, text);
    }

    // Replaces tokens [first, last) with text, keeping the line breaks of the
    // replaced span.
    void Replace(std::size_t first, std::size_t last, const std::string& text)
    {
        // Empty ranges and ranges that start past the end record nothing.
        if (first >= last || first >= m_Tokens.size())
            return;
        const std::size_t b = m_Tokens[first].begin, e = m_Tokens[last - 1].end;
        std::string replacement = text;
        const auto breaks = std::count(m_Hlsl.begin() + static_cast<std::ptrdiff_t>(b),
                                       m_Hlsl.begin() + static_cast<std::ptrdiff_t>(e), '\n');
        // Example: replacing a three-line span of 40 characters with "float4 c;" gives "float4
        // c;", two line breaks and 29 spaces, so later lines keep their numbers.
        replacement.append(static_cast<std::size_t>(breaks), '\n');
        const std::size_t span = e - b;
        // Text longer than the span is not cut, so a replacement can be longer than what it
        // covers.
        if (replacement.size() < span)
            replacement.append(span - replacement.size(), ' ');
        m_Edits.push_back({b, span, replacement});
    }

public:
    // Applies edits from the highest offset down, so each replacement leaves the offsets of the
    // edits still pending valid. Read calls it only after Run found no errors.
    void ApplyEdits()
    {
        std::sort(m_Edits.begin(), m_Edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
        for (const Edit& e : m_Edits)
            m_Hlsl.replace(e.begin, e.length, e.text);
    }

private:
    // Scalar types match by prefix, and the remainder picks the shape: "float" is scalar, "float3"
    // a 3-column vector, and "float4x3" a matrix of 4 rows and 3 columns. "half" is stored as
    // float. Texture names ignore case; sampler names do not. On false, p.type may already hold a
    // matched prefix's type.
    static bool TypeShape(const std::string& type, Parameter& p)
    {
        static const std::map<std::string, D3DXPARAMETER_TYPE> kScalar = {
            {"float", D3DXPT_FLOAT}, {"half", D3DXPT_FLOAT}, {"int", D3DXPT_INT}, {"bool", D3DXPT_BOOL}};
        for (const auto& [base, t] : kScalar)
        {
            if (type.compare(0, base.size(), base) != 0)
                continue;
            const std::string rest = type.substr(base.size());
            p.type = t;
            if (rest.empty())
                return p.cls = D3DXPC_SCALAR, true;
            if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
                return p.cls = D3DXPC_VECTOR, p.columns = static_cast<UINT>(rest[0] - '0'), true;
            if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' &&
                rest[2] <= '4')
            {
                p.cls = D3DXPC_MATRIX_ROWS;
                p.rows = static_cast<UINT>(rest[0] - '0');
                p.columns = static_cast<UINT>(rest[2] - '0');
                return true;
            }
        }
        if (EqualNoCase(type, "texture") || EqualNoCase(type, "texture2D") || EqualNoCase(type, "texture3D"))
            return p.cls = D3DXPC_OBJECT, p.type = D3DXPT_TEXTURE, true;
        if (EqualNoCase(type, "textureCUBE"))
            return p.cls = D3DXPC_OBJECT, p.type = D3DXPT_TEXTURECUBE, true;
        if (type == "sampler" || type == "sampler2D")
            return p.cls = D3DXPC_OBJECT, p.type = D3DXPT_SAMPLER2D, true;
        if (type == "samplerCUBE")
            return p.cls = D3DXPC_OBJECT, p.type = D3DXPT_SAMPLERCUBE, true;
        if (type == "sampler3D")
            return p.cls = D3DXPC_OBJECT, p.type = D3DXPT_SAMPLER3D, true;
        return false;
    }

    // Handles one non-function statement in [first, last). Statements led by static, struct,
    // typedef or const stay in the HLSL, as does a lone ";", such as one left after a technique's
    // "}". A parameter is recorded, and its statement is replaced by a bare declaration without
    // semantic, annotation or initializer.
    void Declaration(std::size_t first, std::size_t last)
    {
        std::size_t i = first;
        while (At(i).text == "uniform" || At(i).text == "extern" || At(i).text == "shared")
            ++i;
        const std::string& lead = At(i).text;
        if (lead == "static" || lead == "struct" || lead == "typedef" || lead == "const" || lead == ";")
            return;
        Parameter p;
        p.typeName = lead;
        if (!TypeShape(lead, p))
            return Fail(i, "type \"" + lead + "\" is not supported for effect parameters");
        ++i;
        // A parameter name must start like an identifier; a number or a symbol here fails.
        if (!IsIdentStart(At(i).text[0]))
            return Fail(i, "expected a parameter name");
        p.name = At(i++).text;
        if (At(i).text == "[")
            return Fail(i, "parameter arrays are not supported");
        // The semantic is the single token after ":".
        if (At(i).text == ":")
        {
            ++i;
            p.semantic = At(i++).text;
        }
        // An annotation "<...>" is skipped up to the first ">" without being read.
        if (At(i).text == "<")
        {
            while (i < last && At(i).text != ">")
                ++i;
            ++i;
        }
        std::string declaration;
        // A texture's declaration stays empty, so its whole statement is removed from the HLSL.
        if (p.IsTexture())
        {
            // Textures are the effect's business only: the shader sees samplers.
        }
        else if (p.IsSampler())
        {
            // The sampler keeps a plain declaration; its state block is read into p and removed
            // with the rest of the statement.
            declaration = p.typeName + " " + p.name + ";";
            if (At(i).text == "=")
            {
                ++i;
                if (At(i).text != "sampler_state")
                    return Fail(i, "a sampler takes a sampler_state block");
                ++i;
                if (!Expect(i, "{") || !SamplerBlock(i, p))
                    return;
            }
        }
        else
        {
            declaration = p.typeName + " " + p.name + ";";
            if (At(i).text == "=")
            {
                unsigned n = 0;
                // Stops before last - 1, the ";". Each numeric token, negated when a "-" precedes
                // it, fills the next slot, and other tokens are ignored: "float4 c = float4(1,
                // -0.5, 2, 0);" gives 1, -0.5, 2, 0 because "float4" starts with a letter.
                for (++i; i < last - 1; ++i)
                {
                    const std::string& t = At(i).text;
                    const bool negative = t == "-" && i + 1 < last;
                    const std::string& number = negative ? At(i + 1).text : t;
                    if (!number.empty() && (std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '.'))
                    {
                        // Numbers beyond the sixteenth are read but dropped; unused slots stay 0.
                        if (n < 16)
                            p.initial[n++] = (negative ? -1.0f : 1.0f) * std::strtof(number.c_str(), nullptr);
                        // Skips the number already taken together with its minus sign.
                        if (negative)
                            ++i;
                    }
                }
            }
        }
        // A duplicate name is reported at the statement's first token, and that statement is
        // neither recorded nor replaced.
        for (const Parameter& other : m_Out.parameters)
            if (other.name == p.name)
                return Fail(first, "parameter \"" + p.name + "\" declared twice");
        m_Out.parameters.push_back(std::move(p));
        Replace(first, last, declaration);
    }

    // After "{": "Texture = <name>;" or "(name)", and sampler states; then "}" ";".
    bool SamplerBlock(std::size_t& i, Parameter& p)
    {
        // Each entry is "key = value ;". i advances through the block and is left just after the
        // "}".
        while (i < m_Tokens.size() && At(i).text != "}")
        {
            const std::string key = At(i++).text;
            if (!Expect(i, "="))
                return false;
            if (EqualNoCase(key, "Texture"))
            {
                // Both "<tex>" and "(tex)" are accepted, and the closer must match the opener.
                const bool angle = At(i).text == "<";
                if (!angle && At(i).text != "(")
                    return Fail(i, "expected \"<\" after Texture ="), false;
                ++i;
                // The name is not checked here; Read later checks that it names a texture
                // parameter.
                p.samplerTexture = At(i++).text;
                if (!Expect(i, angle ? ">" : ")"))
                    return false;
            }
            else
            {
                const StateName* state = FindState(kSamplerStates, std::size(kSamplerStates), key);
                DWORD value = 0;
                if (!state)
                    return Fail(i - 2, "sampler state \"" + key + "\" is not supported"), false;
                if (!StateValue(*state, At(i).text, value))
                    return Fail(i, "value \"" + At(i).text + "\" does not fit " + key), false;
                ++i;
                // Sampler states are kept in text order as (state constant, value) pairs; a
                // repeated key adds a second pair.
                p.samplerStates.emplace_back(state->state, value);
            }
            if (!Expect(i, ";"))
                return false;
        }
        return Expect(i, "}");
    }

    // Parses "technique [name] { pass [name] { key = value; } }" from the "technique" token at i
    // and returns the index after its closing "}". On any failure it returns the token count,
    // which ends Run's loop.
    std::size_t ReadTechnique(std::size_t i)
    {
        ++i;
        Technique technique;
        // The name is optional; "{" here means an unnamed technique.
        if (IsIdentStart(At(i).text[0]) && At(i).text != "{")
            technique.name = At(i++).text;
        if (!Expect(i, "{"))
            return m_Tokens.size();
        while (i < m_Tokens.size() && At(i).text != "}")
        {
            Pass pass;
            pass.line = At(i).line;
            if (!Expect(i, "pass"))
                return m_Tokens.size();
            if (At(i).text != "{")
                pass.name = At(i++).text;
            if (!Expect(i, "{"))
                return m_Tokens.size();
            while (i < m_Tokens.size() && At(i).text != "}")
            {
                const std::size_t keyAt = i;
                const std::string key = At(i++).text;
                if (!Expect(i, "="))
                    return m_Tokens.size();
                if (key == "VertexShader" || key == "PixelShader")
                {
                    // Shader keys take "compile profile entry()" with an empty argument list:
                    // "VertexShader = compile vs_3_0 VSMain();" sets vsProfile to "vs_3_0" and
                    // vsEntry to "VSMain".
                    if (!Expect(i, "compile"))
                        return m_Tokens.size();
                    std::string profile = At(i++).text;
                    std::string entry = At(i++).text;
                    if (!Expect(i, "(") || !Expect(i, ")"))
                        return m_Tokens.size();
                    const bool vertex = key == "VertexShader";
                    // The profile must start with "vs_" for VertexShader and "ps_" for
                    // PixelShader; a mismatch is reported at the key.
                    if (profile.compare(0, 3, vertex ? "vs_" : "ps_") != 0)
                        return Fail(keyAt, "profile \"" + profile + "\" does not fit " + key), m_Tokens.size();
                    (vertex ? pass.vsProfile : pass.psProfile) = profile;
                    (vertex ? pass.vsEntry : pass.psEntry) = entry;
                }
                else
                {
                    // Any other key is a render state whose value is one token, so
                    // "ColorWriteEnable = 0x0F;" works, while a value of several tokens fails.
                    const StateName* state = FindState(kRenderStates, std::size(kRenderStates), key);
                    DWORD value = 0;
                    if (!state)
                        return Fail(keyAt, "state \"" + key + "\" is not supported"), m_Tokens.size();
                    if (!StateValue(*state, At(i).text, value))
                        return Fail(i, "value \"" + At(i).text + "\" does not fit " + key), m_Tokens.size();
                    ++i;
                    pass.renderStates.emplace_back(state->state, value);
                }
                if (!Expect(i, ";"))
                    return m_Tokens.size();
            }
            if (!Expect(i, "}"))
                return m_Tokens.size();
            // A technique without passes, "technique t { }", is accepted.
            technique.passes.push_back(std::move(pass));
        }
        if (!Expect(i, "}"))
            return m_Tokens.size();
        // A technique is added only once it has parsed completely.
        m_Out.techniques.push_back(std::move(technique));
        return i;
    }

    // One pending replacement: an offset and a length in the unedited text, and the text to put
    // there.
    struct Edit
    {
        std::size_t begin, length;
        std::string text;
    };

    std::string& m_Hlsl;
    std::vector<Token> m_Tokens;
    Text& m_Out;
    Errors& m_Errors;
    std::vector<Edit> m_Edits;
};

} // namespace

// Runs comment stripping, preprocessing, the statement walk and edit application in that order,
// stopping at the first stage that reports errors. It then requires at least one technique and
// checks that each sampler's Texture names a texture parameter, whether declared before or after
// the sampler. On failure, out may hold partial results and its hlsl stays empty.
bool Read(std::string_view text, const D3DXMACRO* defines, Text& out, std::string& errorText)
{
    Errors errors(errorText);
    // out starts empty on every call, while errorText is only appended to.
    out = Text{};
    std::string hlsl = StripComments(text);
    if (!Preprocess(hlsl, defines, errors))
        return false;
    // The Reader edits hlsl in place through its reference.
    Reader reader(hlsl, out, errors);
    reader.Run();
    if (errors.Any())
        return false;
    reader.ApplyEdits();
    if (out.techniques.empty())
    {
        // Checks made on the whole text have no source position and are reported at 1,1.
        errors.Add(1, 1, "the effect has no technique");
        return false;
    }
    for (const Parameter& p : out.parameters)
        if (p.IsSampler() && !p.samplerTexture.empty())
        {
            const auto it = std::find_if(out.parameters.begin(), out.parameters.end(),
                                         [&](const Parameter& t) { return t.name == p.samplerTexture; });
            if (it == out.parameters.end() || !it->IsTexture())
            {
                errors.Add(1, 1, "sampler \"" + p.name + "\" names no texture parameter \"" + p.samplerTexture + "\"");
                return false;
            }
        }
    // hlsl is handed over only on success.
    out.hlsl = std::move(hlsl);
    return true;
}

} // namespace D3DXEffectText
