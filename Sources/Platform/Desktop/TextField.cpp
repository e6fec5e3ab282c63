/*
 * Implements the text field's editing. Becoming first responder starts editing. keyDown turns
 * special keys into TextCommands and printable characters into insertText. doCommand offers each
 * command to the delegate before its own handling. Text is only appended at the end or trimmed
 * from it, and allSelected_ makes the next insertion or deleteBackward replace the whole string.
 * Every edit the user makes goes through userChangedText, which reports a content change to the
 * backend and then calls the delegate's controlTextDidChange.
 */
#include "Platform/Desktop/TextField.h"

#include <cmath>

#include "Platform/Desktop/Window.h"

namespace platform {

TextField::TextField() : TextField(Rect()) {}

TextField::TextField(Rect frame) : Control(frame) {
  setFont(Font::systemFont(13));
}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto label = std::make_shared<TextField>();
  // Writes the members directly rather than through the setters, so no change is reported while
  // the label is built.
  label->string_ = std::move(text);
  label->editable_ = false;
  label->selectable_ = false;
  label->bezeled_ = false;
  label->drawsBackground_ = false;
  return label;
}

AttributedString TextField::attributedStringValue() const {
  return AttributedString{string_, font(), textColor_};
}

bool TextField::becomeFirstResponder() {
  // Always accepts the focus and starts with no selection; selectKeyView calls selectAll after
  // this when the field is reached by Tab.
  editing_ = true;
  allSelected_ = false;
  if (auto d = delegate()) d->controlTextDidBeginEditing(*this);
  return true;
}

bool TextField::resignFirstResponder() {
  allSelected_ = false;
  // The end-of-editing notice is sent only when editing had begun, so a resign with no matching
  // become sends nothing.
  if (editing_) {
    editing_ = false;
    if (auto d = delegate()) d->controlTextDidEndEditing(*this);
  }
  return true;
}

void TextField::userChangedText() {
  changed(ViewChange::content);
  if (auto d = delegate()) d->controlTextDidChange(*this);
}

void TextField::selectAll() {
  // Outside editing, or when already selected, nothing changes and no redraw is requested.
  if (!editing_ || allSelected_) return;
  allSelected_ = true;
  changed(ViewChange::content);
}

void TextField::deselect() {
  if (!allSelected_) return;
  allSelected_ = false;
  changed(ViewChange::content);
}

void TextField::insertText(std::string_view text) {
  if (!editing_ || !editable_ || text.empty()) return;
  // With "abc" all selected, typing "x" leaves "x"; without the selection it gives "abcx".
  if (allSelected_) string_.clear();
  allSelected_ = false;
  string_.append(text);
  userChangedText();
}

void TextField::doCommand(TextCommand command) {
  if (!editing_) return;
  // The delegate, the action or the window may drop the last reference to this field; the local
  // copy keeps it alive until doCommand returns.
  auto keep = shared_from_this();
  if (auto d = delegate()) {
    if (d->doCommandBy(*this, command)) return;
  }
  switch (command) {
    case TextCommand::insertNewline:
      sendAction();
      return;
    case TextCommand::cancelOperation:
      if (Window* w = window()) w->cancelOperation();
      return;
    case TextCommand::deleteBackward: {
      if (!editable_ || string_.empty()) return;
      if (allSelected_) {
        allSelected_ = false;
        string_.clear();
        userChangedText();
        return;
      }
      // Drop the last code point with its continuation bytes.
      std::size_t end = string_.size();
      // For "aé", stored as 61 C3 A9, end steps to A9 (a continuation byte), then to C3, and erase
      // leaves "a".
      do {
        --end;
      } while (end > 0 && (static_cast<unsigned char>(string_[end]) & 0xC0) == 0x80);
      string_.erase(end);
      userChangedText();
      return;
    }
    case TextCommand::insertTab:
    case TextCommand::insertBacktab:
      // A single-line field takes no tab: the key moves on to the window's next stop.
      if (Window* w = window()) w->selectKeyView(command == TextCommand::insertTab);
      return;
  }
}

void TextField::keyDown(const Event& event) {
  // Outside editing the key goes up the responder chain as for any control.
  if (!editing_) {
    Control::keyDown(event);
    return;
  }
  switch (event.keyCode) {
    case KeyCode::returnKey:
    case KeyCode::keypadEnter:
      doCommand(TextCommand::insertNewline);
      return;
    case KeyCode::escape:
      doCommand(TextCommand::cancelOperation);
      return;
    case KeyCode::tab:
      doCommand(event.modifierFlags & ModifierFlag::shift ? TextCommand::insertBacktab
                                                          : TextCommand::insertTab);
      return;
    case KeyCode::deleteKey:
      doCommand(TextCommand::deleteBackward);
      return;
    default:
      break;
  }
  // Command and control combinations are shortcuts, not text.
  if (event.modifierFlags & (ModifierFlag::command | ModifierFlag::control)) return;
  const std::string& text = event.characters;
  // Control characters and DEL are not text and are dropped.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) return;
  // Arrows, Home, Delete and the other function keys come as U+F700-U+F8FF: keys, not text.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) >= 0x9C && static_cast<unsigned char>(text[1]) <= 0xA3)
    return deselect();
  insertText(text);
}

void TextField::sizeToFit() {
  Font f = effectiveFont();
  double textWidth = f.widthOf(string_);
  if (string_.empty() && placeholder_)
    textWidth = placeholder_->font.value_or(f).widthOf(placeholder_->string);
  // Subtracting 1e-9 keeps a width such as 40.0000000001 at 40 rather than 41; 37.2 becomes 38,
  // plus 2 * textInset gives 42.
  double width = std::ceil(textWidth - 1e-9) + 2 * textInset;
  double height = f.lineHeight() + (bezeled_ || bordered_ ? 6 : 0);
  setFrameSize({width, height});
}

}  // namespace platform
