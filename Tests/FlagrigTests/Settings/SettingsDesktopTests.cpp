// The settings window on a real X desktop, drawn by the Qt backend, under what another client
// can do to it.
#include <gtest/gtest.h>

#include <string>

#include "Flagrig/Settings/FlagrigSettingsView.h"
#include "Flagrig/Settings/SettingsWindowController.h"
#include "Flagrig/Shell/AppScreens.h"
#include "Platform/Forms/FormHost.h"
#include "PlatformTests/Linux/Qt/QtDesktopTest.h"

namespace flagrig {
namespace {

using View = FlagrigSettingsView;

class SettingsDesktopTest : public platform::testing::QtDesktopTest {};

// Another client destroys the settings window while "Reset & clear local data?" is up: the
// confirmation ends with it, unanswered, and the next "Settings…" opens the form without it.
TEST_F(SettingsDesktopTest, TheResetConfirmationEndsWithItsWindowDestroyedFromOutside) {
  SettingsWindowController::install();
  auto& controller = *SettingsWindowController::shared();
  auto& app = desktop().application();
  auto window = controller.window();
  auto shown = [&] { return window->isVisible() && topLevelOf(window->windowNumber()) != 0; };
  AppScreens::shared().settings->showWindow();
  ASSERT_TRUE(runUntil(shown));
  auto& form = *controller.host();
  ASSERT_TRUE(form.tap(View::resetTitle));
  std::uint32_t destroyed = 0;
  int settled = 0;
  EXPECT_TRUE(runUntil([&] {
    auto modal = app.modalWindow();
    settled = modal && modal->isVisible() && topLevelOf(modal->windowNumber()) ? settled + 1 : 0;
    if (!destroyed && settled > 10) {
      destroyed = window->windowNumber();
      xdotool({"windowclose", std::to_string(destroyed)});
    }
    return destroyed && !window->isVisible() && !app.modalWindow();
  }));

  AppScreens::shared().settings->showWindow();
  ASSERT_TRUE(runUntil(shown));
  // Looked at for a while from inside the wait: a confirmation that comes back runs its session
  // there. It is answered Cancel then, so that the test ends, and fails.
  bool cameBack = false;
  int turns = 0;
  runUntil([&] {
    if (app.modalWindow() || form.presented()) {
      cameBack = true;
      form.answer(View::cancelTitle);
      app.abortModal();
    }
    return ++turns > 60 && !app.modalWindow();
  });
  EXPECT_FALSE(cameBack) << "the confirmation came back by itself";
  EXPECT_FALSE(controller.view()->showResetConfirm());
  screenshot("settings-reopened-after-destroyed-under-its-confirmation");
  EXPECT_TRUE(sim_->desktop->workspace().launches().empty()) << "nothing was reset";
  window->close();
}

}  // namespace
}  // namespace flagrig
