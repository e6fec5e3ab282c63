// Every text of our screens against what it is drawn on, as WCAG measures it: 4.5:1 at least,
// in every scheme the screen is shown in. Disabled controls are left out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../Onboarding/OnboardingTest.h"
#include "Flagrig/Onboarding/TagDemoView.h"
#include "Flagrig/Onboarding/TagDemoWindowController.h"
#include "Flagrig/Settings/FlagrigSettingsView.h"
#include "Flagrig/Settings/SettingsWindowController.h"
#include "Flagrig/Shell/AppScreens.h"
#include "Flagrig/Tagging/TagEditorView.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Forms/FormColors.h"
#include "Support/Forms/FormContrast.h"
#include "VoskaryAccount/SignIn/VoskarySignInScreen.h"

namespace flagrig::testing {
namespace {

using namespace platform;
namespace forms = platform::forms;
using platform::testing::composite;
using platform::testing::contrastRatio;
using platform::testing::drawnTexts;
using voskary::VoskaryProviderButtonStyle;
using voskary::VoskarySignInScreen;

constexpr double kLeast = 4.5;

class ScreenContrastTest : public OnboardingTest {
 protected:
  // The texts of the form under 4.5:1, one line each; the number of texts checked.
  std::size_t check(const std::string& screen, const forms::FormHost& form, Size size,
                    std::vector<std::string>& failures) {
    auto texts = drawnTexts(form, size);
    for (const auto& t : texts) {
      if (t.ratio >= kLeast) continue;
      std::ostringstream line;
      line.precision(3);
      line << screen << ": \"" << t.text << "\" " << t.ratio << ":1 (" << t.identity << ")";
      failures.push_back(line.str());
    }
    return texts.size();
  }

  static std::shared_ptr<forms::FormHost> hostOf(std::function<forms::Node()> body) {
    return forms::FormHost::make([body = std::move(body)](forms::FormHost&) { return body(); });
  }

  static VoskarySignInScreen signInScreen(VoskaryProviderButtonStyle style,
                                          VoskarySignInScreen::Phase phase,
                                          std::optional<std::string> email = std::nullopt) {
    return VoskarySignInScreen(
        nullptr, "Flagrig", "Tag your windows.", style, std::move(phase),
        URL("https://voskary.example/privacy"), URL("https://voskary.example/terms"),
        std::move(email), [](voskary::OAuthDriver::ProviderHint) {}, [] {}, [] {}, [] {});
  }
};

TEST_F(ScreenContrastTest, EveryTextOfOurScreensReadsAtLeastFourAndAHalfToOne) {
  std::vector<std::string> failures;
  struct Case {
    std::string screen;
    std::function<std::shared_ptr<forms::FormHost>()> open;
    Size size;
  };
  const Color accent = TagDemoView::accent();
  std::vector<Case> cases;
  // The first-run flow, each step on its backdrop.
  for (auto step :
       {LoginFirstStep::signIn, LoginFirstStep::consentConfirm, LoginFirstStep::permissions}) {
    cases.push_back({"first-run flow step " + std::to_string(static_cast<int>(step)),
                     [this, step] {
                       openFlow(step);
                       return host;
                     },
                     {520, 640}});
  }
  cases.push_back({"first-run permissions, granted",
                   [this] {
                     setTrusted(true);
                     openFlow(LoginFirstStep::permissions);
                     return host;
                   },
                   {520, 640}});
  // The sign-in screen in both palettes, on the backdrop of its scheme, in each phase.
  for (bool dark : {false, true}) {
    auto style =
        dark ? VoskaryProviderButtonStyle::dark(accent) : VoskaryProviderButtonStyle::light(accent);
    auto scheme = dark ? forms::ColorScheme::dark : forms::ColorScheme::light;
    const std::pair<const char*, VoskarySignInScreen> phases[] = {
        {"ready", signInScreen(style, VoskarySignInScreen::Phase::ready())},
        {"error", signInScreen(style, VoskarySignInScreen::Phase::error("Sign-in failed."))},
        {"offline", signInScreen(style, VoskarySignInScreen::Phase::offline())},
        {"signed in", signInScreen(style, VoskarySignInScreen::Phase::ready(), "ann@example.com")},
    };
    for (const auto& [name, screen] : phases) {
      cases.push_back({std::string("sign-in screen, ") + (dark ? "dark, " : "light, ") + name,
                       [screen, scheme] {
                         return hostOf(
                             [screen, scheme] { return screen.body().colorScheme(scheme); });
                       },
                       {520, 640}});
    }
  }
  // The tag demo, both stages.
  for (auto stage : {TagDemoStage::intro, TagDemoStage::success}) {
    cases.push_back({stage == TagDemoStage::intro ? "tag demo, intro" : "tag demo, success",
                     [stage] {
                       TagDemoWindowController::install();
                       auto& demo = TagDemoWindowController::shared();
                       demo.setReviewMode(true);
                       demo.show(stage);
                       return demo.host();
                     },
                     {TagDemoView::width, TagDemoView::height}});
  }
  // The settings window, signed out and signed in.
  for (bool signedIn : {false, true}) {
    cases.push_back({signedIn ? "settings, signed in" : "settings, signed out",
                     [this, signedIn] {
                       if (signedIn) {
                         attached();
                         manager().transition(voskary::VoskaryAccountManager::State::signedIn(
                             {{kAccountID}, kEmail, std::nullopt}));
                       }
                       SettingsWindowController::install();
                       AppScreens::shared().settings->showWindow();
                       runUntilIdle();
                       return SettingsWindowController::shared()->host();
                     },
                     {FlagrigSettingsView::minimumWidth, 2000}});
  }
  // The toolkit's own colours for texts that set none, in both schemes.
  for (auto scheme : {forms::ColorScheme::light, forms::ColorScheme::dark}) {
    cases.push_back(
        {scheme == forms::ColorScheme::dark ? "toolkit, dark" : "toolkit, light",
         [scheme] {
           return hostOf([scheme] {
             return forms::Form(
                        {forms::Section("Header", {forms::Text("Primary"),
                                                   forms::Text("Secondary").secondary(),
                                                   forms::Toggle("Toggle", true, [](bool) {}),
                                                   forms::Button("Bordered", [] {})})
                             .footer("Footer"),
                         forms::Text("Outside").secondary()})
                 .colorScheme(scheme);
           });
         },
         {460, 600}});
  }

  std::size_t checked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    auto form = c.open();
    ASSERT_TRUE(form);
    runUntilIdle();
    std::size_t count = check(c.screen, *form, c.size, failures);
    EXPECT_GT(count, 0u) << c.screen << " drew no text";
    checked += count;
  }
  std::string all;
  for (const auto& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << " texts under " << kLeast
                                << ":1\n"
                                << all;
}

// The tag editor is a view of the desktop layer hosted in the settings form: its captions and
// control titles on the section's group, in the dark and the light appearance (the desktop layer
// draws the label colours dark on a light window). The palette's previews show the user's own
// colours and are left out.
TEST_F(ScreenContrastTest, TheTagEditorsTextsReadAtLeastFourAndAHalfToOne) {
  auto editor = TagEditorView::make();
  std::vector<std::string> failures;
  std::size_t checked = 0;
  for (bool dark : {true, false}) {
    Color under =
        composite(forms::FormColors::sectionGroupFill(dark), forms::FormColors::windowFill(dark));
    auto drawn = [dark](Color c) {
      // The label colours are drawn black on a light window, at their own alpha.
      if (!dark && c.space() == ColorSpace::catalog &&
          c.name().find("abelColor") != std::string::npos)
        return Color::black().withAlphaComponent(c.alphaComponent());
      return c;
    };
    for (const auto& view : editor->subviews()) {
      auto* field = dynamic_cast<TextField*>(view.get());
      if (!field || field->isEditable() || !field->textColor() || !field->isEnabled()) continue;
      Color shown = composite(drawn(*field->textColor()), under);
      double ratio = contrastRatio(shown, under);
      ++checked;
      if (ratio < kLeast) {
        std::ostringstream line;
        line.precision(3);
        line << (dark ? "dark: \"" : "light: \"") << field->stringValue() << "\" " << ratio << ":1";
        failures.push_back(line.str());
      }
    }
  }
  EXPECT_GT(checked, 8u);
  std::string all;
  for (const auto& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << all;
}

}  // namespace
}  // namespace flagrig::testing
