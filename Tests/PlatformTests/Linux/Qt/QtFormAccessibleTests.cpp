// A form's elements as assistive technology holds them, in this process: what a reader may ask
// of an element whose control a render removed, before and after Qt deletes its widget.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>
#include <string>
#include <vector>

#include "Platform/Desktop/Button.h"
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

// Everything a reader may ask of an element, the way the AT-SPI bridge asks it: by its id,
// which finds nothing once the element is gone.
void askEverything(QAccessible::Id id) {
  QAccessibleInterface* e = QAccessible::accessibleInterface(id);
  if (!e || !e->isValid()) return;
  (void)e->state();
  (void)e->role();
  (void)e->rect();
  (void)e->parent();
  for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) (void)e->text(t);
  if (auto* actions = e->actionInterface()) {
    for (const auto& name : actions->actionNames()) {
      (void)actions->keyBindingsForAction(name);
      actions->doAction(name);
    }
  }
  if (auto* text = e->textInterface()) {
    (void)text->characterCount();
    (void)text->text(0, -1);
  }
  for (int i = 0; i < e->childCount(); ++i) {
    if (QAccessibleInterface* child = e->child(i)) {
      (void)e->indexOfChild(child);
      askEverything(QAccessible::uniqueId(child));
    }
  }
  (void)e->childAt(e->rect().center().x(), e->rect().center().y());
}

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
}

}  // namespace
}  // namespace platform::forms
