/*
 * A settings button that sends a manual diagnostic upload and reports the outcome in an alert.
 * `send` marks the button in flight, clears the last result and spawns a task that awaits the
 * uploader. The task hands either a share code or the caught failure to `finish`, which records
 * it, raises `showResult_` and clears `inFlight_`. Each state change calls `changed_` so the owner
 * re-renders `body`. The object must be owned by a `shared_ptr`, since `send` and `body` use
 * `shared_from_this` and `weak_from_this`.
 */
#include "Flagrig/Settings/DiagnosticReportButton.h"

#include "Flagrig/Diagnostics/DiagnosticLogBuffer.h"
#include "Flagrig/Diagnostics/DiagnosticUploader.h"
#include "Flagrig/Diagnostics/Log.h"
#include "Platform/Desktop/Pasteboard.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Task.h"
#include "Platform/Foundation/UnicodeText.h"

namespace flagrig {

using platform::forms::Button;
using platform::forms::ButtonRole;
using platform::forms::HStack;
using platform::forms::Node;
using platform::forms::ProgressView;
using platform::forms::Text;
using platform::forms::VerticalAlignment;

namespace {

std::string messageOf(const std::exception& error) {
  // A platform error's description is preferred over the generic `what()` text.
  if (const auto* known = dynamic_cast<const platform::Error*>(&error)) return known->description();
  return error.what();
}

}  // namespace

DiagnosticReportButton::DiagnosticReportButton(std::function<void()> changed)
    : changed_(std::move(changed)) {}

// The text goes through the uploader's shown-text filter. If nothing but spaces or newlines
// remains (for example an empty message from an unknown exception), the fixed fallback is shown.
// Otherwise the text is escaped onto one line.
std::string DiagnosticReportButton::displayMessage(std::string_view message) {
  std::string shown = DiagnosticUploader::shownText(message);
  if (platform::UnicodeText::trimmed(shown, platform::UnicodeText::WhiteSpace::spacesAndNewlines)
          .empty())
    return std::string(fallbackMessage);
  return platform::UnicodeText::escapedOnOneLine(shown);
}

void DiagnosticReportButton::send() {
  // A press while a send is running is ignored. The button is also disabled then.
  if (inFlight_) return;
  inFlight_ = true;
  // Clearing both results keeps the previous code or error out of this send's alert.
  resultCode_.reset();
  errorMessage_.reset();
  if (changed_) changed_();
  auto work = [](std::shared_ptr<DiagnosticReportButton> self) -> platform::Task<void> {
    std::optional<std::string> code;
    std::exception_ptr failure;
    try {
      code = co_await DiagnosticUploader::shared().uploadManual();
    } catch (const platform::ProgrammingError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    self->finish(std::move(code), failure);
  };
  // Holds the button: a send outlives a closed window and a redraw without the button, and
  // its outcome lands in this button's state.
  platform::spawn(work(shared_from_this()));
}

void DiagnosticReportButton::finish(std::optional<std::string> code, std::exception_ptr failure) {
  // A code means success. Otherwise the stored exception is rethrown only to get its message.
  if (code) {
    DiagnosticLogBuffer::shared().add("info", "diagnostics",
                                      "Manual upload succeeded; share code " + *code);
    resultCode_ = std::move(code);
  } else {
    std::string message;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      Log::warn("diagnostics", "Manual upload failed", &error);
      message = messageOf(error);
    } catch (...) {
      // For an exception that is not a `std::exception`, the message stays empty, and
      // `displayMessage` later turns it into the fallback text.
      Log::warn("diagnostics", "Manual upload failed");
    }
    errorMessage_ = std::move(message);
  }
  // `showResult_` is set before `changed_` runs, so the next render opens the alert.
  showResult_ = true;
  inFlight_ = false;
  if (changed_) changed_();
}

void DiagnosticReportButton::copyCode() {
  // Without a share code, nothing is copied.
  if (!resultCode_) return;
  auto& pasteboard = platform::Pasteboard::general();
  pasteboard.clearContents();
  pasteboard.setString(*resultCode_);
}

Node DiagnosticReportButton::body(bool canPresent) {
  std::weak_ptr<DiagnosticReportButton> weak = weak_from_this();
  std::vector<Node> label;
  if (inFlight_) {
    label.push_back(ProgressView().key("spinner").controlSize(platform::forms::ControlSize::small));
    label.push_back(Text(std::string(sendingTitle)));
  } else {
    label.push_back(Text(std::string(sendTitle)));
  }
  platform::forms::Binding<bool> shown(
      [weak, canPresent] {
        auto self = weak.lock();
        return canPresent && self && self->showResult_;
      },
      [weak](const bool& on) {
        auto self = weak.lock();
        // Writes of an unchanged value are ignored, so dismissing the alert calls `changed_` only
        // once.
        if (!self || self->showResult_ == on) return;
        self->showResult_ = on;
        if (self->changed_) self->changed_();
      });
  std::string title;
  std::string message;
  std::vector<Node> buttons;
  // The alert offers Copy when a code exists. Otherwise it offers Try Again with the failure text,
  // or the fallback when no message was recorded.
  if (resultCode_) {
    title = std::string(sentTitle);
    message = std::string(sentMessagePrefix) + *resultCode_;
    buttons.push_back(Button(std::string(copyTitle), [weak] {
      if (auto self = weak.lock()) self->copyCode();
    }));
  } else {
    title = std::string(failedTitle);
    message = displayMessage(errorMessage_.value_or(std::string()));
    buttons.push_back(Button(std::string(tryAgainTitle), [weak] {
      if (auto self = weak.lock()) self->send();
    }));
  }
  // Done is the cancel-role button, which closes the alert through the binding's setter.
  buttons.push_back(platform::forms::cancel(std::string(doneTitle)));

  std::vector<Node> row;
  row.push_back(HStack(std::move(label)).spacing(6).alignment(VerticalAlignment::center));
  return Button(std::move(row),
                [weak] {
                  if (auto self = weak.lock()) self->send();
                })
      .key("diagnosticReport")
      .disabled(inFlight_)
      .accessibilityLabel(std::string(inFlight_ ? sendingTitle : sendTitle))
      .alert(shown, std::move(title), std::move(message), std::move(buttons));
}

}  // namespace flagrig
