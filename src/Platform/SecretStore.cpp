#include "Platform/SecretStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Platform/PlatformLog.h"

#include <libsecret/secret.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// A secret file larger than this is not one we wrote.
constexpr off_t kMaxSecretFileBytes = 64 * 1024;

const SecretSchema* Schema()
{
    static const SecretSchema schema = {"org.tessaly.Brindlecourt.Setting",
                                        SECRET_SCHEMA_NONE,
                                        {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Only a session that has a bus can have a keyring. Without one, GLib would
// try to start a bus of its own for this process; that is not ours to do.
bool SessionHasBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/')
        return false;
    struct stat info{};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The connection GLib shares stays usable by the rest of the process, but a
// secret look-up must not make the process end when the session bus goes
// away (GLib's default for the shared connection); and the secret service
// object is dropped after each use so that nothing outlives the call.
class KeyringSession
{
public:
    KeyringSession()
    {
        if (!SessionHasBus())
            return;
        GError* error = nullptr;
        m_pBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!m_pBus) {
            Report("the session bus cannot be reached", error);
            return;
        }
        g_dbus_connection_set_exit_on_close(m_pBus, FALSE);
    }
    ~KeyringSession()
    {
        if (!m_pBus)
            return;
        secret_service_disconnect();
        g_object_unref(m_pBus);
    }
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    bool Usable() const { return m_pBus != nullptr; }

    // Logs why the keyring was not used; the message never holds the secret.
    static void Report(const char* what, GError* error)
    {
        LogMessage("SECRETS: %s (%s); a private file is used instead\n", what,
                   error && error->message ? error->message : "no reason given");
        if (error)
            g_error_free(error);
    }

private:
    GDBusConnection* m_pBus = nullptr;
};

enum class KeyringAnswer
{
    Unreachable,
    Absent,
    Found,
};

KeyringAnswer KeyringRead(const std::string& key, const std::string& name, std::string* value)
{
    KeyringSession session;
    if (!session.Usable())
        return KeyringAnswer::Unreachable;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "key", key.c_str(), "name", name.c_str(),
                                               nullptr);
    if (error) {
        KeyringSession::Report("the desktop's keyring cannot be read", error);
        return KeyringAnswer::Unreachable;
    }
    if (!found)
        return KeyringAnswer::Absent;
    *value = found;
    secret_password_free(found);
    return KeyringAnswer::Found;
}

bool KeyringStore(const std::string& key, const std::string& name, const std::string& value)
{
    KeyringSession session;
    if (!session.Usable())
        return false;
    const std::string label = "Brindlecourt: " + name;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       value.c_str(), nullptr, &error, "key", key.c_str(), "name",
                                                       name.c_str(), nullptr);
    if (!stored || error) {
        KeyringSession::Report("the desktop's keyring did not take the secret", error);
        return false;
    }
    return true;
}

bool UsableComponent(const std::string& part)
{
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos
        && part.find('\0') == std::string::npos;
}

bool FileRead(const std::filesystem::path& path, std::string* value)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            LogMessage("SECRETS: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info{};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && info.st_size <= kMaxSecretFileBytes;
    if (!ok)
        LogMessage("SECRETS: %s is not a small regular file of this user; ignored\n", path.c_str());
    if (ok && (info.st_mode & 077) != 0) {
        LogMessage("SECRETS: %s could be read by other users; now only by its owner\n", path.c_str());
        ::fchmod(fd, 0600);
    }
    std::string bytes;
    while (ok) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            LogMessage("SECRETS: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
            ok = false;
        }
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok)
        return false;
    // A file written by hand usually ends in a line feed that is no part of
    // the secret.
    if (!bytes.empty() && bytes.back() == '\n')
        bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    *value = std::move(bytes);
    return true;
}

bool FileStore(const std::filesystem::path& path, const std::string& value)
{
    if (path.empty() || !CreatePrivateFolder(path.parent_path()))
        return false;
    return WriteFileAtomically(path, value, 0600);
}

} // namespace

const char* SecretPlaceName(SecretPlace place)
{
    switch (place) {
    case SecretPlace::Keyring: return "the desktop's keyring";
    case SecretPlace::File: return "a private file";
    case SecretPlace::None: break;
    }
    return "nowhere";
}

std::filesystem::path SecretFilePath(const std::string& key, const std::string& name)
{
    if (!UsableComponent(name))
        return {};
    std::filesystem::path path = GetConfigFolder(false) / "secrets";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = key.find('\\', start);
        const std::string part = key.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!UsableComponent(part))
            return {};
        path /= part;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return path / name;
}

SecretPlace ReadSecret(const std::string& key, const std::string& name, std::string* value)
{
    if (KeyringRead(key, name, value) == KeyringAnswer::Found)
        return SecretPlace::Keyring;
    const std::filesystem::path path = SecretFilePath(key, name);
    if (!path.empty() && FileRead(path, value))
        return SecretPlace::File;
    return SecretPlace::None;
}

SecretPlace StoreSecret(const std::string& key, const std::string& name, const std::string& value)
{
    const std::filesystem::path path = SecretFilePath(key, name);
    if (KeyringStore(key, name, value)) {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove(path, ignored);
        return SecretPlace::Keyring;
    }
    if (FileStore(path, value))
        return SecretPlace::File;
    LogMessage("SECRETS: '%s' could not be stored\n", name.c_str());
    return SecretPlace::None;
}

} // namespace Platform
