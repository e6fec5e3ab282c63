/*
 * Prefixes the key with each modifier present, always in the same order; for example, command and
 * shift with "K" give "Super+Shift+K".
 */
#include "Platform/Desktop/KeyCombinationText.h"

#include "Platform/Desktop/Event.h"

namespace platform {

std::string keyCombinationText(std::uint64_t modifierFlags, std::string_view key) {
  std::string text;
  if (modifierFlags & ModifierFlag::command) text += "Super+";
  if (modifierFlags & ModifierFlag::control) text += "Ctrl+";
  if (modifierFlags & ModifierFlag::option) text += "Alt+";
  if (modifierFlags & ModifierFlag::shift) text += "Shift+";
  return text.append(key);
}

}  // namespace platform
