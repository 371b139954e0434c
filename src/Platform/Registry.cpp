#include "Platform/Registry.h"
#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Platform/PlatformLog.h"
#include "Platform/RegistryHive.h"
#include "Platform/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using Platform::RegistryHive::Key;
using Platform::RegistryHive::Value;

namespace {

constexpr std::size_t kMaxHiveFileSize = 64 * 1024 * 1024;

enum HiveId { kHiveCurrentUser, kHiveLocalMachine, kHiveCount };
constexpr const char* kHiveFiles[kHiveCount] = {"registry-hkcu.txt", "registry-hklm.txt"};

// What identifies one version of a hive file: a rename gives a new inode, an
// edit in place a new size or modification time.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity FromStat(const struct stat& st)
    {
        return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const FileIdentity& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// A change to a hive: returns the result and sets changed when the hive must
// be written. Kept until written, so it must own what it needs: when another
// process rewrites the file meanwhile, the change is applied again to the
// reloaded content.
using HiveChange = std::function<LSTATUS(Key& root, bool& changed)>;

struct Hive
{
    std::filesystem::path path;  // the file the content came from
    FileIdentity identity;
    bool loaded = false;         // false: reload before the next use
    bool usable = true;          // false: the file exists but could not be read; writes would destroy it
    std::string unreadable;      // why, when not usable
    Key root;                    // the file's content with the unwritten changes applied
    std::vector<HiveChange> unwritten;
};

struct OpenKey
{
    HiveId hive = kHiveCurrentUser;
    std::vector<std::string> path;  // names from the hive's root
    REGSAM access = 0;
    bool holdsChanges = false;      // changed the hive since its last write
};

struct Store
{
    std::mutex mutex;
    Hive hives[kHiveCount];
    std::unordered_map<std::uintptr_t, OpenKey> handles;
    std::uintptr_t nextHandle = 1;
};

// Why this thread's last write failed: the file and the system's reason.
thread_local std::string t_LastWriteFailure;

Store& GetStore()
{
    // Built on first use, so static initialisers elsewhere may already read settings.
    static Store s_store;
    return s_store;
}

std::filesystem::path HiveFilePath(HiveId hive, bool createFolder)
{
    return Platform::GetConfigFolder(createFolder) / kHiveFiles[hive];
}

// Log lines show damaged text, and a damaged file may hold any byte (a
// UTF-16 mark, binary junk): every byte outside printable ASCII is written
// as \xHH, so the log stays plain text and still shows what was there.
std::string Printable(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text.substr(0, 80)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    if (text.size() > 80)
        out += "...";
    return out;
}

bool ReadWholeFile(int fd, std::size_t expected, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(expected);
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxHiveFileSize) {
            errno = EFBIG;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Holds the advisory lock of one hive file across processes. Every writer of
// the hive file holds it while it writes.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path& hivePath, bool wait = true)
    {
        std::string lockPath = hivePath.string() + ".lock";
        m_Fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without the lock a write still works; only a simultaneous write of
        // the other program could then be lost, so it is not an error.
        if (m_Fd < 0)
            return;
        int result = 0;
        while ((result = flock(m_Fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        m_Held = result == 0;
    }
    ~FileLock()
    {
        if (m_Fd >= 0)
            close(m_Fd);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_Held; }

private:
    int m_Fd = -1;
    bool m_Held = false;
};

// A killed writer leaves its temporary file behind; with the lock held no
// other writer is at work, so every such file is a leftover.
void RemoveLeftovers(const std::filesystem::path& path, bool lockHeld)
{
    if (lockHeld) {
        Platform::RemoveLeftoverTemporaries(path);
        return;
    }
    // Without waiting: a reader must not stall behind another program's save.
    FileLock lock(path, false);
    if (lock.Held())
        Platform::RemoveLeftoverTemporaries(path);
}

// Reads the hive file. lockHeld: this process holds the hive's file lock.
void LoadHive(Hive& hive, const std::filesystem::path& path, bool lockHeld)
{
    hive.root = Key();
    hive.path = path;
    hive.loaded = true;
    hive.usable = true;
    hive.identity = FileIdentity();

    if (std::filesystem::path folder = path.parent_path(); access(folder.c_str(), W_OK) == 0)
        RemoveLeftovers(path, lockHeld);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;  // no settings yet
        hive.usable = false;
        hive.unreadable = std::strerror(errno);
        Platform::LogMessage("REGISTRY: cannot read \"%s\": %s; settings stay read-only\n", path.c_str(),
                             hive.unreadable.c_str());
        return;
    }
    struct stat st{};
    std::string text;
    bool ok = fstat(fd, &st) == 0 && ReadWholeFile(fd, static_cast<std::size_t>(st.st_size), text);
    int err = errno;
    close(fd);
    hive.identity = FileIdentity::FromStat(st);
    if (!ok) {
        hive.usable = false;
        hive.unreadable = std::strerror(err);
        Platform::LogMessage("REGISTRY: cannot read \"%s\": %s; settings stay read-only\n", path.c_str(),
                             hive.unreadable.c_str());
        return;
    }

    unsigned bad = Platform::RegistryHive::Parse(
        text, hive.root, [&](unsigned line, std::string_view lineText, const char* reason) {
            Platform::LogMessage("REGISTRY: \"%s\" line %u skipped (%s): %s\n", path.c_str(), line, reason,
                                 Printable(lineText).c_str());
        });
    if (bad == 0)
        return;
    // The next write drops the skipped lines; keep the original for the user.
    std::filesystem::path copy = path.string() + ".damaged";
    if (Platform::WriteFileAtomically(copy, text))
        Platform::LogMessage("REGISTRY: kept the damaged file as \"%s\"\n", copy.c_str());
}

// Brings the hive up to date with its file; changes not yet written are
// laid over a content another process wrote meanwhile. Store mutex held.
Hive& Refresh(HiveId id, bool lockHeld = false)
{
    Hive& hive = GetStore().hives[id];
    std::filesystem::path path = HiveFilePath(id, false);
    struct stat st{};
    FileIdentity now = stat(path.c_str(), &st) == 0 ? FileIdentity::FromStat(st) : FileIdentity();
    if (!hive.loaded || hive.path != path || !(hive.identity == now)) {
        LoadHive(hive, path, lockHeld);
        for (const HiveChange& change : hive.unwritten) {
            bool changed = false;
            change(hive.root, changed);  // a key another process deleted stays deleted
        }
    }
    return hive;
}

LSTATUS UnusableHive(const Hive& hive, std::string* failure)
{
    if (failure)
        *failure = "cannot read \"" + hive.path.string() + "\": " + hive.unreadable;
    return ERROR_REGISTRY_IO_FAILED;
}

// Applies a change in memory; it reaches the file with the next Commit.
// Store mutex held.
LSTATUS ApplyChange(HiveId id, HiveChange change, bool& changed)
{
    changed = false;
    Hive* hive = &Refresh(id);
    if (!hive->usable) {
        // The user may have mended the cause since: read once more.
        hive->loaded = false;
        hive = &Refresh(id);
    }
    if (!hive->usable)
        return UnusableHive(*hive, &t_LastWriteFailure);
    LSTATUS status = change(hive->root, changed);
    if (status == ERROR_SUCCESS && changed)
        hive->unwritten.push_back(std::move(change));
    return status;
}

// Writes the hive with every unwritten change, all in one file replacement.
// On failure the changes are dropped: memory must not claim what the disk
// does not hold. failure (optional) receives the reason. Store mutex held.
LSTATUS Commit(HiveId id, std::string* failure)
{
    Store& store = GetStore();
    if (store.hives[id].unwritten.empty())
        return ERROR_SUCCESS;
    t_LastWriteFailure.clear();
    for (auto& [number, open] : store.handles)
        if (open.hive == id)
            open.holdsChanges = false;
    std::filesystem::path path = HiveFilePath(id, true);
    FileLock lock(path);
    if (lock.Held())
        Platform::RemoveLeftoverTemporaries(path);
    Hive& hive = Refresh(id, lock.Held());
    LSTATUS status = ERROR_SUCCESS;
    if (!hive.usable)
        status = UnusableHive(hive, failure);
    else if (!Platform::WriteFileAtomically(path, Platform::RegistryHive::Serialize(hive.root), 0600, failure))
        status = ERROR_REGISTRY_IO_FAILED;
    hive.unwritten.clear();
    if (status != ERROR_SUCCESS) {
        hive.loaded = false;  // forget the changes that did not reach the disk
        return status;
    }
    struct stat st{};
    hive.identity = stat(path.c_str(), &st) == 0 ? FileIdentity::FromStat(st) : FileIdentity();
    return ERROR_SUCCESS;
}

// True when ancestor names a key above path's key in the same hive.
bool IsAncestorPath(const std::vector<std::string>& ancestor, const std::vector<std::string>& path)
{
    if (ancestor.size() >= path.size())
        return false;
    for (std::size_t i = 0; i < ancestor.size(); ++i)
        if (!Platform::EqualsNoCase(ancestor[i], path[i]))
            return false;
    return true;
}

// A handle is done with its changes (flushed or closed): the hive is written
// unless another open handle still makes changes, whose save this one joins.
// A save that opens subkeys under a key it still holds open for writing is
// one save too, whichever of its keys changes first: the subkey's changes
// pass to that key's handle and are written when it is done.
// path: the finished handle's key, or null for a root handle.
// Store mutex held.
LSTATUS CommitUnlessOthersPending(HiveId id, std::uintptr_t except, const std::vector<std::string>* path)
{
    auto& handles = GetStore().handles;
    for (const auto& [number, open] : handles)
        if (number != except && open.hive == id && open.holdsChanges)
            return ERROR_SUCCESS;
    if (path)
        for (auto& [number, open] : handles)
            if (number != except && open.hive == id && (open.access & KEY_SET_VALUE) &&
                IsAncestorPath(open.path, *path)) {
                open.holdsChanges = true;
                return ERROR_SUCCESS;
            }
    return Commit(id, &t_LastWriteFailure);
}

bool IsRootHandle(HKEY hKey)
{
    return hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE;
}

// Records that a handle's change waits for its flush or close; a change
// through a root handle, which is never closed, is written at once.
// Store mutex held.
LSTATUS ChangeMadeThrough(HKEY hKey, HiveId id)
{
    if (IsRootHandle(hKey))
        return CommitUnlessOthersPending(id, 0, nullptr);
    auto it = GetStore().handles.find(reinterpret_cast<std::uintptr_t>(hKey));
    if (it != GetStore().handles.end())
        it->second.holdsChanges = true;
    return ERROR_SUCCESS;
}

// The open key behind a handle. Store mutex held.
LSTATUS Resolve(HKEY hKey, OpenKey& key)
{
    if (IsRootHandle(hKey)) {
        key = OpenKey{hKey == HKEY_CURRENT_USER ? kHiveCurrentUser : kHiveLocalMachine, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto it = GetStore().handles.find(reinterpret_cast<std::uintptr_t>(hKey));
    if (it == GetStore().handles.end())
        return ERROR_INVALID_HANDLE;
    key = it->second;
    return ERROR_SUCCESS;
}

HKEY AddHandle(OpenKey key)
{
    Store& store = GetStore();
    std::uintptr_t id = store.nextHandle++;
    store.handles.emplace(id, std::move(key));
    return reinterpret_cast<HKEY>(id);
}

// Resolves the handle, checks its rights and finds its key in an up-to-date hive.
// Store mutex held.
LSTATUS FindOpenKey(HKEY hKey, REGSAM needed, Key*& found)
{
    OpenKey open;
    if (LSTATUS s = Resolve(hKey, open); s != ERROR_SUCCESS)
        return s;
    if ((open.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    found = Platform::RegistryHive::FindKey(Refresh(open.hive).root, open.path);
    return found ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// A change to the key behind a handle; kept until written (see HiveChange).
using KeyChange = std::function<LSTATUS(Key& key, bool& changed)>;

// Resolves the handle, checks its rights and applies a change to its key in
// an up-to-date hive. open receives the handle's key; changed whether the
// hive changed. Store mutex held.
LSTATUS ChangeOpenKey(HKEY hKey, REGSAM needed, OpenKey& open, KeyChange change, bool& changed)
{
    changed = false;
    if (LSTATUS s = Resolve(hKey, open); s != ERROR_SUCCESS)
        return s;
    if ((open.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    return ApplyChange(
        open.hive,
        [path = open.path, change = std::move(change)](Key& root, bool& changed) {
            Key* key = Platform::RegistryHive::FindKey(root, path);
            return key ? change(*key, changed) : ERROR_KEY_DELETED;
        },
        changed);
}

// ChangeOpenKey, the change then waiting for the handle's flush or close.
LSTATUS ModifyOpenKey(HKEY hKey, REGSAM needed, KeyChange change)
{
    OpenKey open;
    bool changed = false;
    LSTATUS status = ChangeOpenKey(hKey, needed, open, std::move(change), changed);
    if (status != ERROR_SUCCESS || !changed)
        return status;
    return ChangeMadeThrough(hKey, open.hive);
}

// Copies data into a caller's buffer with the size conventions of the query calls.
LSTATUS CopyData(const std::string& bytes, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (!dataSize)
        return ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>(bytes.size());
    if (data && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data && size)
        std::memcpy(data, bytes.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

// Copies a name and its terminating zero; *length is the buffer size in characters.
LSTATUS CopyName(const std::string& text, LPSTR name, LPDWORD length)
{
    if (!name || !length)
        return ERROR_INVALID_PARAMETER;
    if (text.size() + 1 > *length)
        return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), text.size() + 1);
    *length = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

std::string ValueNameOf(LPCSTR valueName)
{
    return valueName ? std::string(valueName) : std::string();
}

// The argument checks of the open and create calls: names receives subKey split.
LSTATUS CheckOpenArguments(LPCSTR subKey, PHKEY result, std::vector<std::string>& names)
{
    if (!result || !Platform::RegistryHive::SplitKeyPath(subKey ? subKey : "", names))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// A new handle for the key names below open's key. Store mutex held.
HKEY AddSubkeyHandle(OpenKey open, const std::vector<std::string>& names, REGSAM access)
{
    open.path.insert(open.path.end(), names.begin(), names.end());
    open.access = access;
    return AddHandle(std::move(open));
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    std::vector<std::string> names;
    if (LSTATUS s = CheckOpenArguments(subKey, result, names); s != ERROR_SUCCESS)
        return s;
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    OpenKey open;
    if (LSTATUS s = Resolve(hKey, open); s != ERROR_SUCCESS)
        return s;
    Key* parent = Platform::RegistryHive::FindKey(Refresh(open.hive).root, open.path);
    if (!parent)
        return ERROR_KEY_DELETED;
    if (!Platform::RegistryHive::FindKey(*parent, names))
        return ERROR_FILE_NOT_FOUND;
    *result = AddSubkeyHandle(std::move(open), names, access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD, LPCSTR, DWORD, REGSAM access, const void*,
                        PHKEY result, LPDWORD disposition)
{
    std::vector<std::string> names;
    if (LSTATUS s = CheckOpenArguments(subKey, result, names); s != ERROR_SUCCESS)
        return s;
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    OpenKey open;
    bool changed = false;
    auto createdLast = std::make_shared<bool>(false);
    LSTATUS status = ChangeOpenKey(
        hKey, 0, open,
        [names, createdLast](Key& parent, bool& changed) {
            Key* key = &parent;
            for (const std::string& name : names) {
                *createdLast = false;
                key = &key->AddSubkey(name, *createdLast);
                changed = changed || *createdLast;
            }
            return ERROR_SUCCESS;
        },
        changed);
    if (status != ERROR_SUCCESS)
        return status;
    if (disposition)
        *disposition = *createdLast ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    const HiveId hive = open.hive;
    *result = AddSubkeyHandle(std::move(open), names, access);
    // The new key is written with the values the caller puts in it.
    return changed ? ChangeMadeThrough(*result, hive) : ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    Key* key = nullptr;
    if (LSTATUS s = FindOpenKey(hKey, KEY_QUERY_VALUE, key); s != ERROR_SUCCESS)
        return s;
    const Value* value = key->FindValue(ValueNameOf(valueName));
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    return CopyData(value->data, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::string name = ValueNameOf(valueName);
    if ((dataSize && !data) || dataSize > Platform::RegistryHive::kMaxValueDataSize ||
        name.size() > Platform::RegistryHive::kMaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    std::string bytes = dataSize ? std::string(reinterpret_cast<const char*>(data), dataSize) : std::string();
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    return ModifyOpenKey(hKey, KEY_SET_VALUE, [name, type, bytes](Key& key, bool& changed) {
        Value& value = key.values[Platform::RegistryHive::FoldName(name)];
        changed = value.name != name || value.type != type || value.data != bytes;
        value = Value{name, type, bytes};
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR valueName)
{
    std::string folded = Platform::RegistryHive::FoldName(ValueNameOf(valueName));
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    return ModifyOpenKey(hKey, KEY_SET_VALUE, [folded](Key& key, bool& changed) {
        changed = key.values.erase(folded) > 0;
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR subKey)
{
    std::vector<std::string> names;
    if (!Platform::RegistryHive::SplitKeyPath(subKey ? subKey : "", names) || names.empty())
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    return ModifyOpenKey(hKey, 0, [names](Key& key, bool& changed) {
        std::vector<std::string> parentNames(names.begin(), names.end() - 1);
        Key* parent = Platform::RegistryHive::FindKey(key, parentNames);
        Key* victim = parent ? parent->FindSubkey(names.back()) : nullptr;
        if (!victim)
            return ERROR_FILE_NOT_FOUND;
        if (!victim->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(Platform::RegistryHive::FoldName(names.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    Key* key = nullptr;
    if (LSTATUS s = FindOpenKey(hKey, KEY_QUERY_VALUE, key); s != ERROR_SUCCESS)
        return s;
    if (index >= key->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& value = std::next(key->values.begin(), index)->second;
    if (LSTATUS s = CopyName(value.name, name, nameLength); s != ERROR_SUCCESS)
        return s;
    if (type)
        *type = value.type;
    return CopyData(value.data, data, dataSize);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR keyClass,
                      LPDWORD classLength, FILETIME* lastWriteTime)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    Key* key = nullptr;
    if (LSTATUS s = FindOpenKey(hKey, KEY_ENUMERATE_SUB_KEYS, key); s != ERROR_SUCCESS)
        return s;
    if (index >= key->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    const Key& sub = *std::next(key->subkeys.begin(), index)->second;
    if (LSTATUS s = CopyName(sub.name, name, nameLength); s != ERROR_SUCCESS)
        return s;
    if (keyClass && classLength && *classLength > 0) {
        keyClass[0] = 0;
        *classLength = 0;
    }
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY hKey, DWORD index, LPSTR name, DWORD nameLength)
{
    return RegEnumKeyExA(hKey, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, FILETIME* lastWriteTime)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    Key* key = nullptr;
    if (LSTATUS s = FindOpenKey(hKey, KEY_QUERY_VALUE, key); s != ERROR_SUCCESS)
        return s;
    std::size_t longestKey = 0, longestName = 0, largestData = 0;
    for (const auto& [folded, sub] : key->subkeys)
        longestKey = std::max(longestKey, sub->name.size());
    for (const auto& [folded, value] : key->values) {
        longestName = std::max(longestName, value.name.size());
        largestData = std::max(largestData, value.data.size());
    }
    auto put = [](LPDWORD out, std::size_t n) {
        if (out)
            *out = static_cast<DWORD>(n);
    };
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = 0;
    put(classLength, 0);
    put(subKeys, key->subkeys.size());
    put(maxSubKeyLength, longestKey);
    put(maxClassLength, 0);
    put(values, key->values.size());
    put(maxValueNameLength, longestName);
    put(maxValueLength, largestData);
    put(securityDescriptorSize, 0);
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY hKey)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    OpenKey open;
    if (LSTATUS s = Resolve(hKey, open); s != ERROR_SUCCESS)
        return s;
    if (!open.holdsChanges)
        return ERROR_SUCCESS;
    auto number = reinterpret_cast<std::uintptr_t>(hKey);
    GetStore().handles[number].holdsChanges = false;
    return CommitUnlessOthersPending(open.hive, number, &open.path);
}

LSTATUS RegCloseKey(HKEY hKey)
{
    if (IsRootHandle(hKey))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    auto it = GetStore().handles.find(reinterpret_cast<std::uintptr_t>(hKey));
    if (it == GetStore().handles.end())
        return ERROR_INVALID_HANDLE;
    const OpenKey open = std::move(it->second);
    GetStore().handles.erase(it);
    return open.holdsChanges ? CommitUnlessOthersPending(open.hive, 0, &open.path) : ERROR_SUCCESS;
}

std::string RegGetLastWriteFailure()
{
    return t_LastWriteFailure;
}
