#include "Utils/Node.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <charconv>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kRegistryBufferSize = 2048;

// Closes a registry key on every way out of a function.
class KeyCloser
{
public:
    explicit KeyCloser(HKEY key) : m_Key(key) {}
    ~KeyCloser() { RegCloseKey(m_Key); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

private:
    HKEY m_Key;
};

// One step of a path: the first name and whether more follows. "a/" is "a":
// only a non-empty rest continues the walk.
struct PathStep
{
    std::string name;
    std::string_view rest;
    bool last = true;
};

PathStep SplitFirst(std::string_view path)
{
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return PathStep{std::string(path), {}, true};
    std::string_view rest = path.substr(slash + 1);
    return PathStep{std::string(path.substr(0, slash)), rest, rest.empty()};
}

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipSpace(std::string_view s)
{
    while (!s.empty() && IsCSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

// The number formats below never depend on the process locale: the settings
// front end runs under the user's locale, where "%f" could write a comma.

// As "%f": fixed, six decimals.
std::string FormatFixed6(float value)
{
    char buffer[128];
    auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 6);
    return err == std::errc() ? std::string(buffer, end) : std::string("0.000000");
}

// As a stream's default float output: six significant digits.
std::string FormatGeneral6(float value)
{
    char buffer[64];
    auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 6);
    return err == std::errc() ? std::string(buffer, end) : std::string("0");
}

// As "%f" reads: leading space, a sign, decimal or 0x-hexadecimal digits, the
// longest valid prefix counts. Only finite values are accepted.
bool ParseFloatText(std::string_view text, float& value)
{
    text = SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::chars_format format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        format = std::chars_format::hex;
        text.remove_prefix(2);
    }
    float parsed = 0.0f;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), parsed, format);
    if (err != std::errc() || end == text.data() || !std::isfinite(parsed))
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

// As "%i" reads: leading space, a sign, 0x for hexadecimal, a leading 0 for
// octal; the longest valid prefix counts. Values outside int are rejected.
bool ParseIntText(std::string_view text, int& value)
{
    std::string copy(text);
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(copy.c_str(), &end, 0);
    if (end == copy.c_str() || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// True when the value under name is a text entry written by SaveToRegistry.
bool IsStoredText(HKEY key, const std::string& name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size < 3)
        return false;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    return data.compare(0, 3, "3: ") == 0;
}

} // namespace

NodeValue NodeValue::FromNode(Node* node)
{
    NodeValue v;
    v.m_pNode.reset(node);
    v.m_Type = TypeNode;
    return v;
}

NodeValue NodeValue::FromFloat(float value)
{
    NodeValue v;
    v.m_fValue = value;
    v.m_Type = TypeFloat;
    return v;
}

NodeValue NodeValue::FromInt(int value)
{
    NodeValue v;
    v.m_iValue = value;
    v.m_Type = TypeInt;
    return v;
}

NodeValue NodeValue::FromString(const std::string& text)
{
    NodeValue v;
    v.m_sValue = text;
    v.m_Type = TypeString;
    return v;
}

NodeValue NodeValue::FromEmptyString()
{
    return FromString(std::string());
}

Node::Node() : m_bWow64View(IsWow64()) {}

Node::~Node() = default;

NodeValue& Node::Get(const std::string& path)
{
    Node* node = this;
    std::string_view rest = path;
    for (;;) {
        PathStep step = SplitFirst(rest);
        auto it = node->m_Map.find(step.name);
        if (step.last)
            return it != node->m_Map.end() ? it->second : node->m_Map[step.name];
        if (it == node->m_Map.end())
            it = node->m_Map.emplace(step.name, NodeValue::FromNode(new Node)).first;
        else if (it->second.m_Type != NodeValue::TypeNode)
            throw KeyNotFound();
        if (!it->second.m_pNode)
            it->second.m_pNode = std::make_shared<Node>();
        node = it->second.m_pNode.get();
        rest = step.rest;
    }
}

NodeValue& Node::GetWithFallback(const std::string& path, const std::string& fallbackPath)
{
    NodeValue& value = Get(path);
    return value.m_Type == NodeValue::TypeEmpty ? Get(fallbackPath) : value;
}

bool Node::HasKey(const std::string& path, int type) const
{
    const Node* node = this;
    std::string_view rest = path;
    for (;;) {
        PathStep step = SplitFirst(rest);
        auto it = node->m_Map.find(step.name);
        if (it == node->m_Map.end())
            return false;
        if (step.last)
            return it->second.m_Type == type;
        if (it->second.m_Type != NodeValue::TypeNode || !it->second.m_pNode)
            return false;
        node = it->second.m_pNode.get();
        rest = step.rest;
    }
}

bool Node::SaveToRegistry(HKEY rootKey, const std::string& subKey)
{
    // Reading is needed too: clearing a text checks what is stored under its name.
    REGSAM access = KEY_SET_VALUE | KEY_QUERY_VALUE | (m_bWow64View ? KEY_WOW64_64KEY : 0);
    HKEY key = nullptr;
    if (RegCreateKeyExA(rootKey, subKey.c_str(), 0, "", REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    KeyCloser closer(key);

    for (const auto& [name, value] : m_Map) {
        std::string text;
        switch (value.m_Type) {
        case NodeValue::TypeNode:
            if (value.m_pNode && !value.m_pNode->SaveToRegistry(key, name))
                return false;
            continue;
        case NodeValue::TypeFloat:
            text = "1: " + FormatFixed6(value.m_fValue);
            break;
        case NodeValue::TypeInt:
            text = "2: " + std::to_string(value.m_iValue);
            break;
        case NodeValue::TypeString: {
            std::string s = value.m_sValue.c_str();  // a text ends at its first zero byte
            if (s.empty()) {
                // An empty text is not written; a text stored under the name
                // before would otherwise come back on the next load.
                if (IsStoredText(key, name))
                    RegDeleteValueA(key, name.c_str());
                continue;
            }
            text = "3: " + s;
            break;
        }
        default:
            continue;
        }
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size())) != ERROR_SUCCESS)
            return false;
    }
    // The values reach the disk together here, as one save.
    return RegFlushKey(key) == ERROR_SUCCESS;
}

bool Node::LoadFromRegistry(HKEY rootKey, const std::string& subKey)
{
    REGSAM access = KEY_READ | (m_bWow64View ? KEY_WOW64_64KEY : 0);
    HKEY key = nullptr;
    if (RegOpenKeyExA(rootKey, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return false;
    KeyCloser closer(key);
    DWORD valueCount = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;

    for (DWORD i = 0;; ++i) {
        char name[kRegistryBufferSize];
        if (RegEnumKeyA(key, i, name, sizeof name) != ERROR_SUCCESS)
            break;
        NodeValue* slot = nullptr;
        try {
            slot = &Get(name);
        } catch (const KeyNotFound&) {
            LogPrintf(&g_Log, "SETTINGS: key \"%s\" under \"%s\" runs through a value; skipped\n", name,
                      subKey.c_str());
            continue;
        }
        if (slot->m_Type != NodeValue::TypeNode || !slot->m_pNode)
            *slot = NodeValue::FromNode(new Node);
        if (!slot->m_pNode->LoadFromRegistry(key, name))
            return false;
    }

    for (DWORD i = 0; i < valueCount; ++i) {
        char name[kRegistryBufferSize];
        DWORD nameLength = sizeof name;
        BYTE data[kRegistryBufferSize];
        DWORD dataSize = sizeof data;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS)
            continue;
        // The stored text may lack a terminating zero; its length is the data size.
        std::string text(reinterpret_cast<const char*>(data), dataSize);
        text.resize(std::min(text.size(), text.find('\0')));
        LoadValueFromRegistry(name, text);
    }
    return true;
}

void Node::LoadValueFromRegistry(const std::string& name, const std::string& text)
{
    if (text.size() < 3 || text[0] < '1' || text[0] > '3' || text[1] != ':' || text[2] != ' ')
        return;  // not a settings value
    std::string_view body = SkipSpace(std::string_view(text).substr(3));
    body = body.substr(0, body.find('\t'));

    NodeValue value;
    switch (text[0]) {
    case '1':
        value = NodeValue::FromFloat(0.0f);
        if (!ParseFloatText(body, value.m_fValue)) {
            LogPrintf(&g_Log, "SETTINGS: value \"%s\" holds no number (\"%s\"); skipped\n", name.c_str(), text.c_str());
            return;
        }
        break;
    case '2':
        value = NodeValue::FromInt(0);
        if (!ParseIntText(body, value.m_iValue)) {
            LogPrintf(&g_Log, "SETTINGS: value \"%s\" holds no integer (\"%s\"); skipped\n", name.c_str(),
                      text.c_str());
            return;
        }
        break;
    default:
        value = NodeValue::FromString(std::string(body));
        break;
    }
    try {
        Get(name) = std::move(value);
    } catch (const KeyNotFound&) {
        // A name with "/" addresses a path; through a value it reaches nothing.
        LogPrintf(&g_Log, "SETTINGS: value \"%s\" runs through a value; skipped\n", name.c_str());
    }
}

void Node::SaveEntriesToFile(std::FILE* file, const std::string& prefix) const
{
    for (const auto& [name, value] : m_Map) {
        std::string path = prefix + name;
        if (value.m_Type == NodeValue::TypeNode) {
            if (value.m_pNode)
                value.m_pNode->SaveEntriesToFile(file, path + "/");
            continue;
        }
        std::fprintf(file, "%s\n%d\n", path.c_str(), value.m_Type);
        if (value.m_Type == NodeValue::TypeFloat)
            std::fprintf(file, "%s\n", FormatGeneral6(value.m_fValue).c_str());
        else if (value.m_Type == NodeValue::TypeInt)
            std::fprintf(file, "%d\n", value.m_iValue);
        else if (value.m_Type == NodeValue::TypeString)
            std::fprintf(file, "%s\n", value.m_sValue.c_str());
    }
}

bool Node::SaveToFile(const std::string& filePath) const
{
    std::FILE* file = std::fopen(filePath.c_str(), "w");
    if (!file)
        return false;
    SaveEntriesToFile(file, std::string());
    bool ok = !std::ferror(file);
    return std::fclose(file) == 0 && ok;
}

namespace {

// A type line as SaveToFile writes it: one digit of a written type.
bool IsWrittenTypeLine(const std::string& line)
{
    return line.size() == 1 && line[0] >= '0' + NodeValue::TypeFloat && line[0] <= '0' + NodeValue::TypeEmpty;
}

// Where reading goes on after a record whose extent is unknown: the first
// line from `from` on that is followed by a type line SaveToFile writes.
std::size_t NextRecordStart(const std::vector<std::string>& lines, std::size_t from)
{
    while (from + 1 < lines.size() && !IsWrittenTypeLine(lines[from + 1]))
        ++from;
    return from + 1 < lines.size() ? from : lines.size();
}

} // namespace

bool Node::LoadFromFile(const std::string& filePath)
{
    std::ifstream in(filePath, std::ios::binary);
    if (!in)
        return false;
    // Lines of any length: a text is written whole on one line.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    const char* file = filePath.c_str();
    std::size_t at = 0;
    while (at < lines.size()) {
        // Line numbers in the log count from 1.
        const std::size_t first = at + 1;
        const std::string& path = lines[at];
        if (at + 1 >= lines.size()) {
            LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) ends before its type; skipped\n", path.c_str(),
                      file, first);
            break;
        }
        const std::string& typeLine = lines[at + 1];
        int type = 0;
        if (!ParseIntText(typeLine, type)) {
            // Whether a value line follows is unknown: go on at the next line
            // that starts a record.
            const std::size_t next = NextRecordStart(lines, at + 2);
            const std::string after =
                next < lines.size() ? "reading on at line " + std::to_string(next + 1) : "nothing after it is a record";
            LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) has no type (\"%s\"); skipped, %s\n", path.c_str(),
                      file, first, typeLine.c_str(), after.c_str());
            at = next;
            continue;
        }
        NodeValue value;
        if (type >= NodeValue::TypeFloat && type <= NodeValue::TypeString) {
            if (at + 2 >= lines.size()) {
                LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) ends before its value; skipped\n",
                          path.c_str(), file, first);
                break;
            }
            const std::string& valueLine = lines[at + 2];
            at += 3;
            if (type == NodeValue::TypeString)
                value = NodeValue::FromString(valueLine);
            else if (type == NodeValue::TypeInt && ParseIntText(valueLine, value.m_iValue))
                value.m_Type = NodeValue::TypeInt;
            else if (type == NodeValue::TypeFloat && ParseFloatText(valueLine, value.m_fValue))
                value.m_Type = NodeValue::TypeFloat;
            else {
                LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" holds no %s (\"%s\") (line %zu); skipped\n",
                          path.c_str(), file, type == NodeValue::TypeInt ? "integer" : "finite number",
                          valueLine.c_str(), first);
                continue;
            }
        } else if (type == NodeValue::TypeEmpty) {
            at += 2;
        } else {
            const std::size_t next = NextRecordStart(lines, at + 2);
            LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" has the unknown type %d (line %zu); skipped\n", path.c_str(),
                      file, type, first);
            at = next;
            continue;
        }
        try {
            NodeValue& entry = Get(path);
            if (value.m_Type != NodeValue::TypeEmpty)
                entry = std::move(value);
        } catch (const KeyNotFound&) {
            LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" runs through a value (line %zu); skipped\n", path.c_str(),
                      file, first);
        }
    }
    return true;
}
