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

namespace {

// True when a line of the text form would not read back as written: it ends
// at a line feed, and the reader drops a carriage return at its end.
bool BreaksTextLine(const std::string& text)
{
    return text.find('\n') != std::string::npos || (!text.empty() && text.back() == '\r');
}

// A path for a log line, with its line breaks shown as "\n" and "\r".
std::string ShownPath(const std::string& path)
{
    std::string shown;
    for (const char c : path)
        shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return shown;
}

} // namespace

bool Node::SaveEntriesToFile(std::FILE* file, const std::string& prefix, const std::string& filePath) const
{
    bool whole = true;
    for (const auto& [name, value] : m_Map) {
        std::string path = prefix + name;
        if (value.m_Type == NodeValue::TypeNode) {
            if (value.m_pNode && !value.m_pNode->SaveEntriesToFile(file, path + "/", filePath))
                whole = false;
            continue;
        }
        // The format has no escape: a line break would end the line early and
        // the lines after it would read as records that were never written.
        const char* broken = BreaksTextLine(path) ? "name"
                             : value.m_Type == NodeValue::TypeString && BreaksTextLine(value.m_sValue.c_str())
                                 ? "text"
                                 : nullptr;
        if (broken) {
            LogPrintf(&g_Log, "SETTINGS: \"%s\" has a line break in its %s, which \"%s\" cannot hold; not written\n",
                      ShownPath(path).c_str(), broken, filePath.c_str());
            whole = false;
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
    return whole;
}

bool Node::SaveToFile(const std::string& filePath) const
{
    std::FILE* file = std::fopen(filePath.c_str(), "w");
    if (!file)
        return false;
    const bool whole = SaveEntriesToFile(file, std::string(), filePath);
    bool ok = !std::ferror(file);
    return std::fclose(file) == 0 && ok && whole;
}

namespace {

// A type line as SaveToFile writes it: one digit of a written type.
bool IsWrittenTypeLine(const std::string& line)
{
    return line.size() == 1 && line[0] >= '0' + NodeValue::TypeFloat && line[0] <= '0' + NodeValue::TypeEmpty;
}

// The type a type line names: the whole line is the number, so that a value
// line ("1.5", "7 ships") is not taken for one.
bool ParseTypeLine(const std::string& line, int& type)
{
    const char* end = line.data() + line.size();
    const auto [stop, error] = std::from_chars(line.data(), end, type);
    return error == std::errc() && stop == end;
}

// The lines of the whole record whose path line is lines[at]: 3 for a float,
// integer or text whose value line reads as one, 2 for an empty entry, 0 when
// no whole record starts there.
std::size_t WholeRecordLines(const std::vector<std::string>& lines, std::size_t at)
{
    int type = 0;
    if (at + 1 >= lines.size() || !ParseTypeLine(lines[at + 1], type))
        return 0;
    if (type == NodeValue::TypeEmpty)
        return 2;
    if (type < NodeValue::TypeFloat || type > NodeValue::TypeString || at + 2 >= lines.size())
        return 0;
    int integer = 0;
    float number = 0.0f;
    if ((type == NodeValue::TypeInt && !ParseIntText(lines[at + 2], integer)) ||
        (type == NodeValue::TypeFloat && !ParseFloatText(lines[at + 2], number)))
        return 0;
    return 3;
}

// A way of reading the lines from one line to the end, and what it costs:
// first the records it skips; then the records whose path line reads like a
// type line, which is what a record looks like when a lost line has moved the
// lines after it up by one (its type line then stands where its path was);
// then the skipped records without a number for a type line, since a record
// with a value that does not read still has its type line, while a skip
// that starts at a value line has none.
struct FileReading
{
    std::size_t skipped = 0;
    std::size_t shiftedPaths = 0;
    std::size_t untyped = 0;
    std::size_t lines = 0;  // of the first record
    bool whole = false;     // the first record is read, not skipped

    bool CostsLessThan(const FileReading& other) const
    {
        if (skipped != other.skipped)
            return skipped < other.skipped;
        if (shiftedPaths != other.shiftedPaths)
            return shiftedPaths < other.shiftedPaths;
        return untyped < other.untyped;
    }
};

// The cheapest way to read lines, from each line on (one more for the end). A
// record may be whole or damaged; a damaged one is skipped and takes one to
// three lines, so that a record that lost its type or value line, or has a
// type or value that cannot be read, costs the records after it nothing.
// Whole records win ties, then the shorter skip.
std::vector<FileReading> PlanFileReading(const std::vector<std::string>& lines)
{
    const std::size_t count = lines.size();
    std::vector<FileReading> plan(count + 1);
    for (std::size_t at = count; at-- > 0;) {
        const std::size_t shifted = IsWrittenTypeLine(lines[at]) ? 1 : 0;
        bool found = false;
        int type = 0;
        const bool typed = at + 1 < count && ParseTypeLine(lines[at + 1], type);
        auto consider = [&](std::size_t take, bool whole) {
            FileReading reading = plan[at + take];
            reading.skipped += whole ? 0 : 1;
            reading.shiftedPaths += shifted;
            reading.untyped += !whole && (take == 1 || !typed) ? 1 : 0;
            reading.lines = take;
            reading.whole = whole;
            if (!found || reading.CostsLessThan(plan[at]))
                plan[at] = reading;
            found = true;
        };
        // A skip is never as long as a whole record at its place: that
        // record reads, and a line after it is a record of its own.
        const std::size_t whole = WholeRecordLines(lines, at);
        if (whole)
            consider(whole, true);
        for (std::size_t take = 1; take <= (whole ? whole - 1 : 3) && at + take <= count; ++take)
            consider(take, false);
    }
    return plan;
}

// The log line of the damaged record in lines [at, at + take).
void LogSkippedRecord(const std::vector<std::string>& lines, std::size_t at, std::size_t take, const char* file)
{
    const char* path = lines[at].c_str();
    const std::size_t first = at + 1;  // line numbers in the log count from 1
    const bool atEnd = at + take >= lines.size();
    const std::string readingOn =
        atEnd ? "nothing after it is a record" : "reading on at line " + std::to_string(at + take + 1);
    // A record cut short before its type or its value line.
    auto logMissing = [&](const char* what) {
        if (atEnd)
            LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) ends before its %s; skipped\n", path, file,
                      first, what);
        else
            LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) has no %s line; skipped, %s\n", path, file,
                      first, what, readingOn.c_str());
    };
    int type = 0;
    if (take == 1) {
        logMissing("type");
    } else if (!ParseTypeLine(lines[at + 1], type)) {
        LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) has no type (\"%s\"); skipped, %s\n", path, file,
                  first, lines[at + 1].c_str(), readingOn.c_str());
    } else if (type < NodeValue::TypeFloat || type > NodeValue::TypeEmpty) {
        LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) has the unknown type %d; skipped, %s\n", path, file,
                  first, type, readingOn.c_str());
    } else if (take == 2) {
        // A float, integer or text: an empty entry of two lines is whole.
        logMissing("value");
    } else {
        // Three lines of a float or an integer: a text of three is whole.
        LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) holds no %s (\"%s\"); skipped\n", path, file, first,
                  type == NodeValue::TypeInt ? "integer" : "finite number", lines[at + 2].c_str());
    }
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
    const std::vector<FileReading> plan = PlanFileReading(lines);
    for (std::size_t at = 0; at < lines.size(); at += plan[at].lines) {
        if (!plan[at].whole) {
            LogSkippedRecord(lines, at, plan[at].lines, file);
            continue;
        }
        const std::string& path = lines[at];
        int type = 0;
        ParseTypeLine(lines[at + 1], type);
        NodeValue value;
        if (type == NodeValue::TypeString)
            value = NodeValue::FromString(lines[at + 2]);
        else if (type == NodeValue::TypeInt && ParseIntText(lines[at + 2], value.m_iValue))
            value.m_Type = NodeValue::TypeInt;
        else if (type == NodeValue::TypeFloat && ParseFloatText(lines[at + 2], value.m_fValue))
            value.m_Type = NodeValue::TypeFloat;
        try {
            NodeValue& entry = Get(path);
            if (value.m_Type != NodeValue::TypeEmpty)
                entry = std::move(value);
        } catch (const KeyNotFound&) {
            LogPrintf(&g_Log, "SETTINGS: \"%s\" in \"%s\" (line %zu) runs through a value; skipped\n", path.c_str(),
                      file, at + 1);
        }
    }
    return true;
}
