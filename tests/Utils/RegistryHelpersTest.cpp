/*
 * Checks the registry string and DWORD readers against values planted both by the write helper and
 * by the raw registry API. Each read starts from a sentinel output, so the test can see when a
 * failing or empty read leaves it alone.
 */
#include "Utils/RegistryHelpers.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace registry_helpers_test {

namespace {

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

const char* const kKey = "Software\\Tessaly";

// Creates the key if absent and stores the bytes verbatim with the given type, so values can be
// planted that the helpers would not write, such as a 2-byte REG_DWORD.
void PutRaw(const char* name, DWORD type, const std::string& bytes)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, "", 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST(RegistryHelpers, StringsReadBackExactlyAndOnlyFromText)
{
    TempDir temp;
    // Every registry call below runs with XDG_CONFIG_HOME pointing at the temporary folder.
    ScopedEnv config("XDG_CONFIG_HOME", temp.Path().string());
    EXPECT_FALSE(IsWow64());

    // The stored value is exactly the 9 characters, which the size query below confirms.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kKey, "ClientGuid", "0123-abcd", true), S_OK);
    DWORD size = 0;
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExA(h, "ClientGuid", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(size, 9u);  // no terminating zero

    const DWORD five = 5;
    PutRaw("Dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&five), 4));
    PutRaw("Short", REG_DWORD, std::string(2, '\1'));
    PutRaw("Zero", REG_SZ, "");
    PutRaw("Terminated", REG_SZ, std::string("ab\0cd", 5));

    struct Case
    {
        const char* subKey;
        const char* name;
        HRESULT result;
        std::string text;  // out text afterwards, starting from "keep"
    };
    // An empty string value succeeds but leaves "keep"; a non-string type, a missing value or a
    // missing key fail with E_FAIL and also leave it; the zero inside "Terminated" cuts the five
    // stored bytes to "ab".
    const Case cases[] = {
        {kKey, "ClientGuid", S_OK, "0123-abcd"},
        {kKey, "Terminated", S_OK, "ab"},
        {kKey, "Zero", S_OK, "keep"},
        {kKey, "Dword", E_FAIL, "keep"},
        {kKey, "Missing", E_FAIL, "keep"},
        {"Software\\Nowhere", "ClientGuid", E_FAIL, "keep"},
    };
    for (const Case& c : cases) {
        std::string text = "keep";
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, c.subKey, c.name, text, true), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }

    DWORD value = 99;
    // No root is passed, yet the value PutRaw stored under HKEY_LOCAL_MACHINE is found.
    EXPECT_EQ(RegReadDword(kKey, "Dword", value), S_OK);
    EXPECT_EQ(value, 5u);
    // Only a 4-byte REG_DWORD is accepted: a 2-byte one, a string or a missing value fail and
    // leave the earlier 99 in place.
    for (const char* bad : {"Short", "ClientGuid", "Missing"}) {
        value = 99;
        EXPECT_EQ(RegReadDword(kKey, bad, value), E_FAIL) << bad;
        EXPECT_EQ(value, 99u) << bad;
    }
}

} // namespace

} // namespace registry_helpers_test
