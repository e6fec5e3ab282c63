/*
 * Provides a gtest fixture for Qt desktop tests on a single Xvfb server that the first `SetUp`
 * starts and a global test environment ends after the last test. Each `SetUp` builds a simulated
 * environment with a real clock and run loop and installs an X11 `QtDesktop` on it. `TearDown`
 * ends the processes the test spawned, lets Qt run pending deletions, then takes the environment
 * down. The helpers query the X server directly through a separate xcb connection, kept for the
 * process, to read stacking, geometry, properties and size hints. They drive the pointer with
 * XTEST fake input and spin the main loop until a condition holds or a time limit passes.
 */
#include "QtDesktopTest.h"

#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QColor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/SharedInstance.h"
#include "Platform/Linux/LinuxEnvironment.h"
#include "Platform/Linux/SessionBus.h"
#include "Support/Qt/WindowScreenshot.h"

namespace platform::testing {

namespace {

std::unique_ptr<XvfbDesktop>& sharedDesktop() {
  static std::unique_ptr<XvfbDesktop> desktop;
  return desktop;
}

std::string& startFailure() {
  static std::string reason;
  return reason;
}

// Ends the shared X server after the last test, before the process exits.
class SharedDesktopEnder final : public ::testing::Environment {
 public:
  void TearDown() override { sharedDesktop().reset(); }
};
[[maybe_unused]] const auto* const ender =
    ::testing::AddGlobalTestEnvironment(new SharedDesktopEnder);

xcb_connection_t* probeConnection() {
  // Opened on first use and kept for the process; it needs the shared desktop to exist already.
  static xcb_connection_t* c = xcb_connect(sharedDesktop()->display().c_str(), nullptr);
  return c;
}

// The XTEST extension's FakeInput request, sent through xcb's generic request call.
xcb_extension_t xtest = {"XTEST", 0};
// Mirrors the 36-byte XTEST FakeInput request: `length` counts 4-byte units (9 × 4 = 36), and xcb
// fills in `major` from the extension.
struct FakeInput {
  std::uint8_t major = 0;
  std::uint8_t minor = 2;
  std::uint16_t length = 9;
  std::uint8_t type = 0;
  std::uint8_t detail = 0;
  std::uint8_t pad0[2] = {};
  std::uint32_t time = 0;
  xcb_window_t root = 0;
  std::uint8_t pad1[8] = {};
  std::int16_t rootX = 0;
  std::int16_t rootY = 0;
  std::uint8_t pad2[7] = {};
  std::uint8_t deviceid = 0;
};
static_assert(sizeof(FakeInput) == 36);

void fakeInput(xcb_connection_t* c, std::uint8_t type, std::uint8_t detail, xcb_window_t root,
               QPoint at) {
  FakeInput request;
  request.type = type;
  request.detail = detail;
  request.root = root;
  request.rootX = static_cast<std::int16_t>(at.x());
  request.rootY = static_cast<std::int16_t>(at.y());
  // xcb uses the two entries before the vector it is given for its own header, so the request goes
  // in the third entry and the fourth stays empty.
  iovec parts[4] = {};
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  // Two vector entries, extension opcode 2, and no reply is expected.
  xcb_protocol_request_t protocol = {2, &xtest, 2, 1};
  xcb_send_request(c, 0, parts + 2, &protocol);
}

}  // namespace

// Compares red, green and blue only, with alpha ignored. With a tolerance of 10, (250, 250, 250)
// is near white, but (240, 255, 255) is not.
bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

XvfbDesktop& QtDesktopTest::xdesktop() {
  return *sharedDesktop();
}

void QtDesktopTest::SetUp() {
  // The start is tried only once: a failure leaves its reason in `startFailure()`, and later tests
  // skip without retrying.
  if (!sharedDesktop() && startFailure().empty()) {
    sharedDesktop() = XvfbDesktop::start(startFailure());
    // Ensures a non-empty reason, so that a start that returned null without one is not retried
    // either.
    if (!sharedDesktop() && startFailure().empty()) startFailure() = "Xvfb could not be started";
  }
  if (!sharedDesktop()) GTEST_SKIP() << "no X server for the Qt desktop tests: " << startFailure();
  setenv("DISPLAY", sharedDesktop()->display().c_str(), 1);
  // As main does: without a bus of the test's own, Qt's D-Bus runs `dbus-launch --autolaunch`,
  // whose bus outlives the test and notes its address in the home.
  linuxbackend::SessionBus::preventAutolaunch();

  resetSharedInstances();
  sim_ = sim::makeSimEnvironment();
  Environment& e = *sim_->environment;
  e.clock = std::make_shared<SystemClock>();
  e.mainLoop = std::make_shared<RunLoop>(e.clock);
  e.backgroundPool = e.mainLoop;
  installEnvironment(sim_->environment);
  auto desktop = linuxbackend::makeX11Desktop(e.mainLoop);
  ASSERT_NE(desktop, nullptr) << "the X display " << sharedDesktop()->display() << " did not open";
  desktop_ = std::static_pointer_cast<linuxbackend::QtDesktop>(desktop);
  desktop_->setTerminateHandler([] { env().mainLoop->stop(); });
  e.desktop = desktop_;
}

void QtDesktopTest::TearDown() {
  for (pid_t pid : started_) xdesktop().end(pid);
  started_.clear();
  // A skipped `SetUp` built nothing, so there is nothing more to undo.
  if (!sim_) return;
  resetSharedInstances();
  env().mainLoop->discardPendingWork();
  // Let Qt delete what was released.
  if (desktop_) runFor(0.05);
  // The desktop is dropped from the environment before the environment itself is uninstalled.
  env().desktop.reset();
  desktop_.reset();
  installEnvironment(nullptr);
  sim_.reset();
}

bool QtDesktopTest::runUntil(const std::function<bool()>& condition, double seconds) {
  // Returns at once if the condition already holds, without running the loop.
  if (condition()) return true;
  bool met = false;
  // A repeating 10 ms timer in the common modes checks the condition and stops the loop once it
  // holds. A second timer stops the loop after `seconds`, and after the run both timers are
  // removed.
  auto check = loop().scheduleTimer(
      0.01, TimerKind::repeating,
      [&](Timer&) {
        if (condition()) {
          met = true;
          loop().stop();
        }
      },
      RunLoopModes::common());
  auto limit = loop().postAfter(seconds, [&] { loop().stop(); });
  loop().run();
  check->invalidate();
  limit->cancel();
  // Checks once more, since the condition may have become true just as the time limit stopped the
  // loop.
  return met || condition();
}

void QtDesktopTest::runFor(double seconds) {
  auto limit = loop().postAfter(seconds, [&] { loop().stop(); });
  loop().run();
}

QImage QtDesktopTest::screenshot(const std::string& name) {
  // Read from the server in this process: an xwd and ImageMagick pair per look took tens of
  // seconds on a loaded machine, with the main loop (and so the painting looked for) held.
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QImage();
  // The whole X screen, also when it is split into monitors (the primary one is only a part;
  // the grab's origin is the primary's).
  QRect all = screen->virtualGeometry().translated(-screen->geometry().topLeft());
  QImage image = screen->grabWindow(0, all.x(), all.y(), all.width(), all.height()).toImage();
  if (image.isNull()) return image;
  std::filesystem::path folder = screenshotFolder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Kept for a look afterwards; written aside and renamed, as other test processes may keep
  // one of the same name at the same moment.
  auto path = folder / (name + ".png");
  auto aside = folder / (name + ".png." + std::to_string(::getpid()));
  if (image.save(QString::fromStdString(aside.string()), "PNG"))
    std::filesystem::rename(aside, path, error);
  return image;
}

std::vector<std::uint32_t> QtDesktopTest::stacking() {
  xcb_connection_t* c = probeConnection();
  // Children of the root are listed bottom to top, so `result` keeps the stacking order.
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  std::vector<std::uint32_t> result;
  if (!tree) return result;
  auto* children = xcb_query_tree_children(tree);
  int count = xcb_query_tree_children_length(tree);
  // Only what is on screen: Qt keeps unmapped helper windows.
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  // All requests are sent before any reply is read, so the replies come back in one round trip
  // instead of one per window.
  for (int i = 0; i < count; ++i) {
    cookies.push_back(xcb_get_window_attributes(c, children[i]));
    geometries.push_back(xcb_get_geometry(c, children[i]));
  }
  for (int i = 0; i < count; ++i) {
    auto* attributes = xcb_get_window_attributes_reply(c, cookies[i], nullptr);
    auto* geometry = xcb_get_geometry_reply(c, geometries[i], nullptr);
    // The window manager's 1 x 1 helper off screen does not count either.
    bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry &&
                 geometry->x + geometry->width > 0 && geometry->y + geometry->height > 0;
    if (shown) result.push_back(children[i]);
    std::free(attributes);
    std::free(geometry);
  }
  std::free(tree);
  return result;
}

// Climbs parents until one is the root and returns the window just below it, which is the frame
// when a window manager reparents. Returns 0 when a query fails or after 16 levels.
std::uint32_t QtDesktopTest::topLevelOf(std::uint32_t window) {
  xcb_connection_t* c = probeConnection();
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  for (int i = 0; i < 16; ++i) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return 0;
    xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == root) return window;
    window = parent;
  }
  return 0;
}

QRect QtDesktopTest::frameOnRoot(std::uint32_t window) {
  std::uint32_t top = topLevelOf(window);
  if (top == 0) return QRect();
  xcb_connection_t* c = probeConnection();
  auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
  if (!g) return QRect();
  // The top-level's parent is the root, so x and y are already in root coordinates; the border is
  // added on both sides.
  QRect result(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
  std::free(g);
  return result;
}

std::uint32_t QtDesktopTest::atom(const std::string& name) {
  xcb_connection_t* c = probeConnection();
  // `only_if_exists` is 0, so an unknown name is created as a new atom. The result is 0 only when
  // there is no reply.
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  std::uint32_t result = reply ? reply->atom : 0;
  std::free(reply);
  return result;
}

std::vector<std::uint32_t> QtDesktopTest::property(std::uint32_t window, const std::string& name) {
  xcb_connection_t* c = probeConnection();
  // Reads up to 1 << 20 32-bit units of any type; values in 8- or 16-bit format give an empty
  // vector.
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
      nullptr);
  std::vector<std::uint32_t> values;
  if (reply && reply->format == 32) {
    auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
    // The value length is in bytes, so dividing by 4 gives the count of 32-bit values.
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

std::uint32_t QtDesktopTest::startXterm(const std::string& title, int x, int y, pid_t* pid) {
  pid_t p = xdesktop().spawn({"xterm", "-title", title, "-bg", "white", "-fg", "black", "-geometry",
                              "60x12+" + std::to_string(x) + "+" + std::to_string(y)});
  if (p <= 0) return 0;
  // Recorded so that `TearDown` ends the xterm even if the test fails early.
  started_.push_back(p);
  if (pid) *pid = p;
  // xdotool waits for the window to be mapped and names its id.
  auto out = std::filesystem::temp_directory_path() / ("flagrig-xterm-" + std::to_string(p));
  int status = xdesktop().run(
      {"sh", "-c",
       "xdotool search --sync --onlyvisible --name '^" + title + "$' > '" + out.string() + "'"});
  std::uint32_t found = 0;
  if (status == 0) {
    std::ifstream in(out);
    std::string line;
    if (std::getline(in, line)) {
      auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), found);
      if (ec != std::errc()) found = 0;
    }
  }
  std::filesystem::remove(out);
  if (!found) return 0;
  // Mapped is not drawn: the xterm paints its white body only once it gets to its exposure.
  // Its bottom right corner, away from the prompt and the cursor, shows when it has.
  bool drawn = runUntil([&] {
    QRect g = rootGeometry(found);
    // An 8 × 8 square inset 12 pixels from the bottom right corner must be white before the xterm
    // counts as drawn.
    return !g.isEmpty() && screenShows(QRect(g.right() - 12, g.bottom() - 12, 8, 8), Qt::white);
  });
  return drawn ? found : 0;
}

QRect QtDesktopTest::rootGeometry(std::uint32_t window) {
  xcb_connection_t* c = probeConnection();
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  auto* origin =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
  QRect rect;
  if (geometry && origin)
    rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
  std::free(geometry);
  std::free(origin);
  return rect;
}

bool QtDesktopTest::placedAsModelled(const Window& window) {
  if (!window.isVisible()) return false;
  std::uint32_t id = window.windowNumber();
  xcb_connection_t* c = probeConnection();
  auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  if (!viewable) return false;
  // A titled window should have been reparented into a frame, so being its own top-level means the
  // window manager has not framed it yet.
  if ((window.styleMask() & StyleMask::titled) && topLevelOf(id) == id) return false;
  Rect r = desktop().toRoot(window.contentRect());
  // The modelled rect is rounded to whole pixels: (10.4, 20.6, 300, 200) becomes (10, 21, 300,
  // 200).
  QRect modelled(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
                 static_cast<int>(std::lround(r.width())),
                 static_cast<int>(std::lround(r.height())));
  return rootGeometry(id) == modelled;
}

std::uint32_t QtDesktopTest::windowAt(QPoint point) {
  xcb_connection_t* c = probeConnection();
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_window_t window = root;
  // Descends from the root through the child containing the point, at most 32 levels deep. The
  // result is the deepest such window, or 0 if only the root contains it.
  for (int depth = 0; depth < 32; ++depth) {
    auto* reply = xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, root, window, static_cast<std::int16_t>(point.x()),
                                  static_cast<std::int16_t>(point.y())),
        nullptr);
    xcb_window_t child = reply ? reply->child : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    if (child == XCB_WINDOW_NONE) break;
    window = child;
  }
  return window == root ? 0 : window;
}

bool QtDesktopTest::oursAt(QPoint point) {
  std::uint32_t window = windowAt(point);
  if (!window) return false;
  for (QWindow* ours : QGuiApplication::allWindows()) {
    // Only windows that already have a native handle are compared, so no window is created here.
    if (ours->handle() && ours->winId() == window) return true;
  }
  return false;
}

QSize QtDesktopTest::minimumSizeHint(std::uint32_t window) {
  xcb_connection_t* c = probeConnection();
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
      nullptr);
  QSize minimum;
  // Flags first; the minimum width and height are the sixth and seventh values.
  constexpr std::uint32_t kMinimumSize = 1u << 4;
  // The PMinSize flag must be set and at least seven values present. Otherwise the empty QSize is
  // returned.
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 7 * 4) {
    auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    if (values[0] & kMinimumSize)
      minimum = QSize(static_cast<int>(values[5]), static_cast<int>(values[6]));
  }
  std::free(reply);
  return minimum;
}

bool QtDesktopTest::screenShows(QRect area, const QColor& colour) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || area.isEmpty()) return false;
  QImage pixels = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  // A grab clipped by the screen edge comes back smaller than `area` and counts as not showing the
  // colour.
  if (pixels.size() != area.size()) return false;
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      // Every pixel must be near the colour; one that is not ends the check.
      if (!near(pixels.pixelColor(x, y), colour)) return false;
    }
  }
  return true;
}

bool QtDesktopTest::clickAt(QPoint point) {
  xcb_connection_t* c = probeConnection();
  const auto* extension = xcb_get_extension_data(c, &xtest);
  // Without the XTEST extension on the server, no input can be faked.
  if (!extension || !extension->present) return false;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  fakeInput(c, XCB_MOTION_NOTIFY, 0, root, point);
  // Button 1 is pressed and released at the same point the pointer was moved to.
  fakeInput(c, XCB_BUTTON_PRESS, 1, root, point);
  fakeInput(c, XCB_BUTTON_RELEASE, 1, root, point);
  // A round trip: the server has done all three when it answers.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // Fails when the connection has broken, for instance on a request the server rejected.
  return !xcb_connection_has_error(c);
}

bool QtDesktopTest::xdotool(std::vector<std::string> arguments) {
  // Prepends the program name and reports success only on exit status 0.
  arguments.insert(arguments.begin(), "xdotool");
  return xdesktop().run(arguments) == 0;
}

}  // namespace platform::testing
