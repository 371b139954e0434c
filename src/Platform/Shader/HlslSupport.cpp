// Library-free parts of the HLSL translator: diagnostics in "(line,col)" form,
// register allocation, and reading literal initialisers as default values.
#include "Platform/RegularExpression.h"
#include "Platform/Shader/HlslLocal.h"
#include "Platform/Shader/ShaderBinding.h"
#include "Platform/Shader/ShaderLocal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

namespace Platform::Shader::Detail {

namespace {

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// 1-based column of token in line, as a whole word when it is an identifier; 0 when absent.
int FindTokenColumn(std::string_view line, std::string_view token)
{
    if (token.empty())
        return 0;
    const bool word = IsIdentChar(token.front()) && IsIdentChar(token.back());
    for (std::size_t pos = line.find(token); pos != std::string_view::npos; pos = line.find(token, pos + 1)) {
        if (word) {
            if (pos > 0 && IsIdentChar(line[pos - 1]))
                continue;
            std::size_t after = pos + token.size();
            if (after < line.size() && IsIdentChar(line[after]))
                continue;
        }
        return static_cast<int>(pos) + 1;
    }
    return 0;
}

char RegisterLetter(RegisterSet set)
{
    switch (set) {
    case RegisterSet::Bool: return 'b';
    case RegisterSet::Int: return 'i';
    case RegisterSet::Float: return 'c';
    case RegisterSet::Sampler: return 's';
    }
    return '?';
}

std::uint32_t RegisterLimit(RegisterSet set)
{
    switch (set) {
    case RegisterSet::Bool: return kBoolRegisterCount;
    case RegisterSet::Int: return kIntRegisterCount;
    case RegisterSet::Float: return kFloatRegisterCount;
    case RegisterSet::Sampler: return kSamplerRegisterCount;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Diagnostics

std::string RewriteCompilerLog(std::string_view log, std::string_view mainName, std::string_view mainText, bool& hasError)
{
    static const CRegularExpression kPositioned(R"(^(ERROR|WARNING|INTERNAL ERROR|UNIMPLEMENTED|NOTE): (.*?):(\d+): (.*)$)");
    static const CRegularExpression kUnpositioned(R"(^(ERROR|WARNING|INTERNAL ERROR|UNIMPLEMENTED|NOTE): (.*)$)");
    static const CRegularExpression kParserColumn(R"(^(.*)\((\d+)\): error at column (\d+), .*$)");
    static const CRegularExpression kSummary(R"(^(ERROR: )?\d+ compilation errors?\..*$|^No code generated\.?$)");

    const std::vector<std::string_view> logLines = SplitLines(log);
    const std::vector<std::string_view> sourceLines = SplitLines(mainText);

    // The parser names the column where it gave up once per failing line.
    std::map<std::pair<std::string, int>, int> parserColumns;
    std::vector<std::string> m;
    for (std::string_view view : logLines) {
        std::string line(view);
        if (kParserColumn.Matches(line, &m))
            parserColumns[{m[1], std::atoi(m[2].c_str())}] = std::atoi(m[3].c_str());
    }

    std::string out;
    for (std::string_view view : logLines) {
        std::string line = Trim(view);
        if (line.empty() || kSummary.Matches(line) || kParserColumn.Matches(line))
            continue;
        if (kPositioned.Matches(line, &m)) {
            const bool error = m[1] != "WARNING" && m[1] != "NOTE";
            const std::string name = m[2];
            const int lineNo = std::atoi(m[3].c_str());
            const std::string text = Trim(m[4]);
            int column = 0;
            // "'x' : Expected" names what is missing, not something in the line.
            const bool missing = text.size() >= 8 && text.compare(text.size() - 8, 8, "Expected") == 0;
            if (!missing && name == mainName && lineNo >= 1 && static_cast<std::size_t>(lineNo) <= sourceLines.size()
                && text.size() > 2 && text.front() == '\'') {
                std::size_t close = text.find('\'', 1);
                if (close != std::string::npos)
                    column = FindTokenColumn(sourceLines[static_cast<std::size_t>(lineNo) - 1], std::string_view(text).substr(1, close - 1));
            }
            if (column == 0) {
                auto it = parserColumns.find({name, lineNo});
                column = it != parserColumns.end() ? it->second : 1;
            }
            hasError |= error;
            out += FormatMessage(name, lineNo, column, error, text);
        } else if (kUnpositioned.Matches(line, &m)) {
            const bool error = m[1] != "WARNING" && m[1] != "NOTE";
            hasError |= error;
            out += FormatMessage(mainName, 1, 1, error, Trim(m[2]));
        } else {
            out += FormatMessage(mainName, 1, 1, false, line);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Register allocation

std::string AllocateRegisters(const std::vector<RegisterRequest>& requests, std::vector<std::uint32_t>& registers)
{
    registers.assign(requests.size(), 0);
    std::map<RegisterSet, std::vector<int>> owners;  // per register: index of the request holding it, -1 free
    for (RegisterSet set : {RegisterSet::Bool, RegisterSet::Int, RegisterSet::Float, RegisterSet::Sampler})
        owners[set].assign(RegisterLimit(set), -1);

    auto describe = [](const RegisterRequest& r, std::uint32_t first) {
        return "'" + r.name + "' at " + RegisterLetter(r.set) + std::to_string(first);
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const RegisterRequest& r = requests[i];
        if (!r.explicitRegister)
            continue;
        const std::uint32_t first = *r.explicitRegister;
        std::vector<int>& own = owners[r.set];
        if (static_cast<std::uint64_t>(first) + r.count > own.size())
            return "constant " + describe(r, first) + " (" + std::to_string(r.count) + " registers) lies outside the "
                   + std::to_string(own.size()) + " registers of its file";
        for (std::uint32_t k = first; k < first + r.count; ++k) {
            if (own[k] >= 0)
                return "constants " + describe(requests[static_cast<std::size_t>(own[k])], *requests[static_cast<std::size_t>(own[k])].explicitRegister)
                       + " and " + describe(r, first) + " overlap at " + RegisterLetter(r.set) + std::to_string(k);
            own[k] = static_cast<int>(i);
        }
        registers[i] = first;
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const RegisterRequest& r = requests[i];
        if (r.explicitRegister)
            continue;
        std::vector<int>& own = owners[r.set];
        std::uint32_t run = 0, first = 0;
        bool placed = false;
        for (std::uint32_t k = 0; k < own.size() && !placed; ++k) {
            run = own[k] < 0 ? run + 1 : 0;
            if (run == r.count) {
                first = k + 1 - r.count;
                placed = true;
            }
        }
        if (!placed || r.count == 0)
            return "no room for constant '" + r.name + "' (" + std::to_string(r.count) + " registers) in the "
                   + RegisterLetter(r.set) + " registers";
        for (std::uint32_t k = first; k < first + r.count; ++k)
            own[k] = static_cast<int>(i);
        registers[i] = first;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Initialisers

namespace {

struct Token
{
    enum Kind { Identifier, Number, String, Punct } kind;
    std::string text;
};

std::vector<Token> Tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' && (tokens.empty() || i == 0 || text[i - 1] == '\n')) {
            // Directives left by the preprocessor (#line, #pragma).
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t b = i;
            while (i < text.size() && IsIdentChar(text[i]))
                ++i;
            tokens.push_back({Token::Identifier, std::string(text.substr(b, i - b))});
        } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            std::size_t b = i;
            while (i < text.size() && (IsIdentChar(text[i]) || text[i] == '.'
                                       || ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E')
                                           && !(text.substr(b, 2) == "0x" || text.substr(b, 2) == "0X"))))
                ++i;
            tokens.push_back({Token::Number, std::string(text.substr(b, i - b))});
        } else if (c == '"') {
            std::size_t end = text.find('"', i + 1);
            end = end == std::string_view::npos ? text.size() : end + 1;
            tokens.push_back({Token::String, std::string(text.substr(i, end - i))});
            i = end;
        } else {
            tokens.push_back({Token::Punct, std::string(1, c)});
            ++i;
        }
    }
    return tokens;
}

bool IsConstructorName(const std::string& name)
{
    static const CRegularExpression kTypes(R"((float|half|double|int|uint|bool|dword)([1-4](x[1-4])?)?)");
    return kTypes.Matches(name);
}

std::optional<float> ParseNumber(const std::string& text)
{
    std::string digits = text;
    if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0)) {
        while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L'))
            digits.pop_back();
        char* end = nullptr;
        unsigned long value = std::strtoul(digits.c_str() + 2, &end, 16);
        if (end == digits.c_str() + 2 || *end != '\0')
            return std::nullopt;
        return static_cast<float>(value);
    }
    while (!digits.empty() && std::strchr("fFhHlLuU", digits.back()))
        digits.pop_back();
    char* end = nullptr;
    double value = std::strtod(digits.c_str(), &end);
    if (digits.empty() || *end != '\0')
        return std::nullopt;
    return static_cast<float>(value);
}

// The numbers of an initialiser made of literals, constructors, braces and commas.
std::optional<std::vector<float>> ReadLiteralValues(const std::vector<Token>& tokens, std::size_t begin)
{
    std::vector<float> values;
    float sign = 1.0f;
    bool pendingSign = false;
    for (std::size_t i = begin; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Number) {
            std::optional<float> value = ParseNumber(t.text);
            if (!value)
                return std::nullopt;
            values.push_back(sign * *value);
            sign = 1.0f;
            pendingSign = false;
        } else if (t.kind == Token::Identifier && (t.text == "true" || t.text == "false")) {
            if (pendingSign)
                return std::nullopt;
            values.push_back(t.text == "true" ? 1.0f : 0.0f);
        } else if (t.kind == Token::Identifier && IsConstructorName(t.text)) {
            if (pendingSign)
                return std::nullopt;
        } else if (t.kind == Token::Punct && (t.text == "-" || t.text == "+")) {
            if (pendingSign)
                return std::nullopt;
            pendingSign = true;
            sign = t.text == "-" ? -1.0f : 1.0f;
        } else if (t.kind == Token::Punct && (t.text == "(" || t.text == ")" || t.text == "{" || t.text == "}" || t.text == ",")) {
            if (pendingSign)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (pendingSign || values.empty())
        return std::nullopt;
    return values;
}

void ReadStatement(const std::vector<Token>& statement, std::map<std::string, std::vector<float>>& out)
{
    // Declarator part: up to '=', with annotations <...> left out.
    std::vector<const Token*> declarator;
    std::size_t equals = statement.size();
    for (std::size_t i = 0; i < statement.size(); ++i) {
        const Token& t = statement[i];
        if (t.kind == Token::Punct && t.text == "=") {
            equals = i;
            break;
        }
        if (t.kind == Token::Punct && t.text == "<") {
            int depth = 0;
            for (; i < statement.size(); ++i) {
                if (statement[i].kind == Token::Punct && statement[i].text == "<")
                    ++depth;
                else if (statement[i].kind == Token::Punct && statement[i].text == ">" && --depth == 0)
                    break;
            }
            continue;
        }
        declarator.push_back(&t);
    }
    if (equals == statement.size())
        return;
    const Token* name = nullptr;
    for (const Token* t : declarator) {
        if (t->kind == Token::Punct && (t->text == ":" || t->text == "["))
            break;
        if (t->kind == Token::Identifier)
            name = t;
    }
    if (!name)
        return;
    std::vector<Token> initializer(statement.begin() + static_cast<std::ptrdiff_t>(equals) + 1, statement.end());
    if (std::optional<std::vector<float>> values = ReadLiteralValues(initializer, 0))
        out[name->text] = std::move(*values);
}

} // namespace

std::map<std::string, std::vector<float>> ReadInitializers(std::string_view text)
{
    std::map<std::string, std::vector<float>> out;
    const std::vector<Token> tokens = Tokenize(text);
    std::vector<Token> statement;
    int depth = 0;            // braces inside the statement being collected
    bool seenEquals = false;  // the statement has reached its initialiser
    auto is = [](const Token& t, const char* text) { return t.kind == Token::Punct && t.text == text; };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!seenEquals && is(t, "<")) {
            // An annotation (or template arguments): it may hold '=' and ';' of its own.
            int angle = 0;
            for (; i < tokens.size(); ++i) {
                statement.push_back(tokens[i]);
                if (is(tokens[i], "<"))
                    ++angle;
                else if (is(tokens[i], ">") && --angle == 0)
                    break;
            }
            continue;
        }
        if (is(t, "{") && depth == 0 && !seenEquals) {
            // A function body, structure, technique or buffer: skip it whole.
            int skip = 0;
            for (; i < tokens.size(); ++i) {
                if (is(tokens[i], "{"))
                    ++skip;
                else if (is(tokens[i], "}") && --skip == 0)
                    break;
            }
            statement.clear();
            continue;
        }
        if (is(t, "{"))
            ++depth;
        else if (is(t, "}"))
            depth = std::max(0, depth - 1);
        else if (is(t, "=") && depth == 0)
            seenEquals = true;
        if (is(t, ";") && depth == 0) {
            ReadStatement(statement, out);
            statement.clear();
            seenEquals = false;
            continue;
        }
        statement.push_back(t);
    }
    return out;
}

namespace {

bool IsOpaqueTypeName(const std::string& name)
{
    std::string lower = name.substr(0, 7);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "sampler" || lower == "texture";
}

bool IsQualifier(const std::string& name)
{
    static const char* const kQualifiers[] = {"static", "uniform", "const", "extern", "shared", "volatile",
                                              "row_major", "column_major", "precise", "groupshared"};
    for (const char* q : kQualifiers)
        if (name == q)
            return true;
    return false;
}

} // namespace

std::string FindConflictingGlobal(std::string_view text)
{
    const std::vector<Token> tokens = Tokenize(text);
    auto is = [](const Token& t, const char* s) { return t.kind == Token::Punct && t.text == s; };
    // Name to type as first declared: the type's name and any array
    // bounds, every sampler and texture type counting as one.
    std::map<std::string, std::string> globals;
    // One global statement (up to its ";" or the "{" of its body or
    // initialiser): qualifiers, the type, then the declared names: every
    // name outside brackets, semantics and initialisers, for the compiler
    // reads a stray one in a broken text ("float4 a b;", "float4 f() b;",
    // "float4 a : S b;") as one more variable. A function's own name
    // declares nothing.
    auto conflict = [&](const std::vector<const Token*>& statement) -> std::string {
        std::size_t k = 0;
        while (k < statement.size() && statement[k]->kind == Token::Identifier && IsQualifier(statement[k]->text))
            ++k;
        if (k + 1 >= statement.size() || statement[k]->kind != Token::Identifier ||
            statement[k + 1]->kind != Token::Identifier)
            return {};
        const std::string type = IsOpaqueTypeName(statement[k]->text) ? "sampler" : statement[k]->text;
        int nesting = 0;
        bool declarator = true;
        for (std::size_t n = k + 1; n < statement.size(); ++n) {
            const Token& t = *statement[n];
            if (is(t, "(") || is(t, "[") || is(t, "<")) {
                ++nesting;
            } else if (is(t, ")") || is(t, "]") || is(t, ">")) {
                if (--nesting == 0 && is(t, ")"))
                    declarator = true;
            } else if (nesting == 0 && is(t, ",")) {
                declarator = true;
            } else if (nesting == 0 && is(t, "=")) {
                declarator = false;
            } else if (nesting == 0 && is(t, ":")) {
                // A semantic or register; a name after it is declared again.
                if (n + 1 < statement.size() && statement[n + 1]->kind == Token::Identifier)
                    ++n;
                declarator = true;
            } else if (nesting == 0 && declarator && t.kind == Token::Identifier) {
                if (n + 1 < statement.size() && is(*statement[n + 1], "("))
                    continue;
                std::string declared = type;
                for (std::size_t b = n + 1; b < statement.size() && is(*statement[b], "["); ++b)
                    for (; b < statement.size() && !is(*statement[b], "]"); ++b)
                        declared += statement[b]->text;
                auto [it, added] = globals.emplace(t.text, declared);
                if (!added && it->second != declared)
                    return t.text;
            }
        }
        return {};
    };
    std::vector<const Token*> statement;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (is(tokens[i], "{")) {
            if (std::string name = conflict(statement); !name.empty())
                return name;
            // The body, structure, buffer or initialiser itself holds no
            // global declaration.
            int depth = 0;
            for (; i < tokens.size(); ++i) {
                if (is(tokens[i], "{"))
                    ++depth;
                else if (is(tokens[i], "}") && --depth == 0)
                    break;
            }
            statement.clear();
        } else if (is(tokens[i], ";")) {
            if (std::string name = conflict(statement); !name.empty())
                return name;
            statement.clear();
        } else {
            statement.push_back(&tokens[i]);
        }
    }
    return conflict(statement);
}

std::vector<float> LayoutDefaultValue(const ShaderConstant& constant, const std::vector<float>& values)
{
    if (constant.constantClass == ConstantClass::Struct || constant.elements == 0 || constant.registerCount == 0)
        return {};
    const std::size_t rows = constant.rows, columns = constant.columns, elements = constant.elements;
    const std::size_t perElement = rows * columns;
    const std::size_t expected = elements * perElement;
    std::vector<float> source = values;
    if (source.size() == 1 && expected > 1 && elements == 1)
        source.assign(expected, values[0]);
    if (source.size() != expected)
        return {};
    const std::size_t registersPerElement = constant.registerCount / elements;
    std::vector<float> out(static_cast<std::size_t>(constant.registerCount) * 4, 0.0f);
    for (std::size_t e = 0; e < elements; ++e) {
        const std::size_t base = e * registersPerElement;
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < columns; ++c) {
                const float v = source[e * perElement + r * columns + c];
                const std::size_t reg = constant.constantClass == ConstantClass::MatrixColumns ? base + c : base + r;
                const std::size_t comp = constant.constantClass == ConstantClass::MatrixColumns ? r : c;
                if (reg < base + registersPerElement && comp < 4)
                    out[reg * 4 + comp] = v;
            }
        }
    }
    return out;
}


std::string FindUnbalancedBracket(std::string_view text)
{
    std::vector<char> open;
    for (const Token& t : Tokenize(text)) {
        if (t.kind != Token::Punct)
            continue;
        const char c = t.text[0];
        if (c == '(' || c == '[' || c == '{') {
            if (c == '{' && !open.empty() && open.back() == '[')
                return "'[' is not closed before '{'";
            open.push_back(c);
        } else if (c == ')' || c == ']' || c == '}') {
            const char expected = c == ')' ? '(' : (c == ']' ? '[' : '{');
            if (open.empty() || open.back() != expected)
                return std::string("'") + c + "' does not close " + (open.empty() ? std::string("anything")
                                                                                  : std::string("'") + open.back() + "'");
            open.pop_back();
        } else if (c == ';' && !open.empty() && open.back() == '[') {
            return "'[' is not closed before ';'";
        }
    }
    if (!open.empty())
        return std::string("'") + open.back() + "' is not closed";
    return {};
}

std::string FindOneComponentVector(std::string_view text)
{
    static const std::set<std::string, std::less<>> kTypes = {
        "float1", "half1", "double1", "int1", "uint1", "bool1", "dword1",
        "min16float1", "min10float1", "min16int1", "min12int1", "min16uint1"};
    for (const Token& t : Tokenize(text))
        if (t.kind == Token::Identifier && kTypes.count(t.text))
            return t.text;
    return {};
}

} // namespace Platform::Shader::Detail
