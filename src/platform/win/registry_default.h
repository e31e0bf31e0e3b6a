// A registry key's default value under the user's or the machine's
// software keys: how browsers on Windows find a native host's manifest.
#pragma once

#include <string>

namespace qvl {

enum class RegistryScope { kUser, kMachine };  // HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE

// Creates the key (and its parents) when missing and sets its default value.
// False with a reason.
bool SetKeyDefault(RegistryScope scope, const std::string& subkey, const std::string& value,
                   std::string* error);

// What a key's default value holds, for the support tool: the text in
// *value (kText), or why there is none.
enum class KeyDefault { kText, kNoKey, kNoText };
KeyDefault ReadKeyDefault(RegistryScope scope, const std::string& subkey, std::string* value);

// "HKCU" or "HKLM", as people write the key's root.
std::string RegistryScopeName(RegistryScope scope);

// Removes the key (one without subkeys); a key that is not there is no
// fault. False with a reason.
bool RemoveKey(RegistryScope scope, const std::string& subkey, std::string* error);

}  // namespace qvl
