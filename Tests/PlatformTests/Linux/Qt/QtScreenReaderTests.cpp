// A screen reader uses a form through AT-SPI, as Orca does: it hears the focus move as Tab moves
// the form's focus ring, works each control through its action (once, as a click does), and
// reads roles and states. Qt's bridge needs an accessibility bus at start-up, so each test runs
// itself again in a D-Bus session of its own whose bus says a screen reader is on.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AccessibleRequests.h"
#include "Platform/Desktop/Alert.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/ColorWheel.h"
#include "Platform/Desktop/Menu.h"
#include "Platform/Desktop/MenuItem.h"
#include "Platform/Desktop/Panel.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/Slider.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/View.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtViewAccessible.h"
#include "QtFormWindowTest.h"
#include "Support/WaitForState.h"

namespace platform::forms {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line of the element with that role and name, if any.
std::string elementLine(const std::string& tree, const std::string& role, const std::string& name) {
  for (const auto& line : linesOf(tree)) {
    if (line.rfind(role + "\t" + name + "\t", 0) == 0) return line;
  }
  return {};
}

// Whether the states, the fields-th field of the line, hold the state.
bool hasState(const std::string& line, const std::string& state, std::size_t field = 3) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  if (fields.size() <= field) return false;
  return ("," + fields[field] + ",").find("," + state + ",") != std::string::npos;
}

// The fields-th field of a line.
std::string fieldOf(const std::string& line, std::size_t field) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return field < fields.size() ? fields[field] : std::string();
}

// The first element named so below (and with) `top`, depth first; null when none is.
QAccessibleInterface* elementNamed(QAccessibleInterface* top, const QString& name, int depth = 0) {
  if (!top || depth > 30) return nullptr;
  if (top->text(QAccessible::Name) == name) return top;
  for (int i = 0; i < top->childCount(); ++i) {
    if (auto* found = elementNamed(top->child(i), name, depth + 1)) return found;
  }
  return nullptr;
}

// A tag as the platform sees it: a panel that takes the keyboard without activating the
// application, named after its label, with a label field and a close button.
class TagLikePanel final : public Panel {
 public:
  TagLikePanel() : Panel(Rect(300, 300, 160, 26), StyleMask::nonactivatingPanel) {
    field = std::make_shared<TextField>(Rect(20, 4, 100, 18));
    field->setAccessibilityLabel("Label");
    contentView()->addSubview(field);
    closeButton = platform::Button::withTitle("\u00d7", [this](Control&) { ++closes; });
    closeButton->setFrame(Rect(134, 4, 18, 18));
    closeButton->setAccessibilityLabel("Close");
    contentView()->addSubview(closeButton);
  }
  bool canBecomeKey() const override { return true; }
  std::string accessibilityTitle() const override {
    return field->stringValue().empty() ? "Tag: XTerm" : "Tag: " + field->stringValue();
  }

  std::shared_ptr<TextField> field;
  std::shared_ptr<platform::Button> closeButton;
  int closes = 0;
};

class QtScreenReaderTest : public platform::testing::QtFormWindowTest {
 protected:
  // In the parent: runs this test again under a bus of its own and reports its outcome; true
  // there. In that run: false, and the test goes on.
  bool ranUnderOwnBus() {
    if (std::getenv("FLAGRIG_SCREEN_READER_RESULT")) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = std::filesystem::temp_directory_path() /
                  ("flagrig-reader-" + std::to_string(getpid()) + "-" + info->name());
    std::filesystem::create_directories(folder);
    std::string result = (folder / "result").string(), log = (folder / "log").string();
    // As a screen reader does when it starts: the accessibility bus says one is on.
    std::string inner =
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
        "org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
        "string:ScreenReaderEnabled variant:boolean:true >/dev/null || exit 77; "
        "FLAGRIG_SCREEN_READER_RESULT='" +
        result + "' exec '" + std::filesystem::read_symlink("/proc/self/exe").string() +
        "' --gtest_filter='" + info->test_suite_name() + "." + info->name() + "'";
    std::string command =
        "command -v dbus-run-session >/dev/null && test -x /usr/libexec/at-spi-bus-launcher || "
        "exit 77; dbus-run-session -- sh -c \"" +
        inner + "\" >'" + log + "' 2>&1";
    int status = std::system(command.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string outcome = readFile(result);
    std::string output = readFile(log);
    std::filesystem::remove_all(folder);
    if (code == 77 || outcome.rfind("skip:", 0) == 0) {
      skipReason =
          "the AT-SPI bus cannot start here (" +
          (code == 77 ? std::string("dbus-run-session or at-spi2-core missing") : outcome) + ")";
      return true;
    }
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(outcome, "ok") << output;
    return true;
  }
  void TearDown() override {
    if (listener_ > 0) {
      kill(listener_, SIGTERM);
      waitpid(listener_, nullptr, 0);
    }
    if (const char* result = std::getenv("FLAGRIG_SCREEN_READER_RESULT"); result && !skipped_)
      std::ofstream(result) << (HasFailure() ? "failed" : "ok");
    QtFormWindowTest::TearDown();
  }
  void skip(const std::string& why) {
    skipped_ = true;
    if (const char* result = std::getenv("FLAGRIG_SCREEN_READER_RESULT"))
      std::ofstream(result) << "skip: " << why;
  }

  // Runs the reader with these arguments to its end while our loop answers it; its output.
  std::string reader(std::vector<std::string> arguments, int* exitCode = nullptr) {
    std::string out = (std::filesystem::temp_directory_path() /
                       ("flagrig-reader-out-" + std::to_string(getpid())))
                          .string();
    pid_t pid = spawnReader(std::move(arguments), out);
    int status = 0;
    EXPECT_TRUE(runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60));
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text = readFile(out);
    std::filesystem::remove(out);
    return text;
  }
  pid_t spawnReader(std::vector<std::string> arguments, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    arguments.insert(arguments.begin(), {"/usr/bin/python3", FLAGRIG_SCREEN_READER});
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // A settings-like form in a window too short for it: the last section starts out of view.
  void showForm() {
    editor = std::make_shared<View>(Rect(0, 0, 400, 40));
    editor->setFlipped(true);
    sizes = SegmentedControl::withLabels({"Small", "Big"}, SegmentTracking::selectOne);
    sizes->setSelectedSegment(0);
    sizes->sizeToFit();
    sizes->setFrameOrigin({10, 8});
    sizes->setAccessibilityLabel("Size");
    editor->addSubview(sizes);
    auto fonts = std::make_shared<platform::PopUpButton>(Rect(160, 6, 120, 24));
    fonts->addItems({"System", "Rounded"});
    fonts->setAccessibilityLabel("Font");
    editor->addSubview(fonts);
    // A shortcut recorder: its title is its prompt while it records.
    shortcut = platform::Button::withTitle("None", [](Control& button) {
      static_cast<platform::Button&>(button).setTitle("Press shortcut...");
    });
    shortcut->setFrame(Rect(290, 6, 100, 24));
    shortcut->setAccessibilityLabel("Shortcut");
    editor->addSubview(shortcut);
    host = FormHost::make([this](FormHost& h) {
      return ScrollView(Form(
          {Section(
               "Controls",
               {Toggle("Show tags", h.cell("show", true)),
                Picker("Shape", {{"pill", "Pill"}, {"round", "Rounded"}}, h.cell("shape", "pill")),
                Button("Reset…", [this] { ++resets; }).accessibilityHint(h.cell("hint", "").get()),
                Button("Export", [this] { ++exports; }).disabled(true),
                Caption("Tags follow their windows.")
                    .confirmationDialog(h.cell<bool>("confirm"), "Erase everything?",
                                        "Every tag goes.", {destructive("Erase", [] {}), cancel()}),
                Text(h.cell("status", "").get()).hidden(h.cell("status", "").get().empty())}),
           Section("Editor", {NativeView(editor).key("editor").accessibilityLabel("Editor")}),
           Section("Spacing", {Text("A").frame({.height = 400})}),
           Section("Account", {Text("Signed out")})}));
    });
    auto screen = desktop().screens().front()->frame();
    window = std::make_shared<Window>(Rect(100, screen.height() - 400, 420, 300),
                                      StyleMask::titled | StyleMask::closable);
    window->setTitle("Settings");
    presentAndWait();
    runFor(0.2);
  }

  // Starts a reader that writes down every event it hears, and waits until it hears the form:
  // Tab until a focus is heard (the bridge hears of a new listener a moment after it
  // registered). False, with the test skipped, when the bus cannot be reached.
  bool listenToEvents() {
    if (!startListening()) return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
      EXPECT_TRUE(xdotool({"key", "Tab"}));
      if (runUntil([&] { return heard("object:state-changed:focused\t1\t") > 0; }, 3)) return true;
    }
    ADD_FAILURE() << "no focus heard: " << readFile(events_);
    return false;
  }
  // Starts the reader that writes down every event it hears. False, with the test skipped,
  // when the bus cannot be reached.
  bool startListening() {
    events_ = (std::filesystem::temp_directory_path() /
               ("flagrig-reader-events-" + std::to_string(getpid())))
                  .string();
    listener_ = spawnReader({"events"}, events_);
    if (!runUntil([&] { return readFile(events_).rfind("ready", 0) == 0; }, 30)) {
      skip("the reader could not reach the AT-SPI bus");
      return false;
    }
    return true;
  }
  // The events heard since the mark that begin with `prefix` (type, detail, role, name, words
  // joined by tabs).
  std::size_t heard(const std::string& prefix) {
    auto lines = linesOf(readFile(events_));
    return static_cast<std::size_t>(
        std::count_if(lines.begin() + static_cast<long>(std::min(mark_, lines.size())), lines.end(),
                      [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool hears(const std::string& prefix) {
    return runUntil([&] { return heard(prefix) > 0; }, 20);
  }
  void markEvents() { mark_ = linesOf(readFile(events_)).size(); }
  // What the element of that role and name last heard taking the focus since the mark stands
  // in, nearest first ("role:name < role:name …"); empty when none was heard.
  std::string standsIn(const std::string& role, const std::string& name) {
    std::string prefix = "object:state-changed:focused\t1\t" + role + "\t" + name + "\t";
    auto lines = linesOf(readFile(events_));
    std::string found;
    for (std::size_t i = std::min(mark_, lines.size()); i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) found = fieldOf(lines[i], 5);
    }
    return found;
  }
  std::string eventsSinceMark() {
    auto lines = linesOf(readFile(events_));
    std::string out;
    for (std::size_t i = std::min(mark_, lines.size()); i < lines.size(); ++i)
      out += lines[i] + "\n";
    return out;
  }
  // Tab until the reader hears the focus on an element of that role and name.
  bool tabTo(const std::string& role, const std::string& name) {
    for (int step = 0; step < 12; ++step) {
      markEvents();
      if (!xdotool({"key", "Tab"})) return false;
      if (!runUntil([&] { return heard("object:state-changed:focused\t1\t") > 0; }, 10))
        return false;
      if (heard("object:state-changed:focused\t1\t" + role + "\t" + name + "\t") > 0) return true;
    }
    return false;
  }

  std::string events_;
  std::size_t mark_ = 0;
  std::string skipReason;
  std::shared_ptr<View> editor;
  std::shared_ptr<SegmentedControl> sizes;
  std::shared_ptr<platform::Button> shortcut;
  int resets = 0, exports = 0;
  pid_t listener_ = 0;
  bool skipped_ = false;
};

#define RUN_UNDER_OWN_BUS()                              \
  if (ranUnderOwnBus()) {                                \
    if (!skipReason.empty()) GTEST_SKIP() << skipReason; \
    return;                                              \
  }

TEST_F(QtScreenReaderTest, HearsTheFocusMoveAsTabMovesTheFocusRing) {
  RUN_UNDER_OWN_BUS();
  showForm();
  std::string out = (std::filesystem::temp_directory_path() /
                     ("flagrig-reader-focus-" + std::to_string(getpid())))
                        .string();
  listener_ = spawnReader({"listen"}, out);
  if (!runUntil([&] { return readFile(out).rfind("ready", 0) == 0; }, 30)) {
    skip("the reader could not reach the AT-SPI bus");
    GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  }
  // The bridge hears of the new listener through the registry, a moment after it registered:
  // Tab until the first focus is heard, then every Tab is heard in order.
  auto heard = [&] { return linesOf(readFile(out)).size() - 1; };
  bool first = false;
  for (int attempt = 0; attempt < 10 && !first; ++attempt) {
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    first = runUntil([&] { return heard() > 0; }, 3);
  }
  ASSERT_TRUE(first) << readFile(out);
  // The segmented control's focus is on its chosen segment, "Small".
  std::vector<std::string> expected = {"Show tags", "Shape",    "Reset…",   "Small",
                                       "Font",      "Shortcut", "Show tags"};
  // Wherever the first Tab landed, the ones after it follow the form's order.
  auto lines = linesOf(readFile(out));
  std::string start = lines.back().substr(lines.back().find('\t') + 1);
  start = start.substr(0, start.find('\t'));
  std::size_t at = 0;
  while (at < expected.size() && expected[at] != start) ++at;
  ASSERT_LT(at, expected.size()) << readFile(out);
  for (std::size_t i = at + 1; i < expected.size(); ++i) {
    std::size_t before = heard();
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    ASSERT_TRUE(runUntil([&] { return heard() > before; }, 10)) << readFile(out);
    std::string line = linesOf(readFile(out)).back();
    EXPECT_EQ(line.substr(line.find('\t') + 1, expected[i].size() + 1), expected[i] + "\t") << line;
    // The control that took the focus says so.
    EXPECT_TRUE(hasState(line, "focused", 2)) << line;
  }
  // The disabled "Export" was passed.
  EXPECT_EQ(readFile(out).find("Export"), std::string::npos) << readFile(out);
  // Tab held down: each move is heard once, in the form's order, none twice.
  std::size_t before = heard();
  std::vector<std::string> keys = {"key", "--delay", "0"};
  keys.insert(keys.end(), 12, "Tab");
  ASSERT_TRUE(xdotool(keys));
  ASSERT_TRUE(runUntil([&] { return heard() >= before + 12; }, 30)) << readFile(out);
  auto nameOf = [](const std::string& line) {
    std::string name = line.substr(line.find('\t') + 1);
    return name.substr(0, name.find('\t'));
  };
  lines = linesOf(readFile(out));
  // Each heard control follows the one heard before it (`expected` ends where it began).
  for (std::size_t i = before; i + 1 < lines.size(); ++i) {
    auto was = std::find(expected.begin(), expected.end() - 1, nameOf(lines[i]));
    ASSERT_NE(was, expected.end() - 1) << lines[i];
    EXPECT_EQ(nameOf(lines[i + 1]), *(was + 1)) << readFile(out);
  }
  std::filesystem::remove(out);
}

TEST_F(QtScreenReaderTest, WorksEachControlOnceThroughItsAction) {
  RUN_UNDER_OWN_BUS();
  showForm();
  int code = 0;
  std::string names = reader({"do", "Reset…", "press"}, &code);
  if (code == 3) {
    skip("the reader could not reach the AT-SPI bus");
    GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  }
  ASSERT_EQ(code, 0) << names;
  EXPECT_EQ(names, "press\n");
  ASSERT_TRUE(runUntil([&] { return resets > 0; }));
  // A second action runs after the first has run its course: the first ran once.
  EXPECT_EQ(reader({"do", "Show tags", "toggle"}, &code), "toggle\n");
  ASSERT_TRUE(runUntil([&] { return !host->cell<bool>("show").get(); }));
  EXPECT_EQ(resets, 1);
  // A picker shows its menu; its options are its children, each chosen by its action.
  EXPECT_EQ(reader({"do", "Shape", "showMenu"}, &code).rfind("showMenu", 0), 0u);
  EXPECT_EQ(reader({"do", "Rounded", "press"}, &code), "press\n");
  ASSERT_TRUE(runUntil([&] { return host->cell<std::string>("shape").get() == "round"; }));
  // A segment is pressed as a click on it selects it.
  EXPECT_EQ(reader({"do", "Big", "press"}, &code), "press\n");
  ASSERT_TRUE(runUntil([&] { return sizes->selectedSegment() == 1; }));
  // A disabled button's action is refused, and the reader hears false.
  reader({"do", "Export", "press"}, &code);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(reader({"do", "Reset…", "press"}, &code), "press\n");
  ASSERT_TRUE(runUntil([&] { return resets == 2; }));
  EXPECT_EQ(exports, 0);
  // Close the picker's menu, if it is still open.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
}

TEST_F(QtScreenReaderTest, ReadsRolesAndStatesAsTheFormShowsThem) {
  RUN_UNDER_OWN_BUS();
  showForm();
  int code = 0;
  std::string tree = reader({"tree", "Show tags"}, &code);
  if (code == 3) {
    skip("the reader could not reach the AT-SPI bus");
    GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  }
  ASSERT_EQ(code, 0) << tree;
  EXPECT_NE(elementLine(tree, "frame", "Settings"), "") << tree;
  EXPECT_NE(elementLine(tree, "heading", "Controls"), "") << tree;
  EXPECT_NE(elementLine(tree, "label", "Tags follow their windows."), "") << tree;
  // Enabled controls are enabled and sensitive and can take the focus; a disabled one is none.
  for (auto [role, name] : {std::pair{"check box", "Show tags"}, std::pair{"push button", "Reset…"},
                            std::pair{"combo box", "Shape"}}) {
    std::string line = elementLine(tree, role, name);
    EXPECT_TRUE(hasState(line, "enabled") && hasState(line, "sensitive") &&
                hasState(line, "focusable"))
        << role << " " << name << "\n"
        << tree;
  }
  std::string exportLine = elementLine(tree, "push button", "Export");
  ASSERT_NE(exportLine, "") << tree;
  EXPECT_FALSE(hasState(exportLine, "enabled") || hasState(exportLine, "sensitive") ||
               hasState(exportLine, "focusable"))
      << exportLine;
  // The segmented control's segments read as radio buttons, the chosen one checked.
  EXPECT_TRUE(hasState(elementLine(tree, "radio button", "Small"), "checked")) << tree;
  EXPECT_TRUE(hasState(elementLine(tree, "radio button", "Small"), "showing")) << tree;
  EXPECT_TRUE(hasState(elementLine(tree, "radio button", "Big"), "selectable")) << tree;
  EXPECT_FALSE(hasState(elementLine(tree, "radio button", "Big"), "checked")) << tree;
  // Scrolled out of the window, the last section is not showing; in view, it is.
  std::string account = elementLine(tree, "heading", "Account");
  ASSERT_NE(account, "") << tree;
  EXPECT_FALSE(hasState(account, "showing")) << account;
  EXPECT_TRUE(hasState(elementLine(tree, "heading", "Controls"), "showing")) << tree;
  // Scrolled to the end, the other way round.
  auto* scroller = renderer->rootWidget()->findChild<QScrollArea*>();
  ASSERT_TRUE(scroller);
  scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
  tree = reader({"tree", "Account"}, &code);
  EXPECT_TRUE(hasState(elementLine(tree, "heading", "Account"), "showing")) << tree;
  EXPECT_FALSE(hasState(elementLine(tree, "heading", "Controls"), "showing")) << tree;
  // A hosted view's controls too.
  EXPECT_FALSE(hasState(elementLine(tree, "radio button", "Small"), "showing")) << tree;
}

// A reader hears each change of the form as Orca reacts to it: a switch's checked state, a
// control's new description with its words, an element added and removed, a text that appears
// announced with its words, and the elements a scroll brings into view as showing and visible.
TEST_F(QtScreenReaderTest, HearsEachChangeOfTheForm) {
  RUN_UNDER_OWN_BUS();
  showForm();
  if (!listenToEvents()) GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  ASSERT_TRUE(tabTo("check box", "Show tags")) << readFile(events_);
  markEvents();
  ASSERT_TRUE(xdotool({"key", "space"}));
  ASSERT_TRUE(runUntil([&] { return !host->cell<bool>("show").get(); }));
  EXPECT_TRUE(hears("object:state-changed:checked\t0\tcheck box\tShow tags\t"))
      << readFile(events_);

  markEvents();
  host->cell<std::string>("hint").set("Puts the palette back.");
  EXPECT_TRUE(
      hears("object:property-change:accessible-description\t0\tpush button\tReset…\t"
            "Puts the palette back."))
      << eventsSinceMark();

  markEvents();
  host->cell<std::string>("status").set("Sign-in failed. Try again.");
  EXPECT_TRUE(hears("object:children-changed:add\t")) << eventsSinceMark();
  EXPECT_TRUE(hears("object:state-changed:showing\t1\tnotification\tSign-in failed. Try again.\t"))
      << eventsSinceMark();
  markEvents();
  host->cell<std::string>("status").set("");
  EXPECT_TRUE(hears("object:children-changed:remove\t")) << eventsSinceMark();

  markEvents();
  auto* scroller = renderer->rootWidget()->findChild<QScrollArea*>();
  ASSERT_TRUE(scroller);
  scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
  for (const char* change : {"object:state-changed:showing\t1\theading\tAccount\t",
                             "object:state-changed:visible\t1\theading\tAccount\t",
                             "object:state-changed:showing\t0\theading\tControls\t",
                             "object:state-changed:visible\t0\theading\tControls\t"})
    EXPECT_TRUE(hears(change)) << change << "\n" << eventsSinceMark();
}

// A window that loses the keyboard to another application and takes it back is heard as one
// window event per change, the one of the change: a stale event of the opposite kind before it
// makes a reader (Orca's Find) look for a focus in a window that has none.
TEST_F(QtScreenReaderTest, HearsOneWindowEventPerChangeOfActivation) {
  RUN_UNDER_OWN_BUS();
  showForm();
  if (!listenToEvents()) GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  std::uint32_t other = startXterm("another-application", 600, 100);
  ASSERT_NE(other, 0u);
  auto* frame = QAccessible::queryAccessibleInterface(renderer->rootWidget()->window());
  ASSERT_TRUE(frame);
  struct Step {
    const char* what;
    std::uint32_t activate;
    bool ours;
    const char* heard;
    const char* stale;
  };
  const std::vector<Step> steps = {
      {"away", other, false, "window:deactivate\t", "window:activate\t"},
      {"back", static_cast<std::uint32_t>(window->windowNumber()), true, "window:activate\t",
       "window:deactivate\t"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    markEvents();
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(step.activate)}));
    ASSERT_TRUE(runUntil([&] {
      return (QApplication::activeWindow() == renderer->rootWidget()->window()) == step.ours;
    }));
    // Sent on the bridge's own connection after the change was handled: heard after all it told.
    linuxbackend::tellVisible(frame, true);
    ASSERT_TRUE(hears("object:state-changed:visible\t1\tframe\tSettings\t")) << eventsSinceMark();
    EXPECT_EQ(heard(step.heard), 1u) << eventsSinceMark();
    EXPECT_EQ(heard(step.stale), 0u) << eventsSinceMark();
    // Back, the control with the ring has the focus, not the window around it.
    if (step.ours) {
      EXPECT_EQ(heard("object:state-changed:focused\t1\tcheck box\tShow tags\t"), 1u)
          << eventsSinceMark();
      EXPECT_EQ(heard("object:state-changed:focused\t1\tframe\t"), 0u) << eventsSinceMark();
    }
  }
}

// Where the focus comes back as the reader hears it: a dialog opens with its safe button
// focused and, once it closes, the control with the ring has the focus again; a picker's menu
// opens on its choice and, once a choice is made, the picker has the focus again; a segmented
// control's focus is on its chosen segment, which Right moves.
TEST_F(QtScreenReaderTest, HearsTheFocusWhereTheRingIs) {
  RUN_UNDER_OWN_BUS();
  showForm();
  if (!listenToEvents()) GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  ASSERT_TRUE(tabTo("combo box", "Shape")) << readFile(events_);
  markEvents();
  ASSERT_TRUE(xdotool({"key", "alt+Down"}));
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tmenu item\tPill\t")) << eventsSinceMark();
  markEvents();
  // A key that closes a menu is let go once the menu is gone: Qt's bridge holds each key back
  // until the registry answers, and never frees one whose window went meanwhile.
  ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(xdotool({"keydown", "Return"}));
  ASSERT_TRUE(runUntil([&] { return host->cell<std::string>("shape").get() == "round"; }));
  ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  ASSERT_TRUE(xdotool({"keyup", "Return"}));
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tcombo box\tShape\t")) << eventsSinceMark();
  // Only the picker: the window it is in did not take the focus.
  EXPECT_EQ(heard("object:state-changed:focused\t1\tframe\t"), 0u) << eventsSinceMark();

  markEvents();
  // The dialog's session runs inside this wait: it is ended however the wait goes.
  bool focusedCancel = false, answered = false;
  auto until = std::chrono::steady_clock::now() + platform::testing::kStateWait;
  host->cell<bool>("confirm").set(true);
  QString description = QStringLiteral("unread");
  ASSERT_TRUE(runUntil([&] {
    if (!answered && renderer->dialogWindow() && renderer->dialogWindow()->isVisible()) {
      // An alert whose message is read once, from its label: not its description too.
      auto* dialog =
          QAccessible::queryAccessibleInterface(renderer->dialogRenderer()->rootWidget()->window());
      if (dialog) description = dialog->text(QAccessible::Description);
      focusedCancel = heard("object:state-changed:focused\t1\tpush button\tCancel\t") > 0;
      if (focusedCancel || std::chrono::steady_clock::now() > until) {
        answered = true;
        renderer->dialogRenderer()->host()->pressKey(Key::escape);
      }
    }
    return answered && !renderer->dialogWindow();
  }));
  EXPECT_TRUE(focusedCancel) << eventsSinceMark();
  EXPECT_EQ(description.toStdString(), "");
  markEvents();
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tcombo box\tShape\t")) << eventsSinceMark();

  ASSERT_TRUE(tabTo("radio button", "Small")) << eventsSinceMark();
  markEvents();
  ASSERT_TRUE(xdotool({"key", "Right"}));
  ASSERT_TRUE(runUntil([&] { return sizes->selectedSegment() == 1; }));
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tradio button\tBig\t")) << eventsSinceMark();

  // A hosted pop-up opens on its choice with Alt+Down too. Its menu stands under it, as a combo
  // box's list does: the focus coming back from the menu stays within what the control stands
  // in, so a reader reads the control alone, not the window and the panel around it again.
  ASSERT_TRUE(tabTo("combo box", "Font")) << eventsSinceMark();
  std::string fontStandsIn = standsIn("combo box", "Font");
  EXPECT_NE(fontStandsIn.find("frame:Settings"), std::string::npos) << eventsSinceMark();
  markEvents();
  ASSERT_TRUE(xdotool({"key", "alt+Down"}));
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tmenu item\tSystem\t")) << eventsSinceMark();
  EXPECT_EQ(standsIn("menu item", "System"), "popup menu: < combo box:Font < " + fontStandsIn)
      << eventsSinceMark();
  markEvents();
  ASSERT_TRUE(xdotool({"keydown", "Escape"}));
  ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  ASSERT_TRUE(xdotool({"keyup", "Escape"}));
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tcombo box\tFont\t")) << eventsSinceMark();
  EXPECT_EQ(standsIn("combo box", "Font"), fontStandsIn) << eventsSinceMark();

  // Clicked while another pop-up has the keyboard: its menu stands under the one clicked.
  ASSERT_TRUE(tabTo("combo box", "Shape")) << eventsSinceMark();
  auto* font = elementNamed(QAccessible::queryAccessibleInterface(renderer->rootWidget()->window()),
                            QStringLiteral("Font"));
  ASSERT_TRUE(font);
  QPoint center = font->rect().center();
  markEvents();
  ASSERT_TRUE(
      xdotool({"mousemove", std::to_string(center.x()), std::to_string(center.y()), "click", "1"}));
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tmenu item\tSystem\t")) << eventsSinceMark();
  EXPECT_EQ(standsIn("menu item", "System").rfind("popup menu: < combo box:Font < ", 0), 0u)
      << eventsSinceMark();
  ASSERT_TRUE(xdotool({"keydown", "Escape"}));
  ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  ASSERT_TRUE(xdotool({"keyup", "Escape"}));

  // A hosted control that shows something new is heard with its words; one built anew in its
  // place takes the focus.
  ASSERT_TRUE(tabTo("push button", "Shortcut")) << eventsSinceMark();
  markEvents();
  ASSERT_TRUE(xdotool({"key", "space"}));
  EXPECT_TRUE(
      hears("object:property-change:accessible-description\t0\tpush button\tShortcut\t"
            "Press shortcut..."))
      << eventsSinceMark();
  markEvents();
  auto recorded = platform::Button::withTitle("Ctrl+Alt+K");
  recorded->setFrame(shortcut->frame());
  recorded->setAccessibilityLabel("Shortcut");
  shortcut->removeFromSuperview();
  editor->addSubview(recorded);
  EXPECT_TRUE(hears("object:state-changed:focused\t1\tpush button\tShortcut\t"))
      << eventsSinceMark();

  // A pop-up removed while its menu is open: the menu stands on its own, and closes with
  // nothing to tell.
  ASSERT_TRUE(tabTo("combo box", "Font")) << eventsSinceMark();
  ASSERT_TRUE(xdotool({"key", "alt+Down"}));
  ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  QWidget* open = QApplication::activePopupWidget();
  for (const auto& view : std::vector(editor->subviews())) {
    if (dynamic_cast<platform::PopUpButton*>(view.get())) view->removeFromSuperview();
  }
  QAccessibleInterface* above = QAccessible::queryAccessibleInterface(open)->parent();
  ASSERT_TRUE(above);
  EXPECT_TRUE(above->isValid());
  EXPECT_EQ(above->role(), QAccessible::Application);
  markEvents();
  ASSERT_TRUE(xdotool({"keydown", "Escape"}));
  ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  ASSERT_TRUE(xdotool({"keyup", "Escape"}));
  // The next focus the reader hears is Tab's, with none on the way.
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  EXPECT_TRUE(hears("object:state-changed:focused\t1\t")) << eventsSinceMark();
  EXPECT_EQ(heard("object:state-changed:focused\t1\tcombo box\t"), 0u) << eventsSinceMark();
}

// A window that opens with nothing focused is heard with the texts it opens with, up to its
// first control (a tag demo's title and explanation).
TEST_F(QtScreenReaderTest, HearsTheTextsAWindowOpensWith) {
  RUN_UNDER_OWN_BUS();
  showForm();
  if (!listenToEvents()) GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  markEvents();
  auto other = std::make_shared<Window>(Rect(200, 200, 300, 200), StyleMask::titled);
  other->setTitle("Flagrig");
  auto demo = FormHost::make([](FormHost&) {
    return VStack({Text("Tag your first window"), Text("Click the button below."),
                   Button("Tag a Window", [] {}), Text("Not read")})
        .padding(20);
  });
  auto shown = desktop().presentForm(*other, demo);
  other->makeKeyAndOrderFront();
  EXPECT_TRUE(
      hears("object:state-changed:showing\t1\tnotification\tTag your first window. Click "
            "the button below.\t"))
      << eventsSinceMark();
  other->close();
}

// A window that draws views, not a form (a tag): a frame named as it says, whose children are
// its controls, an editable field among them with its words.
TEST_F(QtScreenReaderTest, ReadsTheControlsOfAWindowThatDrawsViews) {
  RUN_UNDER_OWN_BUS();
  struct Tag final : Window {
    using Window::Window;
    std::string accessibilityTitle() const override { return "Tag: deploy box"; }
  };
  auto tag = std::make_shared<Tag>(Rect(300, 300, 160, 26), StyleMask::borderless);
  auto field = std::make_shared<TextField>(Rect(20, 4, 100, 18));
  field->setEditable(true);
  field->setStringValue("deploy box");
  field->setAccessibilityLabel("Label");
  tag->contentView()->addSubview(field);
  int closes = 0;
  auto close = Button::withTitle("\u00d7", [&](Control&) { ++closes; });
  close->setFrame(Rect(134, 4, 18, 18));
  close->setAccessibilityLabel("Close");
  tag->contentView()->addSubview(close);
  tag->orderFrontRegardless();
  int code = 0;
  std::string tree = reader({"tree", "Tag: deploy box"}, &code);
  if (code == 3) {
    skip("the reader could not reach the AT-SPI bus");
    GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  }
  ASSERT_EQ(code, 0) << tree;
  EXPECT_NE(elementLine(tree, "frame", "Tag: deploy box"), "") << tree;
  std::string label = elementLine(tree, "text", "Label");
  EXPECT_TRUE(hasState(label, "editable")) << tree;
  EXPECT_EQ(label.substr(label.rfind('\t') + 1), "deploy box") << label;
  EXPECT_EQ(reader({"do", "Close", "press"}, &code), "press\n");
  ASSERT_TRUE(runUntil([&] { return closes > 0; }));
  tag->close();

  // The colour panel: its wheel, with the colour as its value, and its accessory's hex field.
  auto accessory = std::make_shared<View>(Rect(0, 0, 200, 28));
  auto hexField = std::make_shared<TextField>(Rect(38, 3, 82, 22));
  hexField->setEditable(true);
  hexField->setStringValue("#E0301E");
  hexField->setAccessibilityLabel("Hex");
  accessory->addSubview(hexField);
  auto& panel = ColorPanel::shared();
  panel.setAccessoryView(accessory);
  panel.setColor(Color::sRGB(224 / 255.0, 48 / 255.0, 30 / 255.0));
  panel.orderFront();
  tree = reader({"tree", "Color wheel"}, &code);
  ASSERT_EQ(code, 0) << tree;
  EXPECT_NE(tree.find("color chooser\tColor wheel\t"), std::string::npos) << tree;
  std::string hex = elementLine(tree, "text", "Hex");
  EXPECT_TRUE(hasState(hex, "editable")) << tree;
  EXPECT_EQ(hex.substr(hex.rfind('\t') + 1), "#E0301E") << hex;
  panel.close();
}

// A menu as a reader meets it: it is no window's child, so a reader hears it through the item
// that has the focus, and as it opens its first item takes the focus. Items are named by their
// titles alone, the shortcut being their action's key binding in the "mnemonic;path;accelerator"
// form readers speak the accelerator of; the action chooses the item as a click does, once.
TEST_F(QtScreenReaderTest, HearsAMenuOpenAndReadsItsItemsTitleAndShortcutApart) {
  RUN_UNDER_OWN_BUS();
  int chosen = 0;
  auto menu = std::make_shared<Menu>("Status");
  menu->addItem(std::make_shared<MenuItem>(
      "Settings…", [](MenuItem&) {}, ","));
  menu->addItem(std::make_shared<MenuItem>(
      "Tag a Window", [&](MenuItem&) { ++chosen; }, "t"));
  std::string out =
      (std::filesystem::temp_directory_path() / ("flagrig-reader-menu-" + std::to_string(getpid())))
          .string();
  listener_ = spawnReader({"listen", "Tag a Window", "press"}, out);
  if (!runUntil([&] { return readFile(out).rfind("ready", 0) == 0; }, 30)) {
    skip("the reader could not reach the AT-SPI bus");
    GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  }
  // The bridge hears of the listener a moment after it registered: the menu opens again until
  // its opening is heard. No key is pressed.
  auto heardOpening = [&] {
    return readFile(out).find("menu item\tSettings…\t") != std::string::npos;
  };
  bool opened = false;
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    desktop().showMenu(*menu, Point{200, 200});
    opened = runUntil(heardOpening, 3);
    if (!opened && desktop().openPopup()) {
      desktop().openPopup()->close();
      ASSERT_TRUE(runUntil([&] { return !QApplication::activePopupWidget(); }));
    }
  }
  ASSERT_TRUE(opened) << readFile(out);
  QMenu* open = desktop().openPopup();
  ASSERT_TRUE(open);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(open)->text(QAccessible::Name), "Status");
  // Down to the next item, which the reader presses as it hears it.
  ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(runUntil([&] { return chosen > 0; })) << readFile(out);
  std::string heard = readFile(out);
  EXPECT_NE(heard.find("menu item\tTag a Window\t"), std::string::npos) << heard;
  EXPECT_NE(heard.find("\tpress=;;<Control>t\n"), std::string::npos) << heard;
  EXPECT_NE(heard.find("\tpress=;;<Control>comma\n"), std::string::npos) << heard;
  EXPECT_EQ(heard.find("Tag a Window\tCtrl"), std::string::npos) << heard;
  // Chosen once, and its menu closed.
  ASSERT_TRUE(runUntil([&] { return !QApplication::activePopupWidget(); }));
  EXPECT_EQ(chosen, 1);
  std::filesystem::remove(out);
}

// A new tag as a reader meets it: the panel takes the keyboard with its label field, whose focus
// is heard (not only the window's); Tab reaches the close button, heard too, and Space on it
// closes the tag.
TEST_F(QtScreenReaderTest, HearsTheLabelOfANewTagAndTabsToItsCloseButton) {
  RUN_UNDER_OWN_BUS();
  std::string out =
      (std::filesystem::temp_directory_path() / ("flagrig-reader-tag-" + std::to_string(getpid())))
          .string();
  listener_ = spawnReader({"listen"}, out);
  if (!runUntil([&] { return readFile(out).rfind("ready", 0) == 0; }, 30)) {
    skip("the reader could not reach the AT-SPI bus");
    GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  }
  auto tag = std::make_shared<TagLikePanel>();
  tag->orderFrontRegardless();
  // The bridge hears of the listener a moment after it registered: the tag takes the keyboard
  // again until its label is heard, as the tag manager gives it.
  auto heardLabel = [&] { return readFile(out).find("text\tLabel\t") != std::string::npos; };
  bool heard = false;
  for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
    tag->makeFirstResponder(nullptr);
    tag->resignKey();
    tag->makeKey();
    tag->makeFirstResponder(tag->field);
    heard = runUntil(heardLabel, 3);
  }
  ASSERT_TRUE(heard) << readFile(out);
  std::string line;
  for (const auto& l : linesOf(readFile(out)))
    if (l.rfind("text\tLabel\t", 0) == 0) line = l;
  EXPECT_TRUE(hasState(line, "focused", 2) && hasState(line, "editable", 2)) << line;
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(runUntil([&] {
    return readFile(out).find("push button\tClose\t") != std::string::npos;
  })) << readFile(out);
  EXPECT_EQ(tag->firstResponder(), tag->closeButton);
  ASSERT_TRUE(xdotool({"key", "space"}));
  EXPECT_TRUE(runUntil([&] { return tag->closes == 1; }));
  tag->close();
  std::filesystem::remove(out);
}

// What readers are told of a window drawn from views, as Qt's bridge would pass it on: the view
// that has the keyboard, as the focus, once the window has it (a segmented control's chosen
// segment, as in a form); a slider's new value. A name that changed, once the focus moves on
// (not at every key typed into a tag's label), and the colour wheel's new colour go out with
// their words on the bridge's bus, where a reader hears them. Nothing at all while no reader
// listens.
TEST_F(QtScreenReaderTest, TellsReadersOfFocusNameAndValueChangesOfAWindowThatDrawsViews) {
  static std::vector<std::string>* told = nullptr;
  std::vector<std::string> events;
  told = &events;
  // In place of the bridge: what it would be told.
  auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
    QAccessibleInterface* element = event->accessibleInterface();
    if (!told || !element) return;
    std::string name = element->text(QAccessible::Name).toStdString();
    switch (event->type()) {
      case QAccessible::Focus:
        told->push_back("focus " + name);
        break;
      case QAccessible::ValueChanged:
        told->push_back(
            "value " + name + " " +
            static_cast<QAccessibleValueChangeEvent*>(event)->value().toString().toStdString());
        break;
      default:
        break;
    }
  });
  struct Restore {
    QAccessible::UpdateHandler handler;
    ~Restore() {
      QAccessible::installUpdateHandler(handler);
      told = nullptr;
    }
  } restore{previous};
  auto contains = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  };

  auto tag = std::make_shared<TagLikePanel>();
  tag->orderFrontRegardless();
  tag->makeKey();
  if (!std::getenv("FLAGRIG_SCREEN_READER_RESULT")) {
    // No reader (this process has no accessibility bus): nothing is built or told.
    ASSERT_FALSE(QAccessible::isActive());
    tag->makeFirstResponder(tag->field);
    ASSERT_TRUE(runUntil([&] { return tag->isKeyWindow(); }));
    runFor(0.2);
    tag->field->insertText("deploy");
    tag->selectKeyView(true);
    tag->closeButton->performKeyboardAction();
    EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
    tag->close();
  }
  RUN_UNDER_OWN_BUS();
  if (!runUntil([] { return QAccessible::isActive(); }, 30)) {
    skip("Qt did not take up the screen reader");
    GTEST_SKIP() << "Qt did not take up the screen reader";
  }
  if (!startListening()) GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  tag->field->setStringValue("deploy");
  // Once the panel has the keyboard on the X server too.
  auto hasKeyboard = [&](const Window& window) {
    QWidget* active = QApplication::activeWindow();
    return window.isKeyWindow() && active && active->winId() == window.windowNumber();
  };
  tag->makeKey();
  ASSERT_TRUE(runUntil([&] { return hasKeyboard(*tag); }));
  tag->makeFirstResponder(tag->field);
  EXPECT_TRUE(runUntil([&] { return contains("focus Label"); }))
      << ::testing::PrintToString(events);
  // The label's text is one run without attributes: a reader reading run by run gets it all.
  QAccessibleInterface* label = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->winId() == tag->windowNumber())
      label = elementNamed(QAccessible::queryAccessibleInterface(top), QStringLiteral("Label"));
  }
  ASSERT_TRUE(label && label->textInterface());
  int start = -1, end = -1;
  label->textInterface()->attributes(5, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(0, 6));
  // Typing renames the tag; the new name is told as Tab moves on, with its words.
  const std::string renamed =
      "object:property-change:accessible-name\t0\tframe\tTag: deploy box\tTag: deploy box";
  events.clear();
  markEvents();
  tag->field->insertText(" box");
  EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
  // Sent after the typing on the same connection: heard after anything the typing told.
  linuxbackend::tellVisible(label, true);
  ASSERT_TRUE(hears("object:state-changed:visible\t1\ttext\tLabel\t")) << eventsSinceMark();
  EXPECT_EQ(heard(renamed), 0u) << eventsSinceMark();
  tag->selectKeyView(true);
  EXPECT_EQ(events, (std::vector<std::string>{"focus Close"}));
  EXPECT_TRUE(hears(renamed)) << eventsSinceMark();
  tag->close();

  // The colour panel: its slider's value and the wheel's colour as they change.
  auto window = std::make_shared<Window>(Rect(100, 100, 200, 100), StyleMask::titled);
  auto well = std::make_shared<ColorWell>(Rect(20, 20, 44, 24));
  well->setColor(HSB{0, 1, 1}.color());
  window->contentView()->addSubview(well);
  desktop().application().activate();
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return hasKeyboard(*window); }));
  // Space on the well: the panel opens with the keyboard, on its wheel.
  well->performKeyboardAction();
  auto& panel = desktop().colorPanel();
  ASSERT_TRUE(runUntil([&] { return hasKeyboard(panel); }));
  EXPECT_TRUE(runUntil([&] { return contains("focus Color wheel"); }))
      << ::testing::PrintToString(events);
  events.clear();
  panel.selectKeyView(true);
  EXPECT_TRUE(runUntil([&] { return contains("focus Brightness"); }));
  markEvents();
  panel.sendEvent(Event::key(EventType::keyDown, KeyCode::downArrow, 0, ""));
  EXPECT_TRUE(contains("value Brightness 95")) << ::testing::PrintToString(events);
  EXPECT_TRUE(
      hears("object:property-change:accessible-description\t0\tcolor chooser\tColor wheel\t"
            "#F20000"))
      << eventsSinceMark();
  panel.close();

  auto shapes = std::make_shared<Window>(Rect(100, 100, 240, 60), StyleMask::titled);
  auto segments = SegmentedControl::withLabels({"Pill", "Rounded"}, SegmentTracking::selectOne);
  segments->setSelectedSegment(1);
  segments->sizeToFit();
  segments->setFrameOrigin({10, 10});
  segments->setAccessibilityLabel("Shape");
  shapes->contentView()->addSubview(segments);
  shapes->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return hasKeyboard(*shapes); }));
  events.clear();
  shapes->makeFirstResponder(segments);
  EXPECT_TRUE(runUntil([&] { return contains("focus Rounded"); }))
      << ::testing::PrintToString(events);
  shapes->close();
}

// An alert reads as an alert: its message is its name, its explanation a label in it, read once,
// and its buttons are pressed through their actions.
TEST_F(QtScreenReaderTest, ReadsAnAlertAsAnAlertAndPressesItsButtons) {
  RUN_UNDER_OWN_BUS();
  Alert alert;
  alert.setMessageText("The shortcut is taken");
  alert.setInformativeText("Another application uses control-shift-T.");
  alert.addButton("OK");
  alert.addButton("Cancel");
  std::string out = (std::filesystem::temp_directory_path() /
                     ("flagrig-reader-alert-" + std::to_string(getpid())))
                        .string();
  // The reader reads the alert, then presses "OK" twice, as fast as it can.
  listener_ = spawnReader({"tree", "The shortcut is taken", "OK", "press", "2"}, out);
  // A reader that ends without pressing ends the session too, behind whatever it pressed.
  int status = 0;
  bool readerEnded = false;
  std::function<void()> watch = [&] {
    if (waitpid(listener_, &status, WNOHANG) == listener_) {
      readerEnded = true;
      env().mainLoop->post([] { Application::shared().stopModal(-1); });
      return;
    }
    env().mainLoop->postAfter(0.1, watch);
  };
  watch();
  long response = alert.runModal();
  ASSERT_TRUE(runUntil([&] { return readerEnded; }, 60));
  listener_ = 0;
  std::string tree = readFile(out);
  std::filesystem::remove(out);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 3) {
    skip("the reader could not reach the AT-SPI bus");
    GTEST_SKIP() << "the AT-SPI bus cannot be reached";
  }
  // The second press answers false when the first has already ended the alert.
  ASSERT_TRUE(code == 0 || code == 5) << code << "\n" << tree;
  EXPECT_EQ(response, ModalResponse::firstButton) << tree;
  std::string line = elementLine(tree, "alert", "The shortcut is taken");
  ASSERT_NE(line, "") << tree;
  // The explanation is read once, from its label, not from the alert's description too.
  EXPECT_EQ(fieldOf(line, 2), "") << line;
  EXPECT_NE(elementLine(tree, "label", "Another application uses control-shift-T."), "") << tree;
  for (const char* button : {"OK", "Cancel"})
    EXPECT_EQ(fieldOf(elementLine(tree, "push button", button), 4), "press") << tree;
}

using platform::testing::bridgeDoAction;

// An action does what a click could do, once each, and a refused one answers false: nothing on a
// disabled control, on a form under its dialog (its hosted view's controls too), under another
// window's modal session, on a window minimised, unmapped by another client or ordered out, on a
// control the form removed, on an alert that has ended (the second of two quick presses must not
// end the alert after it), on a closed menu's item.
TEST_F(QtScreenReaderTest, AnActionWorksOnlyWhereAClickCouldAndARefusedOneAnswersFalse) {
  auto drain = [&] {
    bool ran = false;
    env().mainLoop->post([&] { ran = true; });
    return runUntil([&] { return ran; });
  };
  auto press = QStringLiteral("press");
  editor = std::make_shared<View>(Rect(0, 0, 200, 30));
  int adds = 0;
  auto add = platform::Button::withTitle("Add", [&adds](Control&) { ++adds; });
  add->setFrame(Rect(10, 4, 60, 20));
  editor->addSubview(add);
  host = FormHost::make([this](FormHost& h) {
    std::vector<Node> rows{Button("Reset…", [this] { ++resets; }),
                           Button("Export", [this] { ++exports; }).disabled(true),
                           NativeView(editor).accessibilityLabel("Editor").frame({.height = 30}),
                           Button("Erase…", [] {})
                               .confirmationDialog(h.cell<bool>("confirm"), "Erase everything?",
                                                   std::nullopt, {cancel("Cancel", [] {})})};
    if (h.cell("more", true).get()) rows.push_back(Button("Later", [] {}));
    return VStack(std::move(rows));
  });
  window = std::make_shared<Window>(Rect(100, 100, 300, 200),
                                    StyleMask::titled | StyleMask::miniaturizable);
  window->setTitle("Form");
  presentAndWait();
  auto* root = QAccessible::queryAccessibleInterface(renderer->rootWidget());
  auto* reset = elementNamed(root, QStringLiteral("Reset…"));
  auto* addElement = elementNamed(root, QStringLiteral("Add"));
  auto* later = elementNamed(root, QStringLiteral("Later"));
  ASSERT_TRUE(reset && addElement && later);
  EXPECT_EQ(bridgeDoAction(reset, press), true);
  EXPECT_EQ(bridgeDoAction(reset, press), true);
  EXPECT_EQ(bridgeDoAction(elementNamed(root, QStringLiteral("Export")), press), false);
  EXPECT_EQ(bridgeDoAction(addElement, press), true);
  ASSERT_TRUE(drain());
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(exports, 0);

  // Under the form's dialog, whose modal session runs inside this wait.
  host->cell<bool>("confirm").set(true);
  std::optional<bool> resetUnderDialog, addUnderDialog;
  ASSERT_TRUE(runUntil([&] {
    if (!resetUnderDialog && renderer->dialogWindow() && renderer->dialogWindow()->isVisible()) {
      resetUnderDialog = bridgeDoAction(reset, press);
      addUnderDialog = bridgeDoAction(addElement, press);
      renderer->dialogRenderer()->host()->pressKey(Key::escape);
    }
    return resetUnderDialog && !renderer->dialogWindow();
  }));
  EXPECT_EQ(resetUnderDialog, false);
  EXPECT_EQ(addUnderDialog, false);

  // Minimised, then shown again; unmapped by another client.
  QWidget* native = renderer->rootWidget()->window();
  std::string xid = std::to_string(native->winId());
  auto exposed = [&] { return native->windowHandle()->isExposed() && !native->isMinimized(); };
  ASSERT_TRUE(xdotool({"windowminimize", xid}));
  ASSERT_TRUE(runUntil([&] { return !exposed(); }));
  EXPECT_EQ(bridgeDoAction(reset, press), false);
  EXPECT_EQ(bridgeDoAction(addElement, press), false);
  ASSERT_TRUE(xdotool({"windowactivate", xid}));
  ASSERT_TRUE(runUntil(exposed));
  EXPECT_EQ(bridgeDoAction(reset, press), true);
  ASSERT_TRUE(xdotool({"windowunmap", xid}));
  ASSERT_TRUE(runUntil([&] { return !exposed(); }));
  EXPECT_EQ(bridgeDoAction(reset, press), false);
  ASSERT_TRUE(xdotool({"windowmap", xid}));
  ASSERT_TRUE(runUntil(exposed));
  ASSERT_TRUE(drain());
  EXPECT_EQ(resets, 3);
  EXPECT_EQ(adds, 1);

  // A control the form removed, before Qt deletes its widget.
  host->cell<bool>("more").set(false);
  host->renderNow();
  EXPECT_EQ(bridgeDoAction(later, press), false);

  // An alert's button pressed once it is on screen, and once more after its alert ended, while
  // the next alert runs; the form's button pressed under the alert.
  Alert first;
  first.setMessageText("First");
  first.addButton("OK");
  QAccessibleInterface* ok = nullptr;
  std::optional<bool> underAlert, okAnswer, stale;
  std::function<void()> pressOk = [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* shown = QAccessible::queryAccessibleInterface(top);
      if (top->isVisible() && top->windowHandle()->isExposed() && shown &&
          shown->text(QAccessible::Name) == "First")
        ok = elementNamed(shown, QStringLiteral("OK"));
    }
    if (!ok) {
      env().mainLoop->postAfter(0.02, pressOk);
      return;
    }
    underAlert = bridgeDoAction(reset, press);
    okAnswer = bridgeDoAction(ok, press);
  };
  env().mainLoop->post(pressOk);
  ASSERT_EQ(first.runModal(), ModalResponse::firstButton);
  EXPECT_EQ(underAlert, false);
  EXPECT_EQ(okAnswer, true);
  Alert second;
  second.setMessageText("Second");
  second.addButton("Yes");
  second.addButton("No");
  env().mainLoop->post([&] {
    stale = bridgeDoAction(ok, press);
    // "No" a pass later, so that a session ended by the stale press has already ended.
    env().mainLoop->postAfter(0.05, [&] { second.buttons()[1]->performClick(); });
  });
  EXPECT_EQ(second.runModal(), ModalResponse::firstButton + 1);
  EXPECT_EQ(stale, false);
  window->orderOut();
  EXPECT_EQ(bridgeDoAction(reset, press), false);
  ASSERT_TRUE(drain());
  EXPECT_EQ(resets, 3);

  // A menu item's action after its menu closed.
  int chosen = 0;
  auto menu = std::make_shared<Menu>("Status");
  menu->addItem(std::make_shared<MenuItem>(
      "Tag a Window", [&](MenuItem&) { ++chosen; }, "t"));
  desktop().showMenu(*menu, Point{200, 200});
  ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  auto* qmenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(qmenu && !qmenu->actions().isEmpty());
  auto* item = QAccessible::queryAccessibleInterface(qmenu->actions().front());
  ASSERT_TRUE(item && item->actionInterface());
  qmenu->close();
  EXPECT_EQ(bridgeDoAction(item, press), false);
  ASSERT_TRUE(drain());
  EXPECT_EQ(chosen, 0);
}

// Any process on the accessibility bus may send any request to any element. What costs us in
// proportion to its arguments is checked before anything is built (editable text on a label at
// offset 2^31-1, the extents of two billion characters, the ranges inside a huge rectangle), and
// what an element refuses answers false, or with an error for a value: editable text where no
// element offers any, a read-only text's caret and selection, a value that is no finite number
// or where a click could not reach the slider. Requests an element takes still work.
TEST_F(QtScreenReaderTest, ARequestOverTheBusIsCheckedBeforeItCostsAndARefusedOneAnswersFalse) {
  RUN_UNDER_OWN_BUS();
  showForm();
  auto panel = std::make_shared<Window>(Rect(560, 120, 220, 60), StyleMask::titled);
  panel->setTitle("Panel");
  auto slider = std::make_shared<Slider>(Rect(10, 20, 180, 20));
  slider->setRange(0, 100);
  slider->setDoubleValue(30);
  slider->setAccessibilityLabel("Brightness");
  panel->contentView()->addSubview(slider);
  panel->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return QAccessible::isActive(); }, 30));
  QWidget* panelNative = nullptr;
  ASSERT_TRUE(runUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->winId() == panel->windowNumber()) panelNative = top;
    }
    return panelNative && panelNative->windowHandle()->isExposed();
  }));
  // A reader's own connection to the accessibility bus.
  QDBusReply<QString> address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
      "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
  ASSERT_TRUE(address.isValid());
  QDBusConnection reader = QDBusConnection::connectToBus(address.value(), "hostile-reader");
  ASSERT_TRUE(reader.isConnected());
  const QString us = QDBusConnection("a11y").baseService();
  QAccessibleInterface* form =
      QAccessible::queryAccessibleInterface(renderer->rootWidget()->window());
  QAccessibleInterface* label = elementNamed(form, "Signed out");
  QAccessibleInterface* heading = elementNamed(form, "Controls");
  QAccessibleInterface* font = elementNamed(form, "Font");
  QAccessibleInterface* brightness =
      elementNamed(QAccessible::queryAccessibleInterface(panelNative), "Brightness");
  ASSERT_TRUE(label && heading && font && brightness && brightness->valueInterface());
  auto ask = [&](QAccessibleInterface* element, const QString& interface, const QString& member,
                 const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        us, "/org/a11y/atspi/accessible/" + QString::number(QAccessible::uniqueId(element)),
        interface, member);
    call.setArguments(arguments);
    QDBusPendingCall pending = reader.asyncCall(call);
    EXPECT_TRUE(runUntil([&] { return pending.isFinished(); }, 30));
    return pending.reply();
  };
  auto setValue = [&](const QVariant& value) {
    return ask(brightness, "org.freedesktop.DBus.Properties", "Set",
               {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"),
                QVariant::fromValue(QDBusVariant(value))});
  };
  constexpr int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
  const QString editable = "org.a11y.atspi.EditableText", text = "org.a11y.atspi.Text";
  struct Refused {
    QAccessibleInterface* element;
    QString interface, member;
    QVariantList arguments;
  };
  for (const auto& [element, interface, member, arguments] : std::vector<Refused>{
           {label, editable, "InsertText", {most, QString("x"), 1}},
           {label, editable, "InsertText", {0, QString("x"), most}},
           {heading, editable, "SetTextContents", {QString("Hijacked")}},
           {label, editable, "DeleteText", {0, most}},
           {label, editable, "CutText", {0, 3}},
           {label, editable, "CopyText", {0, 3}},
           {label, editable, "PasteText", {most}},
           {label, text, "SetCaretOffset", {most}},
           {label, text, "SetSelection", {0, 0, most}},
           {label, text, "AddSelection", {0, 3}},
           {label, text, "RemoveSelection", {0}},
           {font, text, "ScrollSubstringTo", {0, 3, 0u}},
           {font, editable, "InsertText", {most, QString("x"), most}},
       }) {
    SCOPED_TRACE((member + " on " + element->text(QAccessible::Name)).toStdString());
    QDBusMessage reply = ask(element, interface, member, arguments);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments(), QVariantList{false});
  }
  // Extents: of a range inside the text as before, of one beyond it none.
  QDBusMessage inside = ask(label, text, "GetRangeExtents", {0, 3, 0u});
  EXPECT_EQ(inside.type(), QDBusMessage::ReplyMessage);
  for (auto [start, end] : {std::pair{0, most}, {least, -1}, {most - 1, most}, {5, 2}}) {
    QDBusMessage reply = ask(label, text, "GetRangeExtents", {start, end, 0u});
    EXPECT_EQ(reply.arguments(), (QVariantList{0, 0, 0, 0})) << start << ".." << end;
  }
  QDBusMessage ranges =
      ask(label, text, "GetBoundedRanges", {least / 2, least / 2, most, most, 0u, 0u, 0u});
  ASSERT_EQ(ranges.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(ranges.signature(), "a(iisv)");
  // Values: none that is no finite number, none out of a click's reach.
  for (const QVariant& value :
       {QVariant(std::nan("")), QVariant(std::numeric_limits<double>::infinity()),
        QVariant("loud")}) {
    EXPECT_EQ(setValue(value).type(), QDBusMessage::ErrorMessage) << value.toString().toStdString();
  }
  QDBusMessage taken = setValue(60.0);
  EXPECT_EQ(taken.type(), QDBusMessage::ReplyMessage) << taken.errorMessage().toStdString();
  EXPECT_TRUE(runUntil([&] { return slider->doubleValue() == 60; }));
  panel->orderOut();
  ASSERT_TRUE(runUntil([&] { return !panelNative->isVisible(); }));
  EXPECT_EQ(setValue(20.0).type(), QDBusMessage::ErrorMessage);
  // Nothing changed, and what a reader reads is as it was.
  runFor(0.1);
  EXPECT_EQ(slider->doubleValue(), 60);
  EXPECT_EQ(ask(label, text, "GetText", {0, -1}).arguments(), QVariantList{QString("Signed out")});
  EXPECT_EQ(heading->text(QAccessible::Name), "Controls");
  panel->close();
}

}  // namespace
}  // namespace platform::forms
