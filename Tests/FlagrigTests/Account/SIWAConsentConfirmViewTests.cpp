/*
 * Exercises the consent confirmation screen shown after sign-in: how locale region sets the
 * marketing box's default, what Continue submits, the disabled state and spinner during a
 * submission, the two links, and teardown before an answer. The fixture stores a signed-in session
 * in the keychain and moves the manager to signedIn. It stubs both POST endpoints in the simulated
 * HTTP layer and builds the view inside a FormHost that renders its body. Tests tap nodes by
 * label, run until idle, and inspect only requests made after requestsBefore.
 */
#include "Flagrig/Account/SIWAConsentConfirmView.h"

#include <gtest/gtest.h>

#include "AccountTest.h"
#include "Flagrig/Account/SignupConsentService.h"
#include "Flagrig/Account/VoskaryAccountBridge.h"
#include "Flagrig/Shell/Constants.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/FormLayout.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace flagrig::testing {
namespace {

namespace forms = platform::forms;

class SIWAConsentConfirmViewTest : public AccountTest {
 protected:
  static constexpr const char* kConsents = "https://account.test/api/account/consents";
  static constexpr const char* kCapture = "https://contacts.test/api/v1/contacts/capture";

  void SetUp() override {
    AccountTest::SetUp();
    // The stored session expires one hour after the simulated now.
    voskary::StoredSession session{"vas_token",
                                   std::nullopt,
                                   platform::env().clock->now().addingTimeInterval(3600),
                                   {{kAccountID}, kEmail, std::nullopt},
                                   "flagrig",
                                   platform::env().clock->now()};
    keychain().setJSON(session, voskary::KeychainStorage::Keys::session);
    manager().transition(State::signedIn({{kAccountID}, kEmail, std::nullopt}));
  }
  void TearDown() override {
    // The host is dropped before the view, because the host's builder closure dereferences view.
    host.reset();
    view.reset();
    AccountTest::TearDown();
  }
  // Both endpoints answer with success by default. A test passes a delayed or failing answer to
  // change one of them.
  void answer(platform::sim::SimHTTPAnswer consents = platform::sim::SimHTTPAnswer::json(201, "{}"),
              platform::sim::SimHTTPAnswer capture = platform::sim::SimHTTPAnswer::json(200,
                                                                                        "{}")) {
    sim().http->respond("POST", kConsents, std::move(consents));
    sim().http->respond("POST", kCapture, std::move(capture));
  }
  // A nullopt region models a locale that has no region.
  void setRegion(std::optional<std::string> region) {
    auto fields = platform::env().processInfo->fields();
    fields.localeRegion = std::move(region);
    platform::env().processInfo->setFields(fields);
  }
  // Builds the screen in the current locale and draws it.
  void build() {
    // continued counts calls to the view's continue callback.
    view = SIWAConsentConfirmView::make(VoskaryAccountBridge::sharedPointer(),
                                        [this] { ++continued; });
    host = forms::FormHost::make([this](forms::FormHost& h) { return view->body(h); });
  }
  // A depth-first search for the first node keyed "box". It returns that node's text, the symbol
  // name, or an empty string when no such node exists.
  std::string boxSymbol() {
    std::function<const forms::Node*(const forms::Node&)> find =
        [&](const forms::Node& n) -> const forms::Node* {
      if (n.key() == "box") return &n;
      for (const auto& child : n.children()) {
        if (const auto* f = find(child)) return f;
      }
      return nullptr;
    };
    const auto* box = find(host->tree());
    return box ? box->text() : std::string();
  }
  bool tapBox() {
    // Taps the node labelled with the marketing consent text. It returns false when no tappable
    // node has that label.
    bool tapped = host->tap(std::string(SignupConsentService::marketingConsentText));
    runUntilIdle();
    return tapped;
  }
  std::vector<platform::HTTPRequest> sentTo(const char* url) {
    std::vector<platform::HTTPRequest> found;
    auto all = sim().http->requests();
    // Only requests at index requestsBefore or later are scanned, so each case in a loop sees only
    // its own requests.
    for (auto i = requestsBefore; i < all.size(); ++i) {
      if (all[i].request.url.absoluteString() == url) found.push_back(all[i].request);
    }
    return found;
  }
  // Returns "none" when no capture was sent, otherwise the consent_method of the last capture's
  // body.
  std::string captureMethod() {
    auto captures = sentTo(kCapture);
    if (captures.empty()) return "none";
    const auto& body = *captures.back().httpBody;
    return platform::JSONSerialization::parse(
               std::string(body.begin(), body.end()))["consent_method"]
        .get<std::string>();
  }

  std::shared_ptr<SIWAConsentConfirmView> view;
  std::shared_ptr<forms::FormHost> host;
  int continued = 0;
  std::size_t requestsBefore = 0;
};

TEST_F(SIWAConsentConfirmViewTest, TheBoxAndWhatContinueSends) {
  struct Case {
    const char* region;
    int toggles;
    bool startsChecked;
    const char* method;
  };
  // US starts checked, while DE and no region start unchecked. Each tap flips the box, so an even
  // number of taps restores the start. A capture goes out only if the box ends checked: an
  // untouched pre-checked box gives default_checked and a touched checked box gives
  // explicit_checkbox.
  const Case cases[] = {
      {"US", 0, true, "default_checked"},
      {"US", 2, true, "explicit_checkbox"},
      {"US", 1, true, "none"},
      {"DE", 0, false, "none"},
      {nullptr, 0, false, "none"},
      {"DE", 1, false, "explicit_checkbox"},
      {"DE", 2, false, "none"},
  };
  // The stubs are set once and keep answering across all cases.
  answer();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.region ? c.region : "no region") + " toggled " +
                 std::to_string(c.toggles));
    requestsBefore = sim().http->requests().size();
    continued = 0;
    setRegion(c.region ? std::optional<std::string>(c.region) : std::nullopt);
    build();
    EXPECT_EQ(view->marketingChecked(), c.startsChecked);
    EXPECT_EQ(boxSymbol(), c.startsChecked ? "checkmark.square.fill" : "square");
    for (int i = 0; i < c.toggles; ++i) ASSERT_TRUE(tapBox());
    EXPECT_EQ(view->touched(), c.toggles > 0);
    ASSERT_TRUE(host->tap("Continue"));
    runUntilIdle();
    EXPECT_EQ(continued, 1);
    // Both consents are posted whatever state the box is in.
    EXPECT_EQ(sentTo(kConsents).size(), 2u);
    EXPECT_EQ(captureMethod(), c.method);
  }
}

// What the user saw decides "default_checked": a locale that changes while the screen is up
// does not turn a kept pre-checked box into an explicit one.
TEST_F(SIWAConsentConfirmViewTest, TheMethodIsTheBoxAsTheScreenStarted) {
  answer();
  setRegion("US");
  build();
  // The region changes after the screen is built. The method still follows the box as it started,
  // pre-checked under US.
  setRegion("DE");
  host->tap("Continue");
  runUntilIdle();
  EXPECT_EQ(captureMethod(), "default_checked");
}

TEST_F(SIWAConsentConfirmViewTest, ContinueSubmitsOnceAndIsDisabledMeanwhile) {
  setRegion("DE");
  // The account service answers after 3 s.
  answer(platform::sim::SimHTTPAnswer::json(201, "{}").after(3));
  build();
  ASSERT_TRUE(host->tap("Continue"));
  runUntilIdle();
  EXPECT_TRUE(view->submitting());
  EXPECT_FALSE(host->tap("Continue")) << "disabled while it submits";
  // A direct call while submitting is checked later by the counts: still one continue and two
  // consents.
  view->continueTapped();
  // The small spinner, as laid out beside the label.
  const auto spinners = host->findAll(forms::NodeKind::progress);
  ASSERT_EQ(spinners.size(), 1u);
  EXPECT_EQ(spinners[0]->controlSize(), forms::ControlSize::small);
  // The tree is laid out at 460 × 560 to measure the spinner's frame.
  const auto layout = forms::FormLayout::layout(host->tree(), {460, 560});
  const auto* spinner = layout.frameOf(spinners[0]->identity());
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->width(), forms::FormLayout::spinnerSide(forms::ControlSize::small));
  EXPECT_LT(spinner->width(), forms::FormLayout::spinnerSide(forms::ControlSize::regular));
  // Ten seconds pass the 3-second delay, so the submission finishes and the spinner is gone.
  advance(10);
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(sentTo(kConsents).size(), 2u);
  EXPECT_FALSE(view->submitting());
  EXPECT_TRUE(host->findAll(forms::NodeKind::progress).empty());
}

TEST_F(SIWAConsentConfirmViewTest, UnreachableServicesStillLeadOn) {
  setRegion("US");
  // Both requests fail with no connection, and the continue callback still runs once.
  answer(platform::sim::SimHTTPAnswer::failing(platform::URLError::notConnectedToInternet),
         platform::sim::SimHTTPAnswer::failing(platform::URLError::notConnectedToInternet));
  build();
  host->tap("Continue");
  runUntilIdle();
  EXPECT_EQ(continued, 1);
}

TEST_F(SIWAConsentConfirmViewTest, TheTwoLinksOpenTheTermsAndThePrivacyPages) {
  answer();
  build();
  ASSERT_TRUE(host->tap(SIWAConsentConfirmView::termsTitle));
  ASSERT_TRUE(host->tap(SIWAConsentConfirmView::privacyTitle));
  const auto& opened = sim().desktop->workspace().openedURLs();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], Constants::Identity::termsURL());
  EXPECT_EQ(opened[1], Constants::Identity::privacyURL());
  EXPECT_TRUE(host->find(forms::NodeKind::text, SIWAConsentConfirmView::title));
}

TEST_F(SIWAConsentConfirmViewTest, AScreenGoneBeforeTheAnswerCallsNothing) {
  setRegion("DE");
  // The delayed answer arrives only after the host and view are released, so the continue callback
  // is never called.
  answer(platform::sim::SimHTTPAnswer::json(201, "{}").after(3));
  build();
  host->tap("Continue");
  runUntilIdle();
  host.reset();
  view.reset();
  advance(10);
  EXPECT_EQ(continued, 0);
}

}  // namespace
}  // namespace flagrig::testing
