#pragma once

#include <QAccessible>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "Platform/Forms/FormHost.h"

class QWidget;

namespace platform::linuxbackend {

class QtFormRenderer;

// Marks a form's root widget, with its renderer.
inline constexpr const char* kFormRendererProperty = "flagrigFormRenderer";
// Marks the widget that stands for a section's footer, with the footer's identity.
inline constexpr const char* kFormFooterProperty = "flagrigFormFooter";

// Installs, once, what makes a form's widgets readers' elements: the form's root reads as the
// host's elements in reading order, each node's widget as the host's element for its identity
// (a control with the action its click performs, a picker with its options, a hosted view with
// its controls), a section's footer as its words.
void installFormAccessibility();

// What readers hear of one form, only while one listens: the control that has the form's focus
// (a hosted view's control among them), what changed in the elements after each render, the
// texts that appeared, and after a scroll the elements that came into view or left it.
class QtFormReaders final {
 public:
  explicit QtFormReaders(QtFormRenderer& renderer);
  ~QtFormReaders();
  QtFormReaders(const QtFormReaders&) = delete;
  QtFormReaders& operator=(const QtFormReaders&) = delete;

  // Tells readers which control took the focus, once per change (a hosted view that rebuilt
  // the focused control makes a change), or `again` after the window took the keyboard back.
  void reportFocus(bool again = false);
  // The window took the keyboard: the focus is told again on the next report.
  void forgetFocus() { reportedTarget_ = 0; }
  // With nothing focused, the texts the form opens with, announced.
  void announceOpening();
  // A hosted view drew itself anew: the focused control may show something new, or have been
  // built anew; told on the loop's next turn.
  void hostedViewPainted();
  // After a render: what changed in the elements readers know (names, descriptions, states,
  // values, elements added or removed), and the texts that appeared, announced.
  void tellReaders();
  // A node's widget leaves the form: readers that know its element hear it go.
  void widgetGone(QWidget* widget);
  // After a scroll: the elements that came into view or left it, on the loop's next turn.
  void scrolled();
  // A reader was given one of the form's elements: it knows the form as it is now.
  void readersArrived();

 private:
  void tellShowing();

  QtFormRenderer& renderer_;
  // The focus last told to readers.
  std::string reportedFocus_;
  unsigned reportedTarget_ = 0;
  QString reportedName_, reportedDescription_;
  QAccessible::State reportedState_;
  // The elements readers were last told of, and which of them showed.
  std::map<std::string, forms::AccessibilityElement, std::less<>> told_;
  std::map<std::string, bool, std::less<>> toldShowing_;
  std::map<unsigned, bool> toldHostedShowing_;
  bool toldOnce_ = false;
  bool showingPending_ = false;
  bool focusPending_ = false;
  // Guards work posted for later against a form gone meanwhile.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::linuxbackend
