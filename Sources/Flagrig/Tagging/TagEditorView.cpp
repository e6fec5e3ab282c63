/*
 * Lays out the tag appearance and hotkey settings in code and rebuilds the whole layout after
 * every change. Each control's action writes straight to the tag manager and then calls rebuild,
 * which removes every subview and builds them again from the manager. Because rebuild replaces the
 * colour wells, the well the colour panel is editing is found again by its tag, and entriesRemoved
 * corrects that tag when rows go. Hotkey recording installs a local key-down monitor that swallows
 * the first key press. The editor must be owned by a shared_ptr, as make ensures, because every
 * action holds it through a weak pointer.
 */
#include "Flagrig/Tagging/TagEditorView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Flagrig/Tagging/SettingsHotkeyFormat.h"
#include "Flagrig/Tagging/TagFont.h"
#include "Flagrig/Tagging/TagManager.h"
#include "Flagrig/Tagging/TagNotifications.h"
#include "Flagrig/Tagging/TagPalette.h"
#include "Flagrig/Tagging/TagShape.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/Color.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/Font.h"
#include "Platform/Desktop/Image.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"

namespace flagrig {

using namespace platform;

namespace {

// The hotkey bits: shift, control, option, command.
constexpr std::uint64_t hotkeyModifierMask = 0x1E0000;
// How long the yellow highlight drawn by handleFocusHotkey takes to fade out before it is removed.
constexpr double highlightDuration = 1.2;

// The editor's preview corners, a little tighter than a tag's own.
double previewCornerRadius(TagShape shape) {
  // Every shape has its own case; the final return only covers a value outside the enum.
  switch (shape) {
    case TagShape::pill:
      return 12;
    case TagShape::rounded:
      return 6;
    case TagShape::square:
      return 0;
  }
  return 0;
}

// No frame is set here: callers either set one or go through fittedCaption.
std::shared_ptr<TextField> caption(std::string text, Font font, Color color) {
  auto label = TextField::labelWithString(std::move(text));
  label->setFont(font);
  label->setTextColor(color);
  return label;
}

// A label sized to fit at `origin`.
std::shared_ptr<TextField> fittedCaption(std::string text, Font font, Color color, Point origin) {
  auto label = caption(std::move(text), font, color);
  label->sizeToFit();
  label->setFrameOrigin(origin);
  return label;
}

// Sized to its title, so callers only place its origin; the hotkey button is widened afterwards.
std::shared_ptr<Button> smallButton(std::string title) {
  auto button = Button::withTitle(std::move(title));
  button->setBezelStyle(BezelStyle::rounded);
  button->setControlSize(ControlSize::small);
  button->sizeToFit();
  return button;
}

}  // namespace

// The observer holds only a weak pointer, so a focus notification posted after the editor is gone
// does nothing. observing_ tells the destructor that a token exists to remove. rebuild has to come
// after make_shared, because each action it wires up calls weakSelf, which needs an owning
// shared_ptr.
std::shared_ptr<TagEditorView> TagEditorView::make(Rect frame) {
  auto editor = std::make_shared<TagEditorView>(frame);
  std::weak_ptr<TagEditorView> weak = editor;
  editor->focusObserver_ = env().notificationCenter->addObserver(
      std::string(flagrigFocusHotkey), nullptr, nullptr, [weak](const Notification&) {
        if (auto e = weak.lock()) e->handleFocusHotkey();
      });
  editor->observing_ = true;
  editor->rebuild();
  return editor;
}

TagEditorView::TagEditorView(Rect frame) : View(frame) {
  setWantsLayer(true);
}

TagEditorView::~TagEditorView() {
  // Without an environment there is no notification center or application to remove anything from.
  if (!hasEnvironment()) return;
  if (observing_) env().notificationCenter->removeObserver(focusObserver_);
  // An editor closed mid-recording must not leave a monitor that swallows the next key.
  if (hotkeyMonitor_ && env().desktop) Application::shared().removeMonitor(hotkeyMonitor_);
}

// Works only once a shared_ptr owns the editor, which is why construction goes through make.
std::weak_ptr<TagEditorView> TagEditorView::weakSelf() {
  return std::static_pointer_cast<TagEditorView>(shared_from_this());
}

// The sender is passed on, so handlers can read its tag to know which row or colour it belongs to.
std::function<void(Control&)> TagEditorView::action(void (TagEditorView::*member)(Control&)) {
  return [weak = weakSelf(), member](Control& sender) {
    if (auto e = weak.lock()) ((*e).*member)(sender);
  };
}

std::function<void(Control&)> TagEditorView::action(void (TagEditorView::*member)()) {
  return [weak = weakSelf(), member](Control&) {
    if (auto e = weak.lock()) ((*e).*member)();
  };
}

// Posted rather than called at once, so the host runs after rebuild has finished. contentHeight_
// is read when the post runs, so several posts in a row all report the latest height. The callback
// is copied first, so it may replace onContentHeightChange without destroying the function that is
// running.
void TagEditorView::publishContentHeight() {
  env().mainLoop->post([weak = weakSelf()] {
    auto e = weak.lock();
    if (!e || !e->onContentHeightChange) return;
    auto callback = e->onContentHeightChange;
    callback(e->contentHeight_);
  });
}

void TagEditorView::rebuild() {
  auto& manager = TagManager::shared();
  // The colour panel keeps editing the same entry across the layout, so a drag in the wheel
  // or a second hex value still reaches it.
  // Only while the panel is open: a closed panel must not come back with the next action.
  std::optional<long> activeWell;
  // When several wells report being active, the last one in subview order wins.
  if (ColorPanel::sharedExists() && ColorPanel::shared().isVisible()) {
    for (const auto& view : subviews()) {
      auto* well = dynamic_cast<ColorWell*>(view.get());
      if (well && well->isActive()) activeWell = well->tag();
    }
  }

  // Every control is dropped here. hotkeyButton_ is cleared too, so it never points at a removed
  // button; it is set again further down.
  removeAllSubviews();
  hotkeyButton_.reset();
  // The width is at least minimumWidth, which keeps the preview widths below positive.
  const double W = std::max(frame().width(), minimumWidth);
  const auto& palette = manager.palette();
  // The remove buttons are disabled at one entry, so the palette cannot be emptied from here;
  // deleteColor checks the size again.
  const bool canDelete = palette.size() >= 2;
  const TagShape shape = manager.tagShape();
  const Font captionFont = Font::systemFont(9, FontWeight::medium);
  std::shared_ptr<ColorWell> wellToActivate;

  for (std::size_t i = 0; i < palette.size(); ++i) {
    const auto& entry = palette[i];
    // Each entry has a fixed-height row: entry 2 starts at y = 80.
    const double y = rowHeight * static_cast<double>(i);
    const long index = static_cast<long>(i);

    auto remove = Button::withImage(Image::systemSymbol("minus.circle.fill", "Remove"));
    remove->setFrame(Rect(4, y + 8, 16, 16));
    remove->setBordered(false);
    remove->setContentTintColor(canDelete ? Color::systemRed().withAlphaComponent(0.7)
                                          : Color::tertiaryLabel());
    remove->setEnabled(canDelete);
    // deleteColor reads this tag as the index of the entry to erase.
    remove->setTag(index);
    // Named by what it removes, as the wells are: the eight would all read "Remove".
    remove->setAccessibilityLabel("Remove color " + std::to_string(i + 1));
    remove->setAction(action(&TagEditorView::deleteColor));
    addSubview(remove);

    // One colour of the entry: its caption, and below it a well whose tag says which colour of
    // which entry it edits.
    auto addWell = [&](const char* title, double x, double captionWidth, Color color, long tag,
                       const std::string& label, void (TagEditorView::*changed)(Control&)) {
      auto wellCaption = caption(title, captionFont, Color::secondaryLabel());
      wellCaption->setFrame(Rect(x, y, captionWidth, 12));
      addSubview(wellCaption);
      auto well = std::make_shared<ColorWell>(Rect(x, y + 12, 28, 28));
      // The well shows the colour opaque; bgColorChanged applies the background alpha again when
      // the colour comes back.
      well->setColor(color.withAlphaComponent(1));
      // Two tags per entry, background even and text odd: entry 3 gets 6 and 7, and the handlers
      // divide by 2 to get entry 3 back.
      well->setTag(tag);
      well->setAccessibilityLabel(label + " " + std::to_string(i + 1));
      well->setAction(action(changed));
      addSubview(well);
      return well;
    };
    auto bgWell = addWell("bg", 28, 20, entry.background, 2 * index, "Background color",
                          &TagEditorView::bgColorChanged);
    auto textWell = addWell("text", 64, 24, entry.text, 2 * index + 1, "Text color",
                            &TagEditorView::fgColorChanged);

    // The new well carrying the old active tag is remembered so that the panel can be reattached
    // to it once layout is done.
    if (activeWell == 2 * index) wellToActivate = bgWell;
    if (activeWell == 2 * index + 1) wellToActivate = textWell;

    // Starts at x 104 and leaves a 4-point right margin; widthSizable keeps that margin when the
    // editor widens.
    auto preview = std::make_shared<View>(Rect(104, y + 8, W - 108, 24));
    preview->setFlipped(true);
    preview->setWantsLayer(true);
    preview->layer()->setCornerRadius(previewCornerRadius(shape));
    preview->layer()->setBackgroundColor(entry.background);
    preview->setAutoresizingMask(AutoresizingMask::widthSizable);
    auto sample = TextField::labelWithString("Sample Label");
    // W - 132 leaves 12 points on each side of the sample inside the preview.
    sample->setFrame(Rect(12, 4, W - 108 - 24, 16));
    sample->setFont(nsFont(manager.tagFont(), tagLabelSize));
    sample->setTextColor(entry.text);
    sample->setAutoresizingMask(AutoresizingMask::widthSizable);
    preview->addSubview(sample);
    addSubview(preview);
  }

  // The buttons sit just below the last row.
  double y = rowHeight * static_cast<double>(palette.size());
  auto reset = smallButton("Reset to Defaults");
  reset->setFrameOrigin({4, y});
  reset->setAction(action(&TagEditorView::resetDefaults));
  addSubview(reset);
  auto add = smallButton("+ Add Color");
  // Right-aligned, and minXMargin keeps it at the right edge when the width changes.
  add->setFrameOrigin({W - 4 - add->frame().width(), y});
  add->setAutoresizingMask(AutoresizingMask::minXMargin);
  add->setAction(action(&TagEditorView::addColor));
  addSubview(add);

  const Font rowCaptionFont = Font::systemFont(11, FontWeight::medium);
  y += 34;
  addSubview(fittedCaption("Font", rowCaptionFont, Color::secondaryLabel(), {4, y + 4}));
  auto fonts = std::make_shared<PopUpButton>(Rect(84, y, 160, 24));
  fonts->setControlSize(ControlSize::small);
  fonts->setFont(Font::systemFont(11));
  fonts->setAccessibilityLabel("Font");
  for (TagFont font : allTagFonts) fonts->addItem(std::string(title(font)));
  // The item index is the font's raw value, so the popup's item order must match allTagFonts;
  // fontChanged maps the index back with tagFontFromRawValue.
  fonts->selectItem(static_cast<long>(manager.tagFont()));
  fonts->setAction(action(&TagEditorView::fontChanged));
  addSubview(fonts);

  y += 32;
  addSubview(fittedCaption("Shape", rowCaptionFont, Color::secondaryLabel(), {4, y + 4}));
  auto shapes =
      SegmentedControl::withLabels({"Pill", "Rounded", "Square"}, SegmentTracking::selectOne);
  shapes->setControlSize(ControlSize::small);
  // The segment index is the shape's raw value, so the label order must match TagShape for
  // shapeChanged to read it back.
  shapes->setSelectedSegment(static_cast<long>(shape));
  shapes->setAccessibilityLabel("Shape");
  shapes->sizeToFit();
  shapes->setFrameOrigin({84, y});
  shapes->setAction(action(&TagEditorView::shapeChanged));
  addSubview(shapes);

  y += 32;
  auto big = Button::checkbox("Big tags");
  big->setControlSize(ControlSize::small);
  big->setState(manager.bigTags() ? ControlState::on : ControlState::off);
  big->sizeToFit();
  big->setFrameOrigin({4, y});
  big->setAction(action(&TagEditorView::toggleBigTags));
  addSubview(big);

  y += 32;
  auto header = fittedCaption("HOTKEY", Font::systemFont(10, FontWeight::semibold),
                              Color::secondaryLabel(), {4, y});
  addSubview(header);
  y += header->frame().height() + 6;
  auto defaultLine = fittedCaption(
      "Default: " + SettingsHotkeyFormat::describe(TagManager::defaultHotkeyCode,
                                                   TagManager::defaultHotkeyModifiers),
      Font::systemFont(10), Color::secondaryLabel(), {4, y});
  addSubview(defaultLine);
  y += defaultLine->frame().height() + 6;

  addSubview(fittedCaption("Shortcut", rowCaptionFont, Color::secondaryLabel(), {4, y + 4}));
  auto code = manager.hotkeyCode();
  auto hotkey =
      smallButton(code ? SettingsHotkeyFormat::describe(*code, manager.hotkeyModifiers()) : "None");
  // The button is never narrower than 100 points, whatever its title.
  hotkey->setFrame(Rect(84, y, std::max(hotkey->frame().width(), 100.0), hotkey->frame().height()));
  hotkey->setAction(action(&TagEditorView::recordHotkey));
  hotkey->setAccessibilityLabel("Shortcut");
  // A rebuild during recording builds a fresh button, so the recording title and disabled state
  // that recordHotkey set have to be applied again.
  if (hotkeyMonitor_) {
    // Still waiting for the combination.
    hotkey->setTitle("Press shortcut...");
    hotkey->setEnabled(false);
  }
  addSubview(hotkey);
  hotkeyButton_ = hotkey;
  // Clear appears only when a hotkey is set.
  if (code) {
    auto clear = smallButton("Clear");
    clear->setFrameOrigin({hotkey->frame().maxX() + 6, y});
    clear->setAction(action(&TagEditorView::clearHotkey));
    addSubview(clear);
  }

  // The height has a floor of minimumHeight. The frame is resized only when it differs by more
  // than a point, so fractional differences do not cause a resize.
  contentHeight_ = std::max(y + 36, minimumHeight);
  if (std::abs(frame().height() - contentHeight_) > 1)
    setFrameSize({frame().width(), contentHeight_});
  // Done after the layout and resize, so the panel is handed to a well that is already in place.
  if (wellToActivate) wellToActivate->activate();
  publishContentHeight();
}

// entriesRemoved runs before rebuild, so the active well's tag has already moved when rebuild
// looks for it. rebuild also runs when the index is rejected, which restores the layout.
void TagEditorView::deleteColor(Control& sender) {
  auto& manager = TagManager::shared();
  auto palette = manager.palette();
  long index = sender.tag();
  if (palette.size() >= 2 && index >= 0 && static_cast<std::size_t>(index) < palette.size()) {
    palette.erase(palette.begin() + index);
    manager.setPalette(std::move(palette));
    manager.savePalette();
    entriesRemoved(index);
  }
  rebuild();
}

// Example: after entry 1 is erased, an active well with tag 5 (entry 2) becomes tag 3 (entry 1). A
// well with tag 2 or 3 (entry 1) is deactivated and the panel closed. Tags 0 and 1 are left alone.
// With no index, any active well is let go.
void TagEditorView::entriesRemoved(std::optional<long> index) {
  // The colour panel edits the entry it was opened for, wherever that entry now stands: the
  // well's number, which the next layout reads, follows it. An entry that went takes the panel
  // with it, rather than leaving it to edit whichever entry took its place.
  for (const auto& view : subviews()) {
    auto* well = dynamic_cast<ColorWell*>(view.get());
    if (!well || !well->isActive()) continue;
    const long entry = well->tag() / 2;
    if (index && entry > *index) {
      well->setTag(well->tag() - 2);
    } else if (!index || entry == *index) {
      well->deactivate();
      if (ColorPanel::sharedExists()) ColorPanel::shared().orderOut();
    }
  }
}

// The entry's background takes the picked colour at the palette's background alpha; nullopt leaves
// the text colour as it is.
void TagEditorView::bgColorChanged(Control& sender) {
  if (auto* well = dynamic_cast<ColorWell*>(&sender))
    TagManager::shared().setPaletteColor(
        sender.tag() / 2, well->color().withAlphaComponent(TagPalette::backgroundAlpha),
        std::nullopt);
  rebuild();
}

// Text colours are always stored opaque; nullopt leaves the background as it is.
void TagEditorView::fgColorChanged(Control& sender) {
  if (auto* well = dynamic_cast<ColorWell*>(&sender))
    TagManager::shared().setPaletteColor(sender.tag() / 2, std::nullopt,
                                         well->color().withAlphaComponent(1));
  rebuild();
}

// The new grey entry goes at the end, so no existing well's tag shifts and entriesRemoved is not
// needed.
void TagEditorView::addColor() {
  auto& manager = TagManager::shared();
  auto palette = manager.palette();
  palette.push_back({Color::sRGB(0.5, 0.5, 0.5, TagPalette::backgroundAlpha), Color::white()});
  manager.setPalette(std::move(palette));
  manager.savePalette();
  rebuild();
}

// Any entry may now be different, so the panel is let go whatever entry it was editing.
void TagEditorView::resetDefaults() {
  auto& manager = TagManager::shared();
  manager.setPalette(TagManager::defaultPalette());
  manager.savePalette();
  entriesRemoved(std::nullopt);
  rebuild();
}

// rebuild runs even when the index names no font, putting the popup back to the manager's value.
void TagEditorView::fontChanged(Control& sender) {
  if (auto* popUp = dynamic_cast<PopUpButton*>(&sender)) {
    if (auto font = tagFontFromRawValue(popUp->indexOfSelectedItem()))
      TagManager::shared().setFont(*font);
  }
  rebuild();
}

void TagEditorView::shapeChanged(Control& sender) {
  if (auto* segments = dynamic_cast<SegmentedControl*>(&sender)) {
    if (auto shape = tagShapeFromRawValue(segments->selectedSegment()))
      TagManager::shared().setTagShape(*shape);
  }
  rebuild();
}

void TagEditorView::toggleBigTags(Control& sender) {
  if (auto* box = dynamic_cast<Button*>(&sender))
    TagManager::shared().setBigTags(box->state() == ControlState::on);
  rebuild();
}

// The guard keeps a second click from stacking a second monitor. The monitor returns nullopt to
// swallow the key press; once the editor is gone it hands the event back unchanged.
void TagEditorView::recordHotkey() {
  if (hotkeyMonitor_) return;
  if (hotkeyButton_) {
    hotkeyButton_->setTitle("Press shortcut...");
    hotkeyButton_->setEnabled(false);
  }
  hotkeyMonitor_ = Application::shared().addLocalMonitor(
      eventMaskFor(EventType::keyDown),
      [weak = weakSelf()](const Event& event) -> std::optional<Event> {
        auto editor = weak.lock();
        if (!editor) return event;
        editor->finishRecording(event);
        return std::nullopt;
      });
  // This comes after the monitor is stored: acceptsFirstResponder is only true while
  // hotkeyMonitor_ is set.
  if (auto* w = window()) w->makeFirstResponder(shared_from_this());
}

void TagEditorView::finishRecording(const Event& event) {
  // Example: Shift+A keeps the shift bit and becomes the hotkey; a plain A leaves no bits and is
  // ignored, and so is Escape, which therefore only ends the recording.
  std::uint64_t modifiers = event.modifierFlags & hotkeyModifierMask;
  // A key without a code (Print, a compose key, a letter beyond the US layout) could never be
  // pressed as a hot key: refused like a combination without modifiers.
  if (event.keyCode != KeyCode::escape && event.keyCode != KeyCode::unknown && modifiers != 0)
    TagManager::shared().setHotkey(event.keyCode, modifiers);
  // Stopping first means the rebuild sees no monitor and shows the hotkey's title instead of the
  // prompt.
  stopRecording();
  rebuild();
}

void TagEditorView::cancelRecording() {
  if (!hotkeyMonitor_) return;
  stopRecording();
  rebuild();
}

void TagEditorView::stopRecording() {
  if (!hotkeyMonitor_) return;
  Application::shared().removeMonitor(hotkeyMonitor_);
  hotkeyMonitor_.reset();
  // Focus is given up only if the editor still holds it, so focus the user moved elsewhere is left
  // alone.
  if (auto* w = window(); w && w->firstResponder().get() == this) w->makeFirstResponder(nullptr);
}

void TagEditorView::clearHotkey() {
  TagManager::shared().clearHotkey();
  rebuild();
}

void TagEditorView::handleFocusHotkey() {
  // With no hotkey button there is nothing to highlight.
  if (!hotkeyButton_) return;
  Rect f = hotkeyButton_->frame();
  // The highlight reaches 8 points past the button on each side and 6 above and below.
  auto highlight =
      std::make_shared<View>(Rect(f.x() - 8, f.y() - 6, f.width() + 16, f.height() + 12));
  highlight->setWantsLayer(true);
  highlight->layer()->setCornerRadius(6);
  highlight->layer()->setBackgroundColor(Color::systemYellow().withAlphaComponent(0.25));
  // Placed below the other subviews, so the button stays on top and can still be clicked.
  addSubview(highlight, SubviewPosition::below);
  std::weak_ptr<View> weak = highlight;
  // The completion holds only a weak pointer: a rebuild may already have removed the highlight,
  // and then nothing is done.
  highlight->animateAlpha(0, highlightDuration, [weak] {
    if (auto h = weak.lock()) h->removeFromSuperview();
  });
}

}  // namespace flagrig
