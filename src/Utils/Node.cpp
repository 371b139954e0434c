#include "Utils/Node.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <algorithm>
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

// The lines of a record that lost its path line, from lines[at] on: its type
// line as written and, for a float, integer or text, a value line that reads
// as one. 0 when no such record starts there.
std::size_t PathlessRecordLines(const std::vector<std::string>& lines, std::size_t at)
{
    if (!IsWrittenTypeLine(lines[at]))
        return 0;
    const int type = lines[at][0] - '0';
    if (type == NodeValue::TypeEmpty)
        return 1;
    if (at + 1 >= lines.size())
        return 0;
    int integer = 0;
    float number = 0.0f;
    if ((type == NodeValue::TypeInt && !ParseIntText(lines[at + 1], integer)) ||
        (type == NodeValue::TypeFloat && !ParseFloatText(lines[at + 1], number)))
        return 0;
    return 2;
}

// A line that reads whole as a number, as the value lines of floats and
// integers and every type line do. A setting's path hardly ever is one.
bool IsNumberLine(const std::string& line)
{
    float number = 0.0f;
    const char* end = line.data() + line.size();
    const auto [stop, error] = std::from_chars(line.data(), end, number);
    return !line.empty() && stop == end && (error == std::errc() || error == std::errc::result_out_of_range);
}

// True when SaveToFile writes the path first before the path second: it
// walks each node's names in byte order, a child node's entries in its place,
// so written paths rise name by name ("A/B" comes before "A-B").
bool WrittenBefore(std::string_view first, std::string_view second)
{
    for (;;) {
        const std::size_t endFirst = first.find('/');
        const std::size_t endSecond = second.find('/');
        const std::string_view nameFirst = first.substr(0, endFirst);
        const std::string_view nameSecond = second.substr(0, endSecond);
        if (nameFirst != nameSecond)
            return nameFirst < nameSecond;
        // The same path twice, or a value and an entry below it: never written.
        if (endFirst == std::string_view::npos || endSecond == std::string_view::npos)
            return false;
        first.remove_prefix(endFirst + 1);
        second.remove_prefix(endSecond + 1);
    }
}

// A way of reading the lines from one line to the end, and what it costs.
// Several ways may skip as few records, since a lost line can leave lines
// that also read as other records; what each would make of the lines tells
// them apart, in this order:
// - the records it skips;
// - the paths that are numbers, which is what a record looks like when a lost
//   line has moved the lines after it up (its type or value line then stands
//   where a path was);
// - the skipped records without a number for a type line, since a record
//   with a value that does not read still has its type line, while a skip
//   that starts at a value line has none;
// - the paths that do not follow the path before them in the order SaveToFile
//   writes them, which is what a text value read as the path of the record
//   after it looks like; counted only in a file whose records read in that
//   order elsewhere (see ReadsInWrittenOrder), since one put together by hand
//   may be in any order;
// - the records it reads as having lost their path line, so that a record
//   that only lost its value line is not read as a whole text followed by a
//   record without its path.
struct FileReading
{
    std::size_t skipped = 0;
    std::size_t numberPaths = 0;
    std::size_t untyped = 0;
    std::size_t unorderedPaths = 0;
    std::size_t pathless = 0;
    std::size_t lines = 0;  // of the first record
    bool whole = false;     // the first record is read, not skipped
    int next = 0;           // the way on after the first record (see PlanFileReading)
    std::size_t firstPath = std::string::npos;  // the line of the first path read, if any

    bool CostsLessThan(const FileReading& other) const
    {
        if (skipped != other.skipped)
            return skipped < other.skipped;
        if (numberPaths != other.numberPaths)
            return numberPaths < other.numberPaths;
        if (untyped != other.untyped)
            return untyped < other.untyped;
        if (unorderedPaths != other.unorderedPaths)
            return unorderedPaths < other.unorderedPaths;
        return pathless < other.pathless;
    }
};

// Whether a way of reading opens with a record that has a path line; the end
// of the file has none.
enum FileReadingStart : int
{
    kStartsWithPath = 0,
    kStartsWithoutPath = 1,
};

struct FileReadingChoice
{
    FileReading way[2];
    bool found[2] = {false, false};
};

// The cheapest ways to read lines from each line on (one more for the end),
// one for each kind of first record: with its path line or without, since
// which costs the record before it less depends on that record's path. A
// record may be whole or damaged; a damaged one is skipped and takes one to
// three lines (or is the type and value line of a record without its path),
// so that a record that lost one line costs the records after it nothing.
// Whole records win ties, then the shorter skip.
std::vector<FileReadingChoice> PlanFileReading(const std::vector<std::string>& lines, bool inWrittenOrder)
{
    const std::size_t count = lines.size();
    std::vector<FileReadingChoice> plan(count + 1);
    plan[count].found[kStartsWithoutPath] = true;
    for (std::size_t at = count; at-- > 0;) {
        const bool numberPath = IsNumberLine(lines[at]);
        int type = 0;
        const bool typed = at + 1 < count && ParseTypeLine(lines[at + 1], type);
        const std::size_t pathless = PathlessRecordLines(lines, at);
        auto consider = [&](std::size_t take, bool whole) {
            const bool hasPath = whole || take != pathless;
            const int start = hasPath ? kStartsWithPath : kStartsWithoutPath;
            const FileReadingChoice& after = plan[at + take];
            for (const int next : {kStartsWithPath, kStartsWithoutPath}) {
                if (!after.found[next])
                    continue;
                FileReading reading = after.way[next];
                reading.skipped += whole ? 0 : 1;
                reading.numberPaths += hasPath && numberPath ? 1 : 0;
                // Across records without a path: the paths around them are
                // still written in order.
                const std::size_t nextPath = reading.firstPath;
                reading.unorderedPaths += inWrittenOrder && hasPath && nextPath != std::string::npos &&
                                                  !WrittenBefore(lines[at], lines[nextPath])
                                              ? 1
                                              : 0;
                if (hasPath)
                    reading.firstPath = at;
                reading.pathless += hasPath ? 0 : 1;
                reading.untyped += hasPath && !whole && (take == 1 || !typed) ? 1 : 0;
                reading.lines = take;
                reading.whole = whole;
                reading.next = next;
                if (!plan[at].found[start] || reading.CostsLessThan(plan[at].way[start]))
                    plan[at].way[start] = reading;
                plan[at].found[start] = true;
            }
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

// One record of the way a file is read.
struct PlannedRecord
{
    std::size_t at = 0;     // its first line
    std::size_t lines = 0;  // how many lines it takes
    bool whole = false;     // read, not skipped
    bool hasPath = true;    // false: a record that lost its path line
};

// The records of the cheapest way to read the lines, first to last. The way
// that opens with a path wins a tie: its first record may be whole.
std::vector<PlannedRecord> ChooseRecords(const std::vector<FileReadingChoice>& plan, std::size_t count)
{
    const FileReadingChoice& opening = plan[0];
    int kind = opening.found[kStartsWithPath] &&
                       (!opening.found[kStartsWithoutPath] ||
                        !opening.way[kStartsWithoutPath].CostsLessThan(opening.way[kStartsWithPath]))
                   ? kStartsWithPath
                   : kStartsWithoutPath;
    std::vector<PlannedRecord> records;
    for (std::size_t at = 0; at < count; at += records.back().lines) {
        const FileReading& reading = plan[at].way[kind];
        records.push_back({at, reading.lines, reading.whole, kind == kStartsWithPath});
        kind = reading.next;
    }
    return records;
}

// True unless two whole records that are read away from any damaged one
// break the order SaveToFile writes paths in: then the file was put together
// some other way, and the order of its paths tells nothing. Records next to
// a damaged one do not count, since they may be what the damage made up.
bool ReadsInWrittenOrder(const std::vector<std::string>& lines, const std::vector<PlannedRecord>& records)
{
    auto clean = [&](std::size_t r) {
        return records[r].whole && (r == 0 || records[r - 1].whole) &&
               (r + 1 == records.size() || records[r + 1].whole);
    };
    for (std::size_t r = 0; r + 1 < records.size(); ++r)
        if (clean(r) && clean(r + 1) && !WrittenBefore(lines[records[r].at], lines[records[r + 1].at]))
            return false;
    return true;
}

// The log line of the damaged record in lines [at, at + take).
void LogSkippedRecord(const std::vector<std::string>& lines, std::size_t at, std::size_t take, bool hasPath,
                      const char* file)
{
    const char* path = lines[at].c_str();
    const std::size_t first = at + 1;  // line numbers in the log count from 1
    const bool atEnd = at + take >= lines.size();
    const std::string readingOn =
        atEnd ? "nothing after it is a record" : "reading on at line " + std::to_string(at + take + 1);
    if (!hasPath) {
        // Named by what is left of it: its type and value.
        const std::string value = take > 1 ? ", \"" + lines[at + 1] + "\"" : std::string();
        LogPrintf(&g_Log, "SETTINGS: a record in \"%s\" (line %zu) has no path line (type %s%s); skipped, %s\n", file,
                  first, lines[at].c_str(), value.c_str(), readingOn.c_str());
        return;
    }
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
    // The order of the paths only tells readings apart in a damaged file
    // written in that order, which the way that ignores it shows; a file
    // that reads whole does so in one way only.
    std::vector<PlannedRecord> records = ChooseRecords(PlanFileReading(lines, false), lines.size());
    const bool damaged =
        std::any_of(records.begin(), records.end(), [](const PlannedRecord& record) { return !record.whole; });
    if (damaged && ReadsInWrittenOrder(lines, records))
        records = ChooseRecords(PlanFileReading(lines, true), lines.size());
    for (const PlannedRecord& record : records) {
        const std::size_t at = record.at;
        if (!record.whole) {
            LogSkippedRecord(lines, at, record.lines, record.hasPath, file);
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
