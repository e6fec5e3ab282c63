// A form's elements as assistive technology holds them, in this process: what a reader may ask
// of an element whose control a render removed, before and after Qt deletes its widget.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "AccessibleRequests.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/View.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Linux/Qt/QtFormRenderer.h"
#include "QtFormWindowTest.h"

namespace platform::forms {
namespace {

class QtFormAccessibleTest : public platform::testing::QtFormWindowTest {
 protected:
  void show(FormHost::Body body, Size size = {360, 320}) {
    host = FormHost::make(std::move(body));
    auto screen = desktop().screens().front()->frame();
    window = std::make_shared<Window>(
        Rect(120, screen.height() - 80 - size.height, size.width, size.height),
        StyleMask::titled | StyleMask::closable);
    window->setTitle("Form");
    presentAndWait();
  }
  QAccessibleInterface* elementOf(NodeKind kind, std::string_view title) {
    const Node* node = host->find(kind, title);
    QWidget* widget = node ? renderer->widgetFor(node->identity()) : nullptr;
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  }
};

using platform::testing::askEverything;

// A render that removes controls frees their nodes at once, and Qt deletes their widgets only
// on a later turn of the loop: meanwhile a reader may still ask their elements anything, and
// afterwards finds nothing by their ids. Under AddressSanitizer a read of a freed node fails.
TEST_F(QtFormAccessibleTest, AnElementWhoseControlARenderRemovedReadsNothingFreed) {
  int presses = 0, adds = 0;
  auto editor = std::make_shared<View>(Rect(0, 0, 300, 40));
  auto add = platform::Button::withTitle("+ Add Color", [&adds](Control&) { ++adds; });
  add->setFrame(Rect(10, 8, 100, 20));
  editor->addSubview(add);
  show([&presses, editor](FormHost& h) {
    std::vector<Node> rows;
    if (h.cell("shown", true).get()) {
      rows.push_back(Toggle("Sounds", h.cell("sounds", true)));
      rows.push_back(
          Picker("Shape", {{"pill", "Pill"}, {"square", "Square"}}, h.cell("shape", "pill")));
      rows.push_back(Button("Reset…", [&presses] { ++presses; }));
      rows.push_back(LabeledContent("Version", Text("1.0.0 (1)")));
      rows.push_back(Text("Sign-in failed. Try again."));
      rows.push_back(NativeView(editor).accessibilityLabel("Tag appearance").frame({.height = 40}));
    }
    rows.push_back(Button("Done", [] {}));
    return VStack(std::move(rows)).padding(20).frame({.maxWidth = infinity});
  });
  std::vector<QAccessible::Id> ids;
  for (auto [kind, title] : {std::pair{NodeKind::toggle, "Sounds"},
                             {NodeKind::picker, "Shape"},
                             {NodeKind::button, "Reset…"},
                             {NodeKind::labeledContent, "Version"},
                             {NodeKind::text, "Sign-in failed. Try again."},
                             {NodeKind::nativeView, ""}}) {
    QAccessibleInterface* e = elementOf(kind, title);
    ASSERT_TRUE(e) << title;
    ids.push_back(QAccessible::uniqueId(e));
    // The picker's options and the hosted view's controls are made as a reader first asks.
    for (int i = 0; i < e->childCount(); ++i) ids.push_back(QAccessible::uniqueId(e->child(i)));
  }
  ASSERT_EQ(ids.size(), 9u);

  host->cell<bool>("shown").set(false);
  host->renderNow();
  ASSERT_FALSE(host->find(NodeKind::picker, "Shape"));
  // Before the deferred delete: the widgets are hidden, their elements still there.
  for (auto id : ids) askEverything(id);
  QAccessibleInterface* picker = QAccessible::accessibleInterface(ids[1]);
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->state().invisible);
  EXPECT_EQ(picker->childCount(), 0);
  // After it.
  runFor(0.1);
  for (auto id : ids) {
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    askEverything(id);
  }
  runFor(0.1);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(adds, 0);
}

// A control reads as focused only while its window has the keyboard, as Qt's own widgets do:
// not while its form's dialog has it, nor while another window does; the form's focus ring and
// a window's first responder stay where they were and read as focused again when it comes back.
TEST_F(QtFormAccessibleTest, FocusedFollowsTheWindowThatHasTheKeyboard) {
  auto editor = std::make_shared<View>(Rect(0, 0, 300, 40));
  auto add = platform::Button::withTitle("+ Add Color");
  add->setFrame(Rect(10, 8, 100, 20));
  editor->addSubview(add);
  show([editor](FormHost& h) {
    return VStack({Toggle("Sounds", h.cell("sounds", true)),
                   NativeView(editor).accessibilityLabel("Tag appearance").frame({.height = 40}),
                   Button("Erase…", [] {})
                       .confirmationDialog(h.cell<bool>("confirm"), "Erase everything?",
                                           std::nullopt, {cancel("Cancel", [] {})})})
        .padding(20)
        .frame({.maxWidth = infinity});
  });
  QWidget* native = renderer->rootWidget()->window();
  ASSERT_TRUE(runUntil([&] { return native->isActiveWindow(); }));
  QAccessibleInterface* sounds = elementOf(NodeKind::toggle, "Sounds");
  ASSERT_TRUE(sounds);
  ASSERT_TRUE(host->focus(host->find(NodeKind::toggle, "Sounds")->identity()));
  EXPECT_TRUE(sounds->state().focused);

  host->cell<bool>("confirm").set(true);
  bool checked = false;
  ASSERT_TRUE(runUntil([&] {
    if (!checked && renderer->dialogWindow() && renderer->dialogWindow()->isVisible() &&
        !native->isActiveWindow()) {
      checked = true;
      EXPECT_FALSE(sounds->state().focused) << "while the dialog has the keyboard";
      EXPECT_EQ(host->focused(), host->find(NodeKind::toggle, "Sounds")->identity());
      renderer->dialogRenderer()->host()->pressKey(Key::escape);
    }
    return checked && !renderer->dialogWindow();
  }));
  ASSERT_TRUE(runUntil([&] { return native->isActiveWindow(); }));
  EXPECT_TRUE(sounds->state().focused);

  // A hosted view's control, and a window drawn from views whose focus is its first responder.
  ASSERT_TRUE(host->pressKey(Key::tab));
  ASSERT_EQ(host->focusedHostedControl(), add.get());
  QAccessibleInterface* tagAppearance = elementOf(NodeKind::nativeView, "");
  ASSERT_TRUE(tagAppearance && tagAppearance->childCount() == 1);
  EXPECT_TRUE(tagAppearance->child(0)->state().focused);
  auto other = std::make_shared<Window>(Rect(520, 300, 200, 60), StyleMask::titled);
  other->setTitle("Other");
  auto field = std::make_shared<TextField>(Rect(10, 10, 120, 22));
  field->setEditable(true);
  field->setAccessibilityLabel("Label");
  other->contentView()->addSubview(field);
  other->makeKeyAndOrderFront();
  other->makeFirstResponder(field);
  QWidget* otherNative = nullptr;
  ASSERT_TRUE(runUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == "Other") otherNative = top;
    }
    return otherNative && otherNative->isActiveWindow();
  }));
  EXPECT_FALSE(tagAppearance->child(0)->state().focused);
  EXPECT_FALSE(sounds->state().focused);
  QAccessibleInterface* otherElement = QAccessible::queryAccessibleInterface(otherNative);
  ASSERT_TRUE(otherElement && otherElement->childCount() == 1);
  EXPECT_TRUE(otherElement->child(0)->state().focused);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return native->isActiveWindow(); }));
  EXPECT_TRUE(tagAppearance->child(0)->state().focused);
  EXPECT_FALSE(otherElement->child(0)->state().focused);
  other->close();
}

// Every text a reader reads through the text interface is one run without attributes, from its
// first character to its last: a reader that reads run by run (Orca's flat review) gets all of
// it; one that reads it word by word or line by line, up to its end, gets its pieces. A form's
// text, a labelled value, a picker's choice, a hosted view's field and pop-up, and texts whose
// first character begins no word (the colour panel's hex field, the pick's instruction set off by
// spaces).
TEST_F(QtFormAccessibleTest, ATextReadsAsOneRunToItsLastCharacterAndByPiecesAtAnyOffset) {
  auto editor = std::make_shared<View>(Rect(0, 0, 300, 70));
  auto field = std::make_shared<TextField>(Rect(10, 8, 100, 22));
  field->setEditable(true);
  field->setStringValue("deploy box");
  field->setAccessibilityLabel("Label");
  editor->addSubview(field);
  auto fonts = std::make_shared<PopUpButton>(Rect(120, 8, 120, 24));
  fonts->addItems({"System", "SF Mono"});
  fonts->selectItem(1);
  fonts->setAccessibilityLabel("Font");
  editor->addSubview(fonts);
  auto hex = std::make_shared<TextField>(Rect(10, 40, 80, 22));
  hex->setEditable(true);
  hex->setStringValue("#7F7F7F");
  hex->setAccessibilityLabel("Hex");
  editor->addSubview(hex);
  const std::string instruction = "  Click a window to tag it  \u00b7  Esc to cancel  ";
  auto pill = TextField::labelWithString(instruction);
  pill->setFrame(Rect(100, 40, 190, 22));
  editor->addSubview(pill);
  show([editor](FormHost& h) {
    return VStack({Text("Sign-in failed. Try again."), LabeledContent("Version", Text("1.0.0 (1)")),
                   Picker("Shape", {{"pill", "Pill"}, {"square", "Square"}},
                          h.cell("shape", "square")),
                   NativeView(editor).accessibilityLabel("Tag appearance").frame({.height = 70})})
        .padding(20)
        .frame({.maxWidth = infinity});
  });
  std::vector<std::pair<QAccessibleInterface*, std::string>> texts{
      {elementOf(NodeKind::text, "Sign-in failed. Try again."), "Sign-in failed. Try again."},
      {elementOf(NodeKind::labeledContent, "Version"), "1.0.0 (1)"},
      {elementOf(NodeKind::picker, "Shape"), "Square"}};
  QAccessibleInterface* hosted = elementOf(NodeKind::nativeView, "");
  ASSERT_TRUE(hosted && hosted->childCount() == 4);
  texts.emplace_back(hosted->child(0), "deploy box");
  texts.emplace_back(hosted->child(1), "SF Mono");
  texts.emplace_back(hosted->child(2), "#7F7F7F");
  texts.emplace_back(hosted->child(3), instruction);
  for (auto [element, words] : texts) {
    SCOPED_TRACE(words);
    ASSERT_TRUE(element && element->textInterface());
    QAccessibleTextInterface* text = element->textInterface();
    const int count = static_cast<int>(QString::fromStdString(words).size());
    EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), words);
    for (int offset : {0, count / 2, count - 1}) {
      int start = -1, end = -1;
      EXPECT_EQ(text->attributes(offset, &start, &end), QString());
      EXPECT_EQ(std::pair(start, end), std::pair(0, count)) << "at " << offset;
    }
    int start = -1, end = -1;
    text->attributes(count, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(count, count));
    // By characters, words, sentences, lines and paragraphs, at any offset (-1 and the count are
    // the end, where a caret after the last character is): a piece of the text, or none.
    const QString all = QString::fromStdString(words);
    for (auto boundary :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
          QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
      for (int offset : {std::numeric_limits<int>::min(), -1, 0, count - 1, count, count + 1,
                         std::numeric_limits<int>::max()}) {
        for (int way = 0; way < 3; ++way) {
          start = end = -2;
          QString piece = way == 0   ? text->textAtOffset(offset, boundary, &start, &end)
                          : way == 1 ? text->textBeforeOffset(offset, boundary, &start, &end)
                                     : text->textAfterOffset(offset, boundary, &start, &end);
          if (start < 0) {
            EXPECT_TRUE(piece.isEmpty());
            continue;
          }
          EXPECT_LE(start, end);
          EXPECT_LE(end, count);
          EXPECT_EQ(piece, all.mid(start, end - start));
        }
      }
    }
  }
}

// Mouse review asks what lies under the pointer, as the bridge does: the window's element, then
// the child at the point of each element found, until none is. Every element reports its own
// area (a section's heading its heading, not the rows under it), so the point at the centre of
// each control, heading, text or hosted view's control finds that element.
TEST_F(QtFormAccessibleTest, ThePointAtTheCentreOfEachElementFindsThatElement) {
  auto editor = std::make_shared<View>(Rect(0, 0, 300, 40));
  auto add = platform::Button::withTitle("+ Add Color", [](Control&) {});
  add->setFrame(Rect(10, 8, 100, 20));
  editor->addSubview(add);
  show(
      [editor](FormHost& h) {
        return Form(
            {Section("Account",
                     {Button("Sign in with Apple", [] {}), Button("Sign in with Google", [] {}),
                      Button("Sign in with E-mail", [] {})}),
             Section(
                 "General",
                 {Toggle("Sounds", h.cell("sounds", true)),
                  Picker("Shape", {{"pill", "Pill"}, {"square", "Square"}},
                         h.cell("shape", "pill")),
                  LabeledContent("Version", Text("1.0.0 (1)")),
                  NativeView(editor).accessibilityLabel("Tag appearance").frame({.height = 40})})
                 .footer("Changes apply at once.")});
      },
      {420, 520});
  QAccessibleInterface* frame =
      QAccessible::queryAccessibleInterface(renderer->rootWidget()->window());
  ASSERT_TRUE(frame);
  auto under = [&](QPoint at) {
    QAccessibleInterface* found = nullptr;
    for (QAccessibleInterface* e = frame->childAt(at.x(), at.y()); e;
         e = e->childAt(at.x(), at.y()))
      found = e;
    return found;
  };
  // All of it on screen: the form fits its window.
  ASSERT_LE(renderer->layout().size.height, renderer->rootWidget()->window()->height());
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(renderer->rootWidget());
  ASSERT_TRUE(root);
  std::vector<QAccessibleInterface*> elements;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* e = root->child(i);
    ASSERT_TRUE(e);
    // A hosted view is found through its controls.
    if (e->role() == QAccessible::Grouping) {
      for (int k = 0; k < e->childCount(); ++k) elements.push_back(e->child(k));
    } else {
      elements.push_back(e);
    }
  }
  ASSERT_EQ(elements.size(), 10u);
  for (QAccessibleInterface* e : elements) {
    SCOPED_TRACE(e->text(QAccessible::Name).toStdString());
    QRect area = e->rect();
    ASSERT_FALSE(area.isEmpty());
    QAccessibleInterface* found = under(area.center());
    ASSERT_TRUE(found);
    EXPECT_EQ(found, e) << "found " << found->text(QAccessible::Name).toStdString();
  }
}

// A hosted view rendered in place of another (the same place in the form, another view) reads
// as the new one at once, also through an element a reader held from before; the one the form
// dropped leaves the window: no longer one of its views, nor in its key loop.
TEST_F(QtFormAccessibleTest, AHostedViewInPlaceOfAnotherReadsAsTheNewOneAndTheOldOneLeaves) {
  auto hosting = [](const std::string& title) {
    auto view = std::make_shared<View>(Rect(0, 0, 300, 40));
    auto button = platform::Button::withTitle(title, [](Control&) {});
    button->setFrame(Rect(10, 8, 100, 20));
    view->addSubview(button);
    return view;
  };
  auto first = hosting("First"), second = hosting("Second");
  show([first, second](FormHost& h) {
    std::vector<Node> rows{Toggle("Sounds", h.cell("sounds", true))};
    int shown = h.cell("shown", 1).get();
    if (shown > 0)
      rows.push_back(NativeView(shown == 1 ? first : second)
                         .accessibilityLabel("Tag appearance")
                         .frame({.height = 40}));
    return VStack(std::move(rows)).padding(20).frame({.maxWidth = infinity});
  });
  auto names = [](QAccessibleInterface* e) {
    std::vector<std::string> out;
    for (int i = 0; e && i < e->childCount(); ++i)
      out.push_back(e->child(i)->text(QAccessible::Name).toStdString());
    return out;
  };
  auto keyLoop = [&] {
    std::vector<View*> out;
    for (const auto& view : window->keyViewLoop()) out.push_back(view.get());
    return out;
  };
  View* firstButton = first->subviews().front().get();
  View* secondButton = second->subviews().front().get();
  QAccessibleInterface* group = elementOf(NodeKind::nativeView, "");
  ASSERT_EQ(names(group), std::vector<std::string>{"First"});
  QAccessible::Id held = QAccessible::uniqueId(group->child(0));
  ASSERT_TRUE(std::ranges::count(keyLoop(), firstButton));

  host->cell<int>("shown").set(2);
  host->renderNow();
  QAccessibleInterface* heldElement = QAccessible::accessibleInterface(held);
  EXPECT_TRUE(!heldElement || !heldElement->isValid()) << "the old view's control";
  askEverything(held, true);
  group = elementOf(NodeKind::nativeView, "");
  EXPECT_EQ(names(group), std::vector<std::string>{"Second"});
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_FALSE(std::ranges::count(keyLoop(), firstButton));
  EXPECT_TRUE(std::ranges::count(keyLoop(), secondButton));

  // Dropped without a successor.
  host->cell<int>("shown").set(0);
  host->renderNow();
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_FALSE(std::ranges::count(keyLoop(), secondButton));
  runFor(0.1);
}

// A reader may ask any element for a child by any index: past the last one, or below the
// first, it finds none, wherever in the window it asks (the form's scroll areas, its rows, a
// picker's options, a hosted view's controls).
TEST_F(QtFormAccessibleTest, AChildAskedPastAnElementsChildrenIsNone) {
  auto editor = std::make_shared<View>(Rect(0, 0, 300, 40));
  auto add = platform::Button::withTitle("+ Add Color", [](Control&) {});
  add->setFrame(Rect(10, 8, 100, 20));
  editor->addSubview(add);
  show([editor](FormHost& h) {
    std::vector<Node> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(Text("Row " + std::to_string(i)));
    return VStack(
               {Picker("Shape", {{"pill", "Pill"}, {"square", "Square"}}, h.cell("shape", "pill")),
                NativeView(editor).accessibilityLabel("Tag appearance").frame({.height = 40}),
                ScrollView(VStack(std::move(rows))).frame({.height = 80})})
        .padding(20)
        .frame({.maxWidth = infinity});
  });
  int asked = 0;
  std::function<void(QAccessibleInterface*, int)> ask = [&](QAccessibleInterface* e, int depth) {
    ASSERT_TRUE(e);
    ++asked;
    const int count = e->childCount();
    for (int index :
         {-1, count, count + 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
      EXPECT_EQ(e->child(index), nullptr)
          << e->text(QAccessible::Name).toStdString() << " at " << index;
    if (depth < 12) {
      for (int i = 0; i < count; ++i) ask(e->child(i), depth + 1);
    }
  };
  ask(QAccessible::queryAccessibleInterface(renderer->rootWidget()->window()), 0);
  EXPECT_GT(asked, 20);
}

}  // namespace
}  // namespace platform::forms
