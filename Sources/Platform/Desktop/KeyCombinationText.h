#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A key combination as this desktop's menus write it: the modifiers present by name, in the
// order Qt writes them (Super for command, Ctrl, Alt for option, Shift), each followed by
// "+", then the key ("Ctrl+Shift+`"). `modifierFlags` are `ModifierFlag` bits; others are
// ignored. The status menu's shortcut hints and the hotkey's text both come from here, so that
// they read alike.
std::string keyCombinationText(std::uint64_t modifierFlags, std::string_view key);

}  // namespace platform
