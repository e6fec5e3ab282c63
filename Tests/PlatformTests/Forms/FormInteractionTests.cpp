/*
 * Exercises FormHost's user-facing behaviour. It checks identities built as paths of kind and
 * title, the Tab focus order and the handling of Space, Return, Escape and backtab, and focus kept
 * by a control disabled while its work runs. It also covers controls inside a hosted native view
 * joining the focus order, paired hover enter and leave, inline link parsing, the accessibility
 * element list, and FormLayout sizes for native views, row insets and small spinners. Each test
 * assigns the fixture's host, which titles() uses to turn identity strings back into titles. Key
 * presses return whether anything handled them, and state set from an action shows after
 * runUntilIdle runs the next render.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/View.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/FormLayout.h"
#include "Platform/Forms/FormMetrics.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Sim/SimDesktop.h"
#include "Support/SimTest.h"

namespace platform::forms {
namespace {

class FormInteractionTest : public testing::SimTest {
 protected:
  // Maps focus identities to node titles so that orders read as titles; each identity must name a
  // node in the host's current tree.
  std::vector<std::string> titles(const std::vector<std::string>& identities) {
    std::vector<std::string> out;
    for (const auto& id : identities) out.push_back(host->findByIdentity(id)->title());
    return out;
  }
  std::shared_ptr<FormHost> host;
};

TEST_F(FormInteractionTest, IdentitiesComeFromTitlesSoAnInsertedRowRenamesNoNeighbour) {
  host = FormHost::make([](FormHost& h) {
    std::vector<Node> rows;
    // The extra toggle is inserted at the head only when the cell is set, to show that the
    // identities after it do not shift.
    if (*h.cell<bool>("extra")) rows.push_back(Toggle("New", false, nullptr));
    rows.push_back(Toggle("Sounds", false, nullptr));
    rows.push_back(VStack({Text("x")}));
    rows.push_back(Button("Open a/b", [] {}));
    rows.push_back(Button("Same", [] {}));
    rows.push_back(Button("Same", [] {}));
    return Form({Section("General", std::move(rows))});
  });
  // Collects the identities of Sounds and Open a/b, from whichever kind holds each title, plus
  // that of the stack's text.
  auto identities = [&] {
    std::vector<std::string> out;
    for (const char* t : {"Sounds", "Open a/b"}) {
      out.push_back(host->find(NodeKind::toggle, t) ? host->find(NodeKind::toggle, t)->identity()
                                                    : host->find(NodeKind::button, t)->identity());
    }
    out.push_back(host->find(NodeKind::text, "x")->identity());
    return out;
  };
  auto before = identities();
  // Steps join with slashes, each written as kind:title. A slash inside a title becomes %2F, and
  // an untitled stack takes an index among stacks, vstack0.
  EXPECT_EQ(before[0], "form0/section:General/toggle:Sounds");
  EXPECT_EQ(before[1], "form0/section:General/button:Open a%2Fb") << "a slash stays one step";
  EXPECT_EQ(before[2], "form0/section:General/vstack0/text:x");
  host->cell<bool>("extra").set(true);
  runUntilIdle();
  // Inserting New at the head changes none of these identities, since they come from titles and
  // the new row is not a stack.
  EXPECT_EQ(identities(), before);
  auto same = host->findAll(NodeKind::button);
  // The two buttons titled Same plus Open a/b make three, and the twins still get distinct
  // identities.
  ASSERT_EQ(same.size(), 3u);
  EXPECT_NE(same[1]->identity(), same[2]->identity()) << "twins stay apart";
}

TEST_F(FormInteractionTest, TabWalksTheControlsInReadingOrderSkippingDisabledAndHidden) {
  int saved = 0, cancelled = 0;
  host = FormHost::make([&](FormHost& h) {
    auto on = h.cell<bool>("on");
    // Text is not focusable, and the hidden Gone and disabled Off buttons are skipped, so five
    // controls remain in order.
    return VStack({Text("Title"), Toggle("Share", on),
                   Picker("Shape", {{"a", "A"}, {"b", "B"}}, h.cell("shape", "a")),
                   Button("Gone", [] {}).hidden(), Button("Off", [] {}).disabled(true),
                   HStack({Link("Help", URL("https://example.test/help")),
                           Button("Cancel", [&] { ++cancelled; })
                               .keyboardShortcut(KeyboardShortcut::cancelAction),
                           Button("Save", [&] {
                             ++saved;
                           }).keyboardShortcut(KeyboardShortcut::defaultAction)})});
  });
  EXPECT_EQ(titles(host->focusOrder()),
            (std::vector<std::string>{"Share", "Shape", "Help", "Cancel", "Save"}));
  // Space needs a focused control, but Return reaches the defaultAction button and Escape the
  // cancelAction button with nothing focused.
  EXPECT_FALSE(host->pressKey(Key::space)) << "nothing has focus yet";
  EXPECT_TRUE(host->pressKey(Key::returnKey)) << "the default button, from anywhere";
  EXPECT_TRUE(host->pressKey(Key::escape));
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(cancelled, 1);

  std::vector<std::string> visited;
  // Six Tabs visit the five controls and wrap to the first.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(host->pressKey(Key::tab));
    visited.push_back(host->findByIdentity(host->focused())->title());
  }
  EXPECT_EQ(visited,
            (std::vector<std::string>{"Share", "Shape", "Help", "Cancel", "Save", "Share"}));
  // From Share, backtab wraps backwards to Save.
  host->pressKey(Key::backtab);
  EXPECT_EQ(host->findByIdentity(host->focused())->title(), "Save");

  // Space flips the focused toggle once; focus stays on it across the redraw.
  host->pressKey(Key::tab);
  // Space flips the toggle's cell, and the redraw keeps focus on Share.
  EXPECT_TRUE(host->pressKey(Key::space));
  runUntilIdle();
  EXPECT_TRUE(*host->cell<bool>("on"));
  EXPECT_EQ(host->findByIdentity(host->focused())->title(), "Share");
  // Return works the focused control rather than the default button.
  EXPECT_TRUE(host->pressKey(Key::returnKey));
  runUntilIdle();
  EXPECT_FALSE(*host->cell<bool>("on"));
  EXPECT_EQ(saved, 1);
  // focus refuses a disabled control.
  EXPECT_FALSE(host->focus(host->find(NodeKind::button, "Off")->identity()));
}

// A control disabled while the work it started runs keeps the focus, through every redraw,
// and has it again when it is enabled; Tab meanwhile goes on from where it stands. A control
// that goes, or is hidden, takes the focus with it.
TEST_F(FormInteractionTest, AControlDisabledWhileItsWorkRunsKeepsTheFocus) {
  int started = 0;
  host = FormHost::make([&](FormHost& h) {
    // busy disables Start, gone removes it and hidden hides it; a ProgressView appears while busy
    // is set.
    auto busy = h.cell<bool>("busy");
    auto gone = h.cell<bool>("gone");
    auto hidden = h.cell<bool>("hidden");
    std::vector<Node> rows;
    rows.push_back(Button("First", [] {}));
    if (!*gone) {
      rows.push_back(Button("Start",
                            [&started, busy] {
                              ++started;
                              busy.set(true);
                            })
                         .disabled(*busy)
                         .hidden(*hidden));
    }
    if (*busy) rows.push_back(ProgressView());
    rows.push_back(Button("Next", [] {}));
    rows.push_back(Button("Last", [] {}));
    return VStack(std::move(rows));
  });
  const std::string start = host->find(NodeKind::button, "Start")->identity();
  ASSERT_TRUE(host->focus(start));
  // Space presses Start, which sets busy; after the render Start is disabled yet still focused.
  ASSERT_TRUE(host->pressKey(Key::space));
  runUntilIdle();
  ASSERT_TRUE(*host->cell<bool>("busy"));
  EXPECT_EQ(host->focused(), start) << "kept while disabled";
  // A disabled focused control ignores Space, so started stays 1.
  EXPECT_FALSE(host->pressKey(Key::space)) << "a disabled control does nothing";
  EXPECT_EQ(started, 1);
  host->cell<bool>("busy").set(false);
  runUntilIdle();
  EXPECT_EQ(host->focused(), start) << "and still there when the work has ended";

  // Tab from a disabled control goes to its neighbours, not back to the first control.
  host->cell<bool>("busy").set(true);
  runUntilIdle();
  // Tab from the disabled Start goes forward past the ProgressView to Next.
  ASSERT_TRUE(host->pressKey(Key::tab));
  EXPECT_EQ(host->findByIdentity(host->focused())->title(), "Next");
  ASSERT_TRUE(host->focus(host->find(NodeKind::button, "First")->identity()));
  host->cell<bool>("busy").set(false);
  runUntilIdle();
  ASSERT_TRUE(host->focus(start));
  host->cell<bool>("busy").set(true);
  runUntilIdle();
  // Backtab from the disabled Start goes to First, its previous neighbour.
  ASSERT_TRUE(host->pressKey(Key::backtab));
  EXPECT_EQ(host->findByIdentity(host->focused())->title(), "First");

  // Each pass resets all three cells, focuses Start, then hides or removes it; in both cases focus
  // becomes empty.
  for (const char* change : {"hidden", "gone"}) {
    SCOPED_TRACE(change);
    host->cell<bool>("busy").set(false);
    host->cell<bool>("hidden").set(false);
    host->cell<bool>("gone").set(false);
    runUntilIdle();
    ASSERT_TRUE(host->focus(start));
    host->cell<bool>(change).set(true);
    runUntilIdle();
    // An empty identity means that nothing is focused.
    EXPECT_EQ(host->focused(), "");
  }
}

// A hosted view's controls take their turn in the Tab order where the view stands (enabled,
// shown, a label skipped), and Space or Return works the focused one as a click does.
TEST_F(FormInteractionTest, TabReachesAHostedViewsControlsAndSpaceWorksThem) {
  auto view = std::make_shared<View>(Rect(0, 0, 300, 120));
  int clicks = 0, changes = 0;
  // add returns its argument, so each control can be kept after insertion.
  auto add = [&](auto v) {
    view->addSubview(v);
    return v;
  };
  auto button = add(platform::Button::withTitle("Add", [&](Control&) { ++clicks; }));
  auto off = add(platform::Button::withTitle("Off"));
  off->setEnabled(false);
  auto hidden = add(platform::Button::withTitle("Hidden"));
  hidden->setHidden(true);
  add(TextField::labelWithString("Caption"));
  auto box = std::make_shared<View>(Rect(0, 40, 300, 40));
  add(box);
  auto well = std::make_shared<ColorWell>(Rect(0, 0, 28, 28));
  well->setAccessibilityLabel("Background");
  box->addSubview(well);
  // The control starts on segment 2, the last, so Space later wraps the selection to 0.
  auto segments = SegmentedControl::withLabels(
      {"Pill", "Rounded", "Square"}, SegmentTracking::selectOne, [&](Control&) { ++changes; });
  segments->setSelectedSegment(2);
  box->addSubview(segments);
  host = FormHost::make([view](FormHost&) {
    return Form({Section("Tags", {Toggle("Before", false, nullptr), NativeView(view).key("editor"),
                                  Button("After", [] {})})});
  });
  // There are five stops: Before, then Add, Background and the segmented control from the view in
  // tree order, then After. Off, Hidden and the Caption label are passed over.
  auto order = host->focusOrder();
  ASSERT_EQ(order.size(), 5u);
  const std::string editor = host->findAll(NodeKind::nativeView).at(0)->identity();
  // Named by their label or title; Tab passes a disabled one.
  EXPECT_EQ(order[1], editor + "/control:Add");
  EXPECT_EQ(order[2], editor + "/control:Background");
  // The segmented control has neither a label nor a title, so its step ends after the colon.
  EXPECT_EQ(order[3], editor + "/control:");
  EXPECT_EQ(host->findByIdentity(order[4])->title(), "After");

  // The first Tab focuses Before and the second focuses Add.
  ASSERT_TRUE(host->pressKey(Key::tab));
  ASSERT_TRUE(host->pressKey(Key::tab));
  EXPECT_EQ(host->focusedHostedControl(), button.get());
  EXPECT_TRUE(host->pressKey(Key::space));
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(host->pressKey(Key::tab));
  EXPECT_EQ(host->focusedHostedControl(), well.get());
  // Return on the colour well activates it, as a click would.
  EXPECT_TRUE(host->pressKey(Key::returnKey));
  EXPECT_TRUE(well->isActive());
  ASSERT_TRUE(host->pressKey(Key::tab));
  // Space on the segmented control advances it from segment 2 to 0 and fires its action once.
  EXPECT_TRUE(host->pressKey(Key::space));
  EXPECT_EQ(segments->selectedSegment(), 0) << "after the last, the first";
  EXPECT_EQ(changes, 1);
  // Tab moves past the hosted view's controls, so focusedHostedControl becomes null.
  ASSERT_TRUE(host->pressKey(Key::tab));
  EXPECT_EQ(host->focusedHostedControl(), nullptr);
  EXPECT_EQ(host->findByIdentity(host->focused())->title(), "After");
  ASSERT_TRUE(host->pressKey(Key::backtab));
  EXPECT_EQ(host->focusedHostedControl(), segments.get());
  well->deactivate();

  // A control the view adds before the focused one leaves the focus where it is.
  box->addSubview(platform::Button::withTitle("New"), SubviewPosition::below, nullptr);
  // The new button went into box below its existing subviews. Backtab from the segmented control
  // still reaches the well, so the insertion did not move the focus.
  ASSERT_TRUE(host->pressKey(Key::backtab));
  EXPECT_EQ(host->focusedHostedControl(), well.get());
}

TEST_F(FormInteractionTest, HoverIsHeardOnceOnEnteringAndOnLeaving) {
  std::vector<std::string> heard;
  host = FormHost::make([&](FormHost&) {
    return VStack({Text("a").onHover([&](bool in) { heard.push_back(in ? "+a" : "-a"); }),
                   Text("b").onHover([&](bool in) { heard.push_back(in ? "+b" : "-b"); }),
                   Text("c").hidden().onHover([&](bool) { heard.push_back("c"); })});
  });
  std::string a = host->find(NodeKind::text, "a")->identity();
  std::string b = host->find(NodeKind::text, "b")->identity();
  // Entering a twice is heard once. Entering b first ends a, so -a is heard before +b.
  EXPECT_TRUE(host->hover(a, FormHost::Hover::enter));
  EXPECT_TRUE(host->hover(a, FormHost::Hover::enter));
  EXPECT_TRUE(host->hover(b, FormHost::Hover::enter));
  // a was already left, so leave returns false and nothing is heard.
  EXPECT_FALSE(host->hover(a, FormHost::Hover::leave)) << "not inside it any more";
  EXPECT_TRUE(host->hover(b, FormHost::Hover::leave));
  // A hidden node takes no hover.
  EXPECT_FALSE(host->hover(host->find(NodeKind::text, "c")->identity(), FormHost::Hover::enter));
  EXPECT_EQ(heard, (std::vector<std::string>{"+a", "-a", "+b", "-b"}));
}

TEST_F(FormInteractionTest, InlineLinksOpenOnlyWebAndMailAddresses) {
  struct Case {
    const char* markup;
    std::vector<TextRun> runs;
  };
  // Only https and mailto targets become links. Other schemes, an empty title, an unclosed target
  // and a bracket not followed directly by a target stay literal text. In the last case the
  // unmatched [a stays plain and the inner pair is linked.
  const Case cases[] = {
      {"Read the [terms](https://example.test/terms).",
       {{"Read the ", std::nullopt},
        {"terms", URL("https://example.test/terms")},
        {".", std::nullopt}}},
      {"[mail](mailto:a@example.test)", {{"mail", URL("mailto:a@example.test")}}},
      {"[run](javascript:alert(1))", {{"[run](javascript:alert(1))", std::nullopt}}},
      {"[local](file:///etc/passwd)", {{"[local](file:///etc/passwd)", std::nullopt}}},
      {"[](https://example.test)", {{"[](https://example.test)", std::nullopt}}},
      {"[open](https://example.test", {{"[open](https://example.test", std::nullopt}}},
      {"a [b] (c)", {{"a [b] (c)", std::nullopt}}},
      {"[a [b](https://x.test)", {{"[a ", std::nullopt}, {"b", URL("https://x.test")}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInlineLinks(c.markup), c.runs) << c.markup;
  }

  host = FormHost::make([](FormHost&) {
    return VStack({LinkedText("I agree to the [Privacy Policy](https://example.test/privacy).")});
  });
  // The node's title is its text with the markup removed, so find matches the visible words.
  const Node* text = host->find(NodeKind::text, "I agree to the Privacy Policy.");
  ASSERT_TRUE(text) << "its title reads without the markup";
  // tapLink takes the link's visible text; plain words are not a link.
  EXPECT_TRUE(host->tapLink("Privacy Policy"));
  EXPECT_FALSE(host->tapLink("agree"));
  auto& desktop = static_cast<sim::SimDesktop&>(*env().desktop);
  ASSERT_EQ(desktop.workspace().openedURLs().size(), 1u);
  EXPECT_EQ(desktop.workspace().openedURLs()[0], URL("https://example.test/privacy"));
}

TEST_F(FormInteractionTest, AccessibilityReadsLabelsHintsRolesAndCombinedElements) {
  host = FormHost::make([](FormHost&) {
    return Form(
        {Section("Tags", {Toggle("Show tags", true, nullptr).accessibilityHint("Shows them"),
                          HStack({ProgressView(), Text("Signing in…")}).accessibilityCombined(),
                          Symbol("star").accessibilityLabel("Favourite"),
                          Text("decor").accessibilityHidden(), Text("gone").hidden(),
                          LabeledContent("Version", Text("1.2")),
                          Text("Custom").accessibilityRole(AccessibilityRole::header)})
             .footer("Tags follow their windows.")});
  });
  // Reduces each element to role, label, hint and value, so the whole list compares in one check.
  std::vector<std::tuple<AccessibilityRole, std::string, std::string, std::string>> read;
  for (const auto& e : host->accessibilityElements())
    read.emplace_back(e.role, e.label, e.hint, e.value);
  using R = AccessibilityRole;
  // The expected order is the section title as a header, the toggle with value 1 for on, the
  // combined stack as a group labelled by its text, the labelled symbol as an image, the labeled
  // content with its value, the custom header, and the footer last. The accessibility-hidden and
  // hidden texts are absent.
  EXPECT_EQ(read, (std::vector<std::tuple<R, std::string, std::string, std::string>>{
                      {R::header, "Tags", "", ""},
                      {R::toggle, "Show tags", "Shows them", "1"},
                      {R::group, "Signing in…", "", ""},
                      {R::image, "Favourite", "", ""},
                      {R::staticText, "Version", "", "1.2"},
                      {R::header, "Custom", "", ""},
                      {R::staticText, "Tags follow their windows.", "", ""},
                  }));
}

TEST_F(FormInteractionTest, LayoutFollowsNativeViewHeightRowInsetsAndSpinnerSize) {
  auto view = std::make_shared<View>(Rect(0, 0, 50, 40));
  host = FormHost::make([view](FormHost&) {
    return Form({Section("", {NativeView(view).key("editor"), Text("below"),
                              Divider().key("rule").rowInsets({0, 0, 0, 0}),
                              ProgressView().controlSize(ControlSize::small).key("spin")})});
  });
  // Lays out the current tree in a 300 by 800 area.
  auto layout = [&] { return FormLayout::layout(host->tree(), {300, 800}); };
  auto frame = [&](const FormLayoutResult& l, const Node* n) { return *l.frameOf(n->identity()); };
  auto first = layout();
  const Node* editor = host->findByIdentity("form0/section0/editor");
  ASSERT_TRUE(editor);
  // A native view's row takes the view's own height, 40.
  EXPECT_EQ(frame(first, editor).height(), 40);
  using M = FormMetrics;
  EXPECT_EQ(frame(first, editor).width(), 300 - 2 * M::formInset - 2 * M::sectionInset)
      << "it spans the row";
  double below = frame(first, host->find(NodeKind::text, "below")).y();
  // Growing the view from 40 to 100 pushes the following text down by the 60-point difference.
  view->setFrameSize({50, 100});
  auto second = layout();
  EXPECT_EQ(frame(second, host->find(NodeKind::text, "below")).y(), below + 60);
  Rect rule = frame(second, host->findByIdentity("form0/section0/rule"));
  // Zero row insets leave only the form inset, so the divider starts at formInset and spans 300
  // less two form insets.
  EXPECT_EQ(rule.x(), M::formInset) << "its own insets, not the section's";
  EXPECT_EQ(rule.width(), 300 - 2 * M::formInset);
  // A small control size gives the spinner the small spinner width.
  EXPECT_EQ(frame(second, host->findByIdentity("form0/section0/spin")).width(),
            FormMetrics::spinnerSmall);
}

}  // namespace
}  // namespace platform::forms
