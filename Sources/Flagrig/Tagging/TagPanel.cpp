/*
 * Builds and maintains one tag's floating panel: a transparent, shadowed, non-activating panel
 * whose content view is the coloured body holding a colour dot, an editable single-line label and
 * a close button. `buildContent` creates the subviews once and calls `layOut`, which sizes
 * everything from `layout(big_)` and the panel's current width; `applySize` and the colour setters
 * change state later and re-apply it to the same views. Clicks on the dot and the close button go
 * out only through `onColorCycle` and `onClose`, so the owner decides what happens.
 */
#include "Flagrig/Tagging/TagPanel.h"

#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ClickGestureRecognizer.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Foundation/UnicodeText.h"

namespace flagrig {

using namespace platform;

namespace {

constexpr const char* placeholderText = "Label...";
constexpr const char* closeTitle = "\u00d7";
constexpr double placeholderAlpha = 0.5;
constexpr double dotAlpha = 0.3;
constexpr double closeTintAlpha = 0.6;

}  // namespace

TagPanel::TagPanel(Color color, Color textColor, bool big, TagShape shape, TagFont font)
    : Panel(Rect(0, 0, initialWidth, layout(big).height), StyleMask::nonactivatingPanel),
      textField_(std::make_shared<TextField>()),
      tagColor_(std::move(color)),
      tagTextColor_(std::move(textColor)),
      big_(big) {
  setLevel(WindowLevel::normal);
  setOpaque(false);
  setHasShadow(true);
  setBackgroundColor(Color::clear());
  setHidesOnDeactivate(false);
  setCollectionBehavior(CollectionBehavior::canJoinAllSpaces |
                        CollectionBehavior::fullScreenAuxiliary);
  setMovableByWindowBackground(false);
  buildContent(shape, font);
}

void TagPanel::buildContent(TagShape shape, TagFont font) {
  // The views live as long as the panel, so their actions may refer to it directly.
  View& body = *contentView();
  body.setWantsLayer(true);
  body.layer()->setBackgroundColor(tagColor_);
  body.layer()->setMasksToBounds(true);
  body.setAutoresizingMask(AutoresizingMask::widthSizable | AutoresizingMask::heightSizable);

  // The dot is added first and the close button last. `layOut` and `setTagTextColor` find them as
  // `subviews().front()` and `back()`, so this order of `addSubview` calls must be kept.
  auto dot = std::make_shared<View>();
  dot->setWantsLayer(true);
  dot->layer()->setBackgroundColor(tagTextColor_.withAlphaComponent(dotAlpha));
  dot->addGestureRecognizer(
      std::make_shared<ClickGestureRecognizer>([this](ClickGestureRecognizer&) { cycleColor(); }));
  body.addSubview(dot);

  TextField& label = *textField_;
  label.setTextColor(tagTextColor_);
  label.setBackgroundColor(Color::clear());
  label.setDrawsBackground(false);
  label.setBezeled(false);
  label.setBordered(false);
  label.setEditable(true);
  label.setSelectable(true);
  label.setFocusRingType(FocusRingType::none);
  label.setUsesSingleLineMode(true);
  label.setAccessibilityLabel("Label");
  label.setLineBreakMode(LineBreakMode::byTruncatingTail);
  label.setTruncatesLastVisibleLine(true);
  label.setAutoresizingMask(AutoresizingMask::widthSizable);
  body.addSubview(textField_);

  auto close = Button::withTitle(closeTitle, [this](Control&) { closeTapped(); });
  close->setBordered(false);
  // Read by what it does, not by its "×".
  close->setAccessibilityLabel("Close");
  close->setFont(Font::boldSystemFont(14));
  close->setContentTintColor(tagTextColor_.withAlphaComponent(closeTintAlpha));
  close->setAutoresizingMask(AutoresizingMask::minXMargin);
  body.addSubview(close);

  // Runs before the placeholder is built because `layOut` sets the label's font, which the
  // placeholder copies.
  layOut(shape, font);
  label.setPlaceholderAttributedString(AttributedString{
      placeholderText, label.font(), tagTextColor_.withAlphaComponent(placeholderAlpha)});
}

void TagPanel::layOut(TagShape shape, TagFont font) {
  const Layout& l = layout(big_);
  // The width comes from the panel's frame, so re-running this after the frame is resized
  // stretches the label and keeps the close button on the right edge.
  double width = frame().width();
  View& body = *contentView();
  body.setFrame(Rect(0, 0, width, l.height));
  body.layer()->setCornerRadius(tagCornerRadius(shape, big_));

  const auto& subviews = body.subviews();
  View& dot = *subviews.front();
  dot.setFrame(Rect(l.dotOrigin, {l.dotSide, l.dotSide}));
  if (dot.layer()) dot.layer()->setCornerRadius(l.dotSide / 2);

  // The label takes what is left between `labelX` and `labelRightInset`, and long text is
  // truncated at the tail.
  textField_->setFrame(
      Rect(l.labelX, l.labelY, width - l.labelX - Layout::labelRightInset, l.labelHeight));
  textField_->setFont(nsFont(font, tagLabelFontSize(big_)));

  if (auto* close = dynamic_cast<Button*>(subviews.back().get())) {
    close->setFrame(Rect(width - l.closeSide - Layout::closeRightInset,
                         (l.height - l.closeSide) / 2, l.closeSide, l.closeSide));
  }
}

void TagPanel::setTagColor(Color color) {
  tagColor_ = std::move(color);
  contentView()->layer()->setBackgroundColor(tagColor_);
}

void TagPanel::setTagTextColor(Color color) {
  tagTextColor_ = std::move(color);
  textField_->setTextColor(tagTextColor_);
  textField_->setPlaceholderAttributedString(
      AttributedString{placeholderText, textField_->font().value_or(Font::systemFont(tagLabelSize)),
                       tagTextColor_.withAlphaComponent(placeholderAlpha)});
  const auto& subviews = contentView()->subviews();
  // Guards the `front()` and `back()` calls below, which would be undefined on an empty list.
  if (subviews.empty()) return;
  if (auto* close = dynamic_cast<Button*>(subviews.back().get()))
    close->setContentTintColor(tagTextColor_.withAlphaComponent(closeTintAlpha));
  if (auto* dot = subviews.front()->layer())
    dot->setBackgroundColor(tagTextColor_.withAlphaComponent(dotAlpha));
}

// Keeps the origin and width and changes only the height. The owner must place the panel again
// after this call.
void TagPanel::applySize(bool big, TagFont font, TagShape shape) {
  big_ = big;
  Rect f = frame();
  setFrame(Rect(f.x(), f.y(), f.width(), layout(big).height));
  layOut(shape, font);
}

std::string TagPanel::accessibilityTitle() const {
  const std::string& label = textField_->stringValue();
  // For example, the label "build" reads "Tag: build". With an empty label and no owner name, it
  // reads just "Tag".
  if (!label.empty()) return "Tag: " + label;
  // The owner's name is whatever that application calls itself: said as the status menu shows it.
  return ownerName_.empty() ? "Tag" : "Tag: " + UnicodeText::shownInLine(ownerName_);
}

void TagPanel::closeTapped() {
  // Holds the panel alive while `onClose` runs, because the callback may remove the tag that owns
  // it. This requires the panel to be owned by a `shared_ptr`.
  auto keep = shared_from_this();
  if (onClose) onClose();
}

void TagPanel::cycleColor() {
  auto keep = shared_from_this();
  if (onColorCycle) onColorCycle();
}

void TagPanel::cancelOperation() {
  // Escape ends editing by dropping first responder, but the tag stays open.
  makeFirstResponder(nullptr);
}

}  // namespace flagrig
