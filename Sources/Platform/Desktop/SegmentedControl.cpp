/*
 * Holds labels, a tracking mode and a selected index. Each segment's natural width comes from its
 * label's width in the control's font. sizeToFit places the natural widths side by side, and
 * segmentAt scales them to the current frame width for hit-testing. Clicks and the keyboard action
 * both go through setSelectedSegment and then send the action.
 */
#include "Platform/Desktop/SegmentedControl.h"

#include <cmath>

namespace platform {

SegmentedControl::SegmentedControl() = default;

std::shared_ptr<SegmentedControl> SegmentedControl::withLabels(std::vector<std::string> labels,
                                                               SegmentTracking tracking,
                                                               Action action) {
  auto control = std::make_shared<SegmentedControl>();
  control->labels_ = std::move(labels);
  control->tracking_ = tracking;
  control->setAction(std::move(action));
  control->sizeToFit();
  return control;
}

void SegmentedControl::setSelectedSegment(long segment) {
  selected_ = segment >= 0 && segment < static_cast<long>(labels_.size()) ? segment : -1;
  changed(ViewChange::content);
}

double SegmentedControl::widthForSegment(std::size_t segment) const {
  // The tiny subtraction keeps a width such as 37.0000000001 from rounding up to 38. For example,
  // a label 37.2 wide gives 38 plus 16 of padding, which is 54.
  return std::ceil(effectiveFont().widthOf(labels_.at(segment)) - 1e-9) + 2 * segmentPadding;
}

long SegmentedControl::segmentAt(Point local) const {
  if (!bounds().contains(local) || labels_.empty()) return -1;
  double natural = 0;
  for (std::size_t i = 0; i < labels_.size(); ++i) natural += widthForSegment(i);
  // For example, with natural widths 40 and 60 and a frame 150 wide, the scale is 1.5, so the
  // boundaries fall at 60 and 150.
  double scale = natural > 0 ? frame().width() / natural : 1;
  double x = 0;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    x += widthForSegment(i) * scale;
    if (local.x < x) return static_cast<long>(i);
  }
  // Reached only when rounding leaves the last boundary just short of the right edge.
  return static_cast<long>(labels_.size()) - 1;
}

void SegmentedControl::performKeyboardAction() {
  if (!isEnabled() || labels_.empty()) return;
  // Wraps around: no selection (-1) goes to 0, and the last segment goes back to 0. The other
  // modes send the action without changing the selection.
  if (tracking_ == SegmentTracking::selectOne)
    setSelectedSegment((selected_ + 1) % static_cast<long>(labels_.size()));
  sendAction();
}

void SegmentedControl::mouseUp(const Event& event) {
  if (!isEnabled()) return;
  clickSegment(segmentAt(convertFromWindow(event.locationInWindow)));
}

void SegmentedControl::clickSegment(long segment) {
  // Checks again because clickSegment can also be called directly, not only from mouseUp.
  if (!isEnabled() || segment < 0 || segment >= static_cast<long>(labels_.size())) return;
  if (tracking_ == SegmentTracking::selectOne) setSelectedSegment(segment);
  sendAction();
}

void SegmentedControl::sizeToFit() {
  double width = 0;
  for (std::size_t i = 0; i < labels_.size(); ++i) width += widthForSegment(i);
  // Mini is 16 high, small 20, and any other size 24.
  double height = controlSize() == ControlSize::small  ? 20
                  : controlSize() == ControlSize::mini ? 16
                                                       : 24;
  setFrameSize({width, height});
}

}  // namespace platform
