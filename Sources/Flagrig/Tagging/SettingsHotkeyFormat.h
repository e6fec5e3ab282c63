#pragma once

#include <cstdint>
#include <string>

namespace flagrig {

// A hotkey as text, written as the status menu writes its shortcuts: the modifiers by name,
// then the key's name on the US layout ("Ctrl+Shift+`"); a key without a name reads "Key" and
// its code.
struct SettingsHotkeyFormat {
  static std::string describe(std::uint16_t code, std::uint64_t modifierFlags);
  static std::string keyName(std::uint16_t code);
};

}  // namespace flagrig
