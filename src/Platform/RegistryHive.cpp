#include "Platform/RegistryHive.h"
#include "Platform/Text.h"

#include <charconv>

namespace Platform::RegistryHive {

namespace {

constexpr std::string_view kKeyTag = "key\t";
constexpr std::string_view kValueTag = "value\t";
constexpr std::string_view kHeader =
    "# Settings store. Lines: key<TAB>path, value<TAB>name<TAB>type<TAB>data;\n"
    "# bytes below 0x20, 0x7F and % are written as %XX.\n";

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void SerializeKey(const Key& key, const std::string& path, std::string& out)
{
    for (const auto& [folded, value] : key.values) {
        out += kValueTag;
        out += EscapeBytes(value.name);
        out += '\t';
        out += std::to_string(value.type);
        out += '\t';
        out += EscapeBytes(value.data);
        out += '\n';
    }
    for (const auto& [folded, sub] : key.subkeys) {
        std::string subPath = path.empty() ? EscapeBytes(sub->name) : path + "\\" + EscapeBytes(sub->name);
        out += kKeyTag;
        out += subPath;
        out += '\n';
        SerializeKey(*sub, subPath, out);
    }
}

// Parses a "key" line's path; nullptr with a reason when it does not parse.
Key* ParseKeyLine(std::string_view path, Key& root, const char*& reason)
{
    Key* key = &root;
    if (path.empty())
        return key;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('\\', start);
        std::string_view component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string name;
        // A name cannot hold the separator: "%5C" taken as part of one name
        // would be written back as a "\" and read again as two keys.
        if (component.empty() || !UnescapeBytes(component, name) || name.size() > kMaxKeyNameLength ||
            name.find('\\') != std::string::npos) {
            reason = "bad key name";
            return nullptr;
        }
        bool created = false;
        key = &key->AddSubkey(name, created);
        if (end == std::string_view::npos)
            return key;
        start = end + 1;
    }
}

// Parses a "value" line into key; false with a reason when it does not parse.
bool ParseValueLine(std::string_view fields, Key& key, const char*& reason)
{
    std::size_t tab1 = fields.find('\t');
    std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : fields.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || fields.find('\t', tab2 + 1) != std::string_view::npos) {
        reason = "expected a name, a type and data";
        return false;
    }
    Value value;
    if (!UnescapeBytes(fields.substr(0, tab1), value.name) || value.name.size() > kMaxValueNameLength) {
        reason = "bad value name";
        return false;
    }
    std::string_view typeText = fields.substr(tab1 + 1, tab2 - tab1 - 1);
    auto [end, err] = std::from_chars(typeText.data(), typeText.data() + typeText.size(), value.type);
    if (typeText.empty() || err != std::errc() || end != typeText.data() + typeText.size()) {
        reason = "bad value type";
        return false;
    }
    if (!UnescapeBytes(fields.substr(tab2 + 1), value.data) || value.data.size() > kMaxValueDataSize) {
        reason = "bad value data";
        return false;
    }
    key.values[FoldName(value.name)] = std::move(value);
    return true;
}

} // namespace

Key* Key::FindSubkey(std::string_view subName) const
{
    auto it = subkeys.find(FoldName(subName));
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key& Key::AddSubkey(std::string_view subName, bool& created)
{
    std::unique_ptr<Key>& slot = subkeys[FoldName(subName)];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = std::string(subName);
        created = true;
    }
    return *slot;
}

const Value* Key::FindValue(std::string_view valueName) const
{
    auto it = values.find(FoldName(valueName));
    return it == values.end() ? nullptr : &it->second;
}

std::string FoldName(std::string_view name)
{
    return ToLowerAsciiCopy(name);
}

bool SplitKeyPath(std::string_view path, std::vector<std::string>& names)
{
    names.clear();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start) {
            if (end - start > kMaxKeyNameLength)
                return false;
            names.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

Key* FindKey(Key& root, const std::vector<std::string>& names)
{
    Key* key = &root;
    for (const std::string& name : names) {
        key = key->FindSubkey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

std::string EscapeBytes(std::string_view bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool UnescapeBytes(std::string_view text, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        int hi = HexDigit(text[i + 1]);
        int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string Serialize(const Key& root)
{
    std::string out(kHeader);
    SerializeKey(root, std::string(), out);
    return out;
}

unsigned Parse(std::string_view text, Key& root, const BadLineHandler& onBadLine)
{
    unsigned bad = 0;
    unsigned number = 0;
    Key* current = &root;
    std::size_t start = 0;
    while (start < text.size()) {
        ++number;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The writer ends every line, so a missing line feed means the
            // file was cut short: the last record may be incomplete.
            onBadLine(number, text.substr(start), "truncated line");
            return bad + 1;
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;

        const char* reason = "unknown line";
        bool ok = false;
        if (line.substr(0, kKeyTag.size()) == kKeyTag) {
            Key* key = ParseKeyLine(line.substr(kKeyTag.size()), root, reason);
            // Values after a damaged key line must not land in the wrong key.
            current = key;
            ok = key != nullptr;
        } else if (line.substr(0, kValueTag.size()) == kValueTag) {
            if (!current)
                reason = "value of a damaged key";
            else
                ok = ParseValueLine(line.substr(kValueTag.size()), *current, reason);
        }
        if (!ok) {
            ++bad;
            onBadLine(number, line, reason);
        }
    }
    return bad;
}

} // namespace Platform::RegistryHive
