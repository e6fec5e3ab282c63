#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "Platform/Linux/XdgAutostartLoginItem.h"
#include "Support/TemporaryDirectory.h"
#include "Support/WaitForState.h"

namespace platform::testing {
namespace {

using linuxbackend::LoginItemError;
using linuxbackend::XdgAutostartLoginItem;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program that is there: the session does not start an entry whose program is not.
constexpr const char* installedProgram = "/bin/true";

// A small script at `path` (its folders made), executable.
void makeProgram(const std::filesystem::path& path, const std::string& body = "") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(XdgAutostartLoginItemTest, RegistersAnAutostartEntryAndRemovesIt) {
  TemporaryDirectory directory;
  auto installed = directory.path() / "my \"apps\"" / "flagrig";
  makeProgram(installed);
  XdgAutostartLoginItem item(directory.path(), installed);
  EXPECT_EQ(item.status(), XdgAutostartLoginItem::Status::notRegistered);
  item.registerItem();
  EXPECT_EQ(item.status(), XdgAutostartLoginItem::Status::enabled);
  EXPECT_EQ(item.entryPath(), directory.path() / "autostart" / "flagrig.desktop");
  auto text = contents(item.entryPath());
  EXPECT_NE(text.find("Exec=\"" + directory.path().string() + "/my \\\\\"apps\\\\\"/flagrig\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=flagrig\n"), std::string::npos) << "the installed theme icon";
  // Registering again replaces the entry; unregistering twice is fine.
  item.registerItem();
  item.unregisterItem();
  item.unregisterItem();
  EXPECT_EQ(item.status(), XdgAutostartLoginItem::Status::notRegistered);
}

// Exec= is a string value (its backslashes escaped once more) holding a quoted argument, and a
// bare % starts a field code, so "%u" in a folder name would run the wrong program.
TEST(XdgAutostartLoginItemTest, ExecQuotesEveryPathAsTheDesktopEntryFormatSays) {
  struct Case {
    const char* path;
    const char* exec;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/usr/bin/flagrig", R"(Exec="/usr/bin/flagrig")"},
           // GLib and systemd look the program up before undoing %%: env is the program.
           {"/home/u/%u/flagrig", R"(Exec=/usr/bin/env "/home/u/%%u/flagrig")"},
           {"/opt/100%/%%f", R"(Exec=/usr/bin/env "/opt/100%%/%%%%f")"},
           {"/opt/my \"apps\"/flagrig", R"(Exec="/opt/my \\"apps\\"/flagrig")"},
           {"/opt/a\\b/flagrig", R"(Exec="/opt/a\\\\b/flagrig")"},
           {"/opt/$HOME/flagrig", R"(Exec="/opt/\\$HOME/flagrig")"},
           {"/opt/`id`/flagrig", R"(Exec="/opt/\\`id\\`/flagrig")"},
           {"/opt/tab\there/flagrig", R"(Exec="/opt/tab\there/flagrig")"},
           {"/opt/it's; rm -rf ~/flagrig", R"(Exec="/opt/it's; rm -rf ~/flagrig")"},
       }) {
    TemporaryDirectory directory;
    XdgAutostartLoginItem item(directory.path(), c.path);
    item.registerItem();
    auto text = contents(item.entryPath());
    EXPECT_NE(text.find(std::string(c.exec) + "\n"), std::string::npos) << c.path << "\n" << text;
  }
}

// What the entry is for: the program starts at login. GLib's reading (gio launch, as
// gnome-session and most desktops start autostart entries) and systemd's autostart generator,
// over paths with every character the quoting rules name.
TEST(XdgAutostartLoginItemTest, TheEntryStartsTheProgramUnderGioAndSystemd) {
  namespace fs = std::filesystem;
  if (std::system("command -v gio >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gio is not installed (libglib2.0-bin)";
  const fs::path generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
  for (std::string folder : {"plain", "100%", "%u", "%%f", "a\\b", "my \"apps\"", "$HOME", "`id`",
                             "it's; x", "tab\there"}) {
    TemporaryDirectory directory;
    auto program = directory.path() / "bin" / folder / "flagrig";
    auto marker = directory.path() / "launched";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    XdgAutostartLoginItem item(directory.path() / "config", program);
    item.registerItem();
    std::string launch = "env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: gio launch '" +
                         item.entryPath().string() + "' >/dev/null 2>&1";
    if (std::system(launch.c_str()) != 0) {
      ADD_FAILURE() << folder << ": gio cannot start the entry\n" << contents(item.entryPath());
    } else {
      EXPECT_TRUE(pollUntil([&] { return contents(marker) == program.string(); }))
          << folder << " started " << contents(marker);
    }
    // systemd's generator undoes backslash escapes once more than the rules say (`a\b` comes out
    // as a backspace), so no entry names such a path for both it and GLib: GLib is the rule.
    if (!fs::exists(generator) || folder.find('\\') != std::string::npos) continue;
    auto units = directory.path() / "units";
    fs::create_directory(units);
    std::string generate = "XDG_CONFIG_HOME='" + (directory.path() / "config").string() +
                           "' XDG_CONFIG_DIRS=/nonexistent " + generator.string() + " '" +
                           units.string() + "' '" + units.string() + "' '" + units.string() +
                           "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(generate.c_str()), 0) << folder;
    EXPECT_TRUE(fs::exists(units / "app-flagrig@autostart.service"))
        << folder << ": systemd does not find the program";
  }
}

// The entry as the desktop-entry rules (and GLib) read it: blanks around `=`, CRLF line ends,
// a NUL ending a line, booleans as "1"/"0", a repeated group, keys of other groups, localised
// keys and comments that do not count.
TEST(XdgAutostartLoginItemTest, AnEntryTheUserDisabledIsNotRegistered) {
  using Status = XdgAutostartLoginItem::Status;
  using namespace std::string_literals;
  struct Case {
    std::string added;
    Status expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Hidden=true\n", Status::notRegistered},
           {"Hidden=true\0 or not\n"s, Status::notRegistered},
           {"\n[Desktop Entry]\nHidden=true\n", Status::notRegistered},
           {"Hidden = true\n", Status::notRegistered},
           {"Hidden=true\r\n", Status::notRegistered},
           {"  Hidden\t=  true  \r\n", Status::notRegistered},
           {"Hidden=1\n", Status::notRegistered},
           {"X-GNOME-Autostart-enabled = false\r\n", Status::notRegistered},
           {"X-GNOME-Autostart-enabled=0\n", Status::notRegistered},
           {"Hidden=false\n", Status::enabled},
           {"Hidden[de]=true\n", Status::enabled},
           {"# Hidden=true\n", Status::enabled},
           {"\n[Desktop Action quit]\nHidden=true\n", Status::enabled},
       }) {
    TemporaryDirectory directory;
    XdgAutostartLoginItem item(directory.path(), installedProgram);
    item.registerItem();
    // Written as a desktop's settings would rewrite it, all lines with the same ends.
    auto text = contents(item.entryPath()) + c.added;
    if (c.added.find('\r') != std::string::npos) {
      std::string crlf;
      for (char ch : text) {
        if (ch == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf.push_back('\r');
        crlf.push_back(ch);
      }
      text = crlf;
    }
    std::ofstream(item.entryPath(), std::ios::trunc) << text;
    EXPECT_EQ(item.status(), c.expected) << c.added;
  }
  // What GLib does not start at login at all, Flagrig's keys or not: it is not on, and being
  // no entry Flagrig wrote, it is left as it is.
  const std::string ours =
      "[Desktop Entry]\nType=Application\nName=Flagrig\nComment=Coloured tags on your "
      "windows\nExec=\"/usr/bin/flagrig\"\n";
  for (const std::string& text :
       {std::string(), "\xef\xbb\xbf" + ours, "Hidden=false\n" + ours, "[Other]\nExec=x\n" + ours,
        ours + "not a key\n", ours + "=true\n"}) {
    TemporaryDirectory directory;
    XdgAutostartLoginItem item(directory.path(), installedProgram);
    std::filesystem::create_directories(item.entryPath().parent_path());
    std::ofstream(item.entryPath()) << text;
    EXPECT_EQ(item.status(), Status::notRegistered) << text;
    EXPECT_THROW(item.registerItem(), LoginItemError) << text;
    EXPECT_EQ(contents(item.entryPath()), text);
  }
}

// GLib's own reading, as the session starts autostart entries: the file loads, is an
// application whose programs are there, has a command, is not hidden nor disabled, and is shown
// in this desktop.
bool glibWouldStart(const std::filesystem::path& entry) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) return false;
  const char* command = g_app_info_get_commandline(G_APP_INFO(info));
  bool enabled = !g_desktop_app_info_has_key(info, "X-GNOME-Autostart-enabled") ||
                 g_desktop_app_info_get_boolean(info, "X-GNOME-Autostart-enabled");
  bool starts = command && *command && enabled && !g_desktop_app_info_get_is_hidden(info) &&
                g_desktop_app_info_get_show_in(info, nullptr);
  g_object_unref(info);
  return starts;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// "On" is what the session would start: Flagrig's entry as a user or their desktop left it,
// compared with GLib's reading of the same file.
TEST(XdgAutostartLoginItemTest, OnIsWhatTheSessionWouldStart) {
  using Status = XdgAutostartLoginItem::Status;
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    Status expected;
    bool removeProgram = false;
    // A file GLib cannot load at all is no entry Flagrig wrote.
    bool loads = true;
  };
  auto appended = [](std::string line) { return [=](const std::string& t) { return t + line; }; };
  std::vector<Case> cases = {
      {"as written", appended(""), Status::enabled},
      {"the program moved away", appended(""), Status::notRegistered, true},
      {"an unterminated quote in Exec",
       [](const std::string& t) { return replaced(t, "flagrig\"\n", "flagrig\n"); },
       Status::notRegistered},
      {"no Exec", [](const std::string& t) { return replaced(t, "Exec=", "X-Exec="); },
       Status::notRegistered},
      {"a TryExec that is not there", appended("TryExec=/nonexistent/flagrig\n"),
       Status::notRegistered},
      {"a TryExec that is there", appended("TryExec=/bin/sh\n"), Status::enabled},
      {"Type=Link",
       [](const std::string& t) { return replaced(t, "Type=Application", "Type=Link"); },
       Status::notRegistered},
      {"no Type", [](const std::string& t) { return replaced(t, "Type=Application\n", ""); },
       Status::notRegistered},
      {"a key holding ]", appended("X-Odd]=1\n"), Status::notRegistered, false, false},
      {"Hidden=true ending in CR CR LF", appended("Hidden=true\r\r\n"), Status::notRegistered},
      {"Hidden and a form feed before =", appended("Hidden\f=true\n"), Status::notRegistered},
      {"autostart enabled neither true nor false",
       [](const std::string& t) {
         return replaced(t, "X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=yes");
       },
       Status::notRegistered},
      {"only shown in another desktop", appended("OnlyShowIn=NoSuchDesktop;\n"),
       Status::notRegistered},
      {"not shown in another desktop", appended("NotShowIn=NoSuchDesktop;\n"), Status::enabled},
  };
  for (const auto& c : cases) {
    TemporaryDirectory directory;
    auto installed = directory.path() / "bin" / "flagrig";
    makeProgram(installed);
    XdgAutostartLoginItem item(directory.path() / "config", installed);
    item.registerItem();
    auto edited = c.edit(contents(item.entryPath()));
    std::ofstream(item.entryPath(), std::ios::trunc) << edited;
    if (c.removeProgram) std::filesystem::remove(installed);
    EXPECT_EQ(glibWouldStart(item.entryPath()), c.expected == Status::enabled)
        << c.name << ": not what GLib does\n"
        << contents(item.entryPath());
    EXPECT_EQ(item.status(), c.expected) << c.name << "\n" << contents(item.entryPath());
    // Still Flagrig's own: turning it on again writes it afresh, for this program.
    if (c.removeProgram) makeProgram(installed);
    if (!c.loads) {
      EXPECT_THROW(item.registerItem(), LoginItemError) << c.name;
      continue;
    }
    item.registerItem();
    EXPECT_EQ(item.status(), Status::enabled) << c.name;
  }
}

// The temporary files of writes that never finished (a run killed mid-write, its process id
// perhaps in use again, even by this process) neither stop launch at login from being turned
// on or off nor stay for good. A write in progress (its file locked) is left alone, and a link
// is removed without touching what it leads to.
TEST(XdgAutostartLoginItemTest, AbandonedTemporaryFilesNeitherBlockNorStay) {
  namespace fs = std::filesystem;
  TemporaryDirectory directory;
  XdgAutostartLoginItem item(directory.path(), installedProgram);
  fs::create_directories(item.entryPath().parent_path());
  auto named = [&](const std::string& suffix) {
    auto path = item.entryPath();
    path += ".tmp-" + suffix;
    return path;
  };
  auto outside = directory.path() / "outside";
  std::ofstream(outside) << "kept";
  const std::vector<fs::path> abandoned = {named(std::to_string(::getpid())), named("1"),
                                           named(std::to_string(::getpid()) + "-7")};
  for (const auto& path : abandoned) std::ofstream(path) << "[Desktop Entry]\nName=Fla";
  fs::create_symlink(outside, named("link"));
  auto inProgress = named("99999-1");
  std::ofstream(inProgress) << "[Desktop";
  int writer = ::open(inProgress.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  item.registerItem();
  EXPECT_EQ(item.status(), XdgAutostartLoginItem::Status::enabled);
  for (const auto& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::is_symlink(named("link")));
  EXPECT_EQ(contents(outside), "kept");
  EXPECT_TRUE(fs::exists(inProgress)) << "a write in progress was removed";

  ::close(writer);
  std::ofstream(named(std::to_string(::getpid()))) << "";
  item.unregisterItem();
  EXPECT_EQ(item.status(), XdgAutostartLoginItem::Status::notRegistered);
  std::vector<std::string> left;
  for (const auto& file : fs::directory_iterator(item.entryPath().parent_path()))
    left.push_back(file.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

// Only a regular file of bounded size is read, and opening it never waits: a FIFO, a device (a
// link to /dev/zero), a folder, a link that leads nowhere or a huge file is not an entry. Nor is
// it Flagrig's: neither turning launch at login on nor off replaces or removes it.
TEST(XdgAutostartLoginItemTest, WhatIsNotARegularFileOfBoundedSizeIsNotReadNorTouched) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a link in a loop", [](const fs::path& p) { fs::create_symlink(p, p); }},
      {"a file of 100 MB",
       [](const fs::path& p) {
         std::ofstream(p) << "[Desktop Entry]\nName=Flagrig\nComment=Coloured tags on your "
                             "windows\n";
         fs::resize_file(p, 100 << 20);
       }},
  };
  for (const auto& c : cases) {
    TemporaryDirectory directory;
    XdgAutostartLoginItem item(directory.path(), installedProgram);
    fs::create_directories(item.entryPath().parent_path());
    c.plant(item.entryPath());
    auto type = fs::symlink_status(item.entryPath()).type();
    std::atomic<bool> done{false};
    XdgAutostartLoginItem::Status status{};
    std::thread reader([&] {
      status = item.status();
      done = true;
    });
    if (!pollUntil([&] { return done.load(); }, 5)) {
      // Held in open(2) by a FIFO: a writer lets it go, so that the test can end.
      int writer = ::open(item.entryPath().c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << c.name << ": reading the entry waited";
    }
    reader.join();
    EXPECT_EQ(status, XdgAutostartLoginItem::Status::notRegistered) << c.name;
    EXPECT_THROW(item.registerItem(), LoginItemError) << c.name;
    EXPECT_THROW(item.unregisterItem(), LoginItemError) << c.name;
    EXPECT_EQ(fs::symlink_status(item.entryPath()).type(), type) << c.name << " was replaced";
  }
}

// An entry is Flagrig's when its Name and Comment are those every version of Flagrig wrote,
// also once a desktop's settings disabled it. Another is the user's own: left as it is.
TEST(XdgAutostartLoginItemTest, OnlyFlagrigsOwnEntryIsReplacedOrRemoved) {
  struct Case {
    const char* name;
    std::string text;
    bool ours;
  };
  const std::string earlierVersion =
      "[Desktop Entry]\nType=Application\nName=Flagrig\nComment=Coloured tags on your "
      "windows\nExec=\"/opt/old/flagrig\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  for (const Case& c : std::initializer_list<Case>{
           {"an earlier version's", earlierVersion, true},
           {"an earlier version's, disabled in the desktop's settings",
            "[Desktop Entry]\r\nName = Flagrig\r\nComment= Coloured tags on your windows\r\n"
            "Exec=/opt/old/flagrig\r\nHidden=true\r\n",
            true},
           {"the user's own", "[Desktop Entry]\nType=Application\nName=Flagrig\nExec=flagrig\n",
            false},
           {"the user's own, with Flagrig's comment",
            "[Desktop Entry]\nName=My tags\nComment=Coloured tags on your windows\n"
            "Exec=flagrig --quiet\n",
            false},
           {"the user's own, disabled",
            "[Desktop Entry]\nName=Flagrig at login\nExec=flagrig\nHidden=true\n", false},
           {"Flagrig's keys in another group",
            "[Desktop Entry]\nName=Other\nExec=other\n[X]\nName=Flagrig\n"
            "Comment=Coloured tags on your windows\n",
            false},
       }) {
    TemporaryDirectory directory;
    XdgAutostartLoginItem item(directory.path(), installedProgram);
    std::filesystem::create_directories(item.entryPath().parent_path());
    std::ofstream(item.entryPath()) << c.text;
    if (c.ours) {
      item.registerItem();
      EXPECT_EQ(item.status(), XdgAutostartLoginItem::Status::enabled) << c.name;
      EXPECT_NE(contents(item.entryPath()).find("Exec=\"" + std::string(installedProgram) + "\"\n"),
                std::string::npos)
          << c.name;
      item.unregisterItem();
      EXPECT_FALSE(std::filesystem::exists(item.entryPath())) << c.name;
    } else {
      EXPECT_THROW(item.registerItem(), LoginItemError) << c.name;
      EXPECT_THROW(item.unregisterItem(), LoginItemError) << c.name;
      EXPECT_EQ(contents(item.entryPath()), c.text) << c.name << " was changed";
    }
  }
}

TEST(XdgAutostartLoginItemTest, FailuresThrow) {
  TemporaryDirectory directory;
  // The autostart folder cannot be made: a file stands in its way.
  std::ofstream(directory.path() / "autostart") << "x";
  XdgAutostartLoginItem blocked(directory.path(), "/usr/bin/flagrig");
  EXPECT_THROW(blocked.registerItem(), LoginItemError);
  // What an entry's value cannot hold: a line break, another control character, bytes that are
  // not UTF-8; and a relative path, which means nothing at login.
  for (const char* path : {"/usr/bin/flag\nrig", "/usr/bin/flag\rrig", "/usr/bin/flag\x1b[2Jrig",
                           "/usr/bin/flag\xffrig", "bin/flagrig"}) {
    XdgAutostartLoginItem refused(directory.path() / "b", path);
    EXPECT_THROW(refused.registerItem(), LoginItemError) << path;
    EXPECT_EQ(refused.status(), XdgAutostartLoginItem::Status::notRegistered) << path;
  }
}

}  // namespace
}  // namespace platform::testing
