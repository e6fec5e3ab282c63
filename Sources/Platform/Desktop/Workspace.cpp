#include "Platform/Desktop/Workspace.h"

#include "Platform/Desktop/Alert.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Pasteboard.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UnicodeText.h"

namespace platform {

namespace {

// The address is shown as outside text is (cut first, so that no escape is cut in two; then
// on one line, read in the order it came), and copied as it is.
void tellTheLinkDidNotOpen(const std::string& address) {
  Alert alert;
  alert.setAlertStyle(AlertStyle::warning);
  alert.setMessageText(std::string(Workspace::unopenedLinkMessage));
  std::string shown = address;
  const bool cut = UnicodeText::characterCount(shown) > Workspace::shownAddressLength;
  if (cut) shown = UnicodeText::prefixCharacters(shown, Workspace::shownAddressLength);
  shown = UnicodeText::escapedOnOneLine(shown);
  if (cut) shown += "\u2026";
  alert.setInformativeText(std::move(shown));
  alert.addButton("OK");
  alert.addButton(std::string(Workspace::copyAddressTitle));
  if (alert.runModal() != ModalResponse::secondButton) return;
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  pasteboard.setString(address);
}

}  // namespace

Workspace& Workspace::shared() {
  return env().desktop->workspace();
}

void Workspace::openURLWithCompletion(const URL& url, OpenURLCompletion completion) {
  bool opened = openURL(url);
  if (completion) completion(opened);
}

void Workspace::openLink(const URL& url) {
  openURLWithCompletion(url, [url](bool opened) {
    if (opened || !hasEnvironment() || !env().desktop) return;
    // A link chosen again before its alert was answered (a double click, a slow helper) is
    // told by the alert already there: a second one would stand exactly over it, and OK would
    // seem to do nothing.
    auto address = url.absoluteString();
    if (!env().desktop->workspace().linksBeingTold_.insert(address).second) return;
    // Never inside the call that opened it (a menu's action, a form's press): a helper that
    // could not start answers at once.
    env().mainLoop->post([address] {
      if (!hasEnvironment() || !env().desktop) return;
      tellTheLinkDidNotOpen(address);
      if (hasEnvironment() && env().desktop)
        env().desktop->workspace().linksBeingTold_.erase(address);
    });
  });
}

}  // namespace platform
