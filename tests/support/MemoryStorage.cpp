#include "support/MemoryStorage.h"

#include "Platform/RegularExpression.h"
#include "Platform/Text.h"

#include <memory>
#include <stdexcept>

namespace TestSupport {

namespace {

// A memory file that owns a copy of its bytes.
class COwnedMemoryFile : public Storage::CMemoryFile
{
public:
    explicit COwnedMemoryFile(std::string text) : CMemoryFile(nullptr, 0), m_Text(std::move(text))
    {
        SetBytes(reinterpret_cast<const unsigned char*>(m_Text.data()), static_cast<int>(m_Text.size()));
    }

private:
    std::string m_Text;
};

} // namespace

void CMemoryStorage::Add(const std::string& name, const std::string& text, std::int64_t time)
{
    if (Entry* entry = FindEntry(name)) {
        entry->m_Text = text;
        entry->m_Time = time;
        return;
    }
    m_Entries.push_back({name, text, time});
}

void CMemoryStorage::SetTime(const std::string& name, std::int64_t time)
{
    if (Entry* entry = FindEntry(name))
        entry->m_Time = time;
}

CMemoryStorage::Entry* CMemoryStorage::FindEntry(const std::string& name)
{
    for (Entry& entry : m_Entries)
        if (Platform::EqualsNoCase(entry.m_Name, name))
            return &entry;
    return nullptr;
}

Storage::IStorageFile* CMemoryStorage::Open(const char* name)
{
    Entry* entry = name ? FindEntry(name) : nullptr;
    if (!entry)
        return nullptr;
    ++m_OpenFiles;
    ++m_Opens;
    return new COwnedMemoryFile(entry->m_Text);
}

void CMemoryStorage::Close(Storage::IStorageFile* file)
{
    if (!file)
        return;
    --m_OpenFiles;
    delete file;
}

bool CMemoryStorage::Find(const char* pattern, std::vector<std::string>* list)
{
    CRegularExpression expression;
    try {
        expression = CRegularExpression(pattern ? pattern : "", true);
    } catch (const std::runtime_error&) {  // std::regex_error
        return false;
    }
    bool any = false;
    for (const Entry& entry : m_Entries) {
        if (!expression.Matches(entry.m_Name))
            continue;
        any = true;
        if (list)
            list->push_back(entry.m_Name);
    }
    return any;
}

std::int64_t CMemoryStorage::GetFileTime(const char* name)
{
    Entry* entry = name ? FindEntry(name) : nullptr;
    return entry ? entry->m_Time : 0;
}

} // namespace TestSupport
