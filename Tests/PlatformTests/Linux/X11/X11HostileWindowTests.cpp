#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include "Platform/Foundation/UnicodeText.h"
#include "X11DesktopTest.h"

namespace platform::testing {
namespace {

class X11HostileWindowTest : public X11DesktopTest {
 protected:
  // A window made by a client of ours that sets whatever properties it likes.
  xcb_window_t makeWindow(linuxbackend::X11Connection& client, int x, int y) {
    auto* c = client.raw();
    xcb_window_t w = xcb_generate_id(c);
    std::uint32_t values[] = {client.screen().black_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, client.root(), x, y, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      values);
    return w;
  }
  void set(linuxbackend::X11Connection& client, xcb_window_t w, xcb_atom_t property,
           xcb_atom_t type, std::uint8_t format, const void* data, std::uint32_t count) {
    xcb_change_property(client.raw(), XCB_PROP_MODE_REPLACE, w, property, type, format, count,
                        data);
  }
};

TEST_F(X11HostileWindowTest, GarbagePropertiesNeitherBreakTheListNorLeakThroughIt) {
  auto client = linuxbackend::X11Connection::open(desktop().display());
  ASSERT_TRUE(client);
  const auto& atoms = client->atoms();

  // A title of 200 KB of invalid UTF-8, a class without its terminator, a pid of the
  // wrong format, absurd frame extents, a thousand state atoms and unknown window types.
  auto hostile = makeWindow(*client, 50, 50);
  std::string huge(200000, '\xff');
  huge.replace(0, 6, "hello ");
  set(*client, hostile, atoms.netWmName, atoms.utf8String, 8, huge.data(),
      static_cast<std::uint32_t>(huge.size()));
  set(*client, hostile, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, "Evil", 4);
  set(*client, hostile, atoms.netWmPid, XCB_ATOM_CARDINAL, 8, "1234", 4);
  std::uint32_t extents[] = {0xffffffff, 5000000, 7, 0x80000000};
  set(*client, hostile, atoms.netFrameExtents, XCB_ATOM_CARDINAL, 32, extents, 4);
  std::vector<std::uint32_t> states(1000, atoms.netWmStateAbove);
  set(*client, hostile, atoms.netWmState, XCB_ATOM_ATOM, 32, states.data(),
      static_cast<std::uint32_t>(states.size()));
  std::uint32_t types[] = {12345, atoms.netWmWindowTypeDock};
  set(*client, hostile, atoms.netWmWindowType, XCB_ATOM_ATOM, 32, types, 2);
  xcb_map_window(client->raw(), hostile);

  // A window with no properties at all, a Latin-1 legacy title and a negative pid.
  auto bare = makeWindow(*client, 300, 300);
  xcb_map_window(client->raw(), bare);
  auto legacy = makeWindow(*client, 400, 400);
  set(*client, legacy, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, "caf\xe9", 4);
  std::uint32_t negative[] = {0xfffffff0};
  set(*client, legacy, atoms.netWmPid, XCB_ATOM_CARDINAL, 32, negative, 1);
  xcb_map_window(client->raw(), legacy);
  client->flush();

  ASSERT_TRUE(waitUntil([&] { return entry(hostile) && entry(bare) && entry(legacy); }));
  auto h = *entry(hostile);
  ASSERT_TRUE(h.name);
  EXPECT_LE(h.name->size(), 3 * 4096u);  // cut, and every bad byte became U+FFFD
  EXPECT_TRUE(UnicodeText::isValidUTF8(*h.name));
  EXPECT_EQ(h.name->rfind("hello ", 0), 0u);
  EXPECT_EQ(h.ownerName, "Evil");
  // No believable pid: the X server says which process made it (this one).
  EXPECT_EQ(h.pid, static_cast<std::int32_t>(::getpid()));
  EXPECT_EQ(h.layer, WindowServer::levelForKey(WindowLevelKey::dock));
  EXPECT_LT(h.bounds.width(), 10000);

  auto b = *entry(bare);
  EXPECT_FALSE(b.name);
  EXPECT_EQ(b.ownerName, "");
  EXPECT_EQ(b.pid, static_cast<std::int32_t>(::getpid()));
  EXPECT_EQ(b.layer, 0);

  auto l = *entry(legacy);
  EXPECT_EQ(l.name, "café");
  EXPECT_EQ(l.pid, static_cast<std::int32_t>(::getpid()));
}

TEST_F(X11HostileWindowTest, OverlongNamesAreCutBetweenCharacters) {
  auto client = linuxbackend::X11Connection::open(desktop().display());
  ASSERT_TRUE(client);
  std::string e;
  for (int i = 0; i < 3000; ++i) e += "\u00e9";
  // Cut at the read's bound (4096 bytes), each falls in the middle of an "é".
  std::string title = "a" + e;
  std::string wmClass = std::string("x\0y", 3) + e;
  auto w = makeWindow(*client, 50, 50);
  set(*client, w, client->atoms().netWmName, client->atoms().utf8String, 8, title.data(),
      static_cast<std::uint32_t>(title.size()));
  set(*client, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.data(),
      static_cast<std::uint32_t>(wmClass.size()));
  xcb_map_window(client->raw(), w);
  client->flush();
  ASSERT_TRUE(waitUntil([&] { return entry(w).has_value(); }));
  auto listed = *entry(w);
  EXPECT_EQ(listed.name, title.substr(0, 4095));
  EXPECT_EQ(listed.ownerName, wmClass.substr(2, 4093));
}

TEST_F(X11HostileWindowTest, TheProcessTheServerKnowsWinsOverTheIdAWindowClaims) {
  auto client = linuxbackend::X11Connection::open(desktop().display());
  ASSERT_TRUE(client);
  // Ids a client may give that are not its own: init's, one no process has, and one of a
  // process that has ended.
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::uint32_t claims[] = {1, 3999999, static_cast<std::uint32_t>(ended)};
  std::vector<xcb_window_t> windows;
  for (std::size_t i = 0; i < std::size(claims); ++i) {
    auto w = makeWindow(*client, 50 + 250 * static_cast<int>(i), 50);
    set(*client, w, client->atoms().netWmPid, XCB_ATOM_CARDINAL, 32, &claims[i], 1);
    xcb_map_window(client->raw(), w);
    windows.push_back(w);
  }
  client->flush();
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(windows.begin(), windows.end(), [&](auto w) { return entry(w); });
  }));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(claims[i]);
    EXPECT_EQ(entry(windows[i])->pid, static_cast<std::int32_t>(::getpid()));
  }
  // A claim changed later, read again with the window's other properties, does not win either.
  const std::uint32_t later = 3999998;
  set(*client, windows[0], client->atoms().netWmPid, XCB_ATOM_CARDINAL, 32, &later, 1);
  set(*client, windows[0], client->atoms().netWmName, client->atoms().utf8String, 8, "renamed", 7);
  client->flush();
  ASSERT_TRUE(waitUntil([&] { return entry(windows[0])->name == "renamed"; }));
  EXPECT_EQ(entry(windows[0])->pid, static_cast<std::int32_t>(::getpid()));
}

TEST_F(X11HostileWindowTest, WindowsThatComeAndGoWhileTheListIsReadAreSkipped) {
  auto client = linuxbackend::X11Connection::open(desktop().display());
  ASSERT_TRUE(client);
  std::vector<xcb_window_t> windows;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 5; ++i) {
      auto w = makeWindow(*client, 10 * i, 10 * round);
      xcb_map_window(client->raw(), w);
      windows.push_back(w);
    }
    client->flush();
    // Once the manager lists them, they go while its list still names them.
    waitUntil([&] { return entry(windows.back()).has_value(); }, 5);
    for (auto w : windows) xcb_destroy_window(client->raw(), w);
    client->flush();
    client->sync();
    auto snapshot = server().snapshot();
    ASSERT_TRUE(snapshot);
    windows.clear();
  }
  client->sync();
  ASSERT_TRUE(waitUntil([&] {
    connection().sync();
    auto snapshot = server().snapshot();
    for (const auto& w : snapshot->windows) {
      if (w.pid == static_cast<std::int32_t>(::getpid())) return false;
    }
    return true;
  }));
}

}  // namespace
}  // namespace platform::testing
