// Secrets among this user's settings (a mail server's password), kept out of
// the settings file, which holds everything else in the clear.
//
// Where a secret lives:
//   keyring  the desktop's secret service (GNOME Keyring, KWallet...), reached
//            through libsecret, when the session has a bus and a service on it;
//            items carry the attributes "key" (the settings key) and "name";
//   file     otherwise (headless runs, sessions without a keyring), a file of
//            its own that only this user can read:
//            $XDG_CONFIG_HOME/tessaly/secrets/<key, "\" as "/">/<name>
//            (folders 0700, the file 0600, replaced atomically, the bytes of
//            the secret and nothing else).
// A keyring that cannot be reached is logged (without the secret) and the
// file is used. The value itself is never logged. Main thread.
#pragma once

#include <filesystem>
#include <string>

namespace Platform {

enum class SecretPlace
{
    None,     // not found / not stored
    Keyring,  // the desktop's secret service
    File,     // the private file
};

// "the desktop's keyring", "a private file" (for log lines).
const char* SecretPlaceName(SecretPlace place);

// Reads the secret: from the keyring when there is one, else (or when it has
// none there) from the file. None, value untouched, when neither holds it.
SecretPlace ReadSecret(const std::string& key, const std::string& name, std::string* value);

// Stores the secret in the keyring, or in the file when no keyring takes it;
// a copy left in the file is removed once the keyring holds it. None when
// neither could store it (logged).
SecretPlace StoreSecret(const std::string& key, const std::string& name, const std::string& value);

// The file a secret falls back to; empty for a key or name that cannot form
// a path (an empty component, ".", "..", or one holding "/").
std::filesystem::path SecretFilePath(const std::string& key, const std::string& name);

} // namespace Platform
