/*
 * Runs an Xfce panel with its settings daemon, and a dunst server, as child processes on a private
 * display and session bus, and reads their state back over D-Bus. The constructor writes both
 * configurations and notes the bus address; the start methods then launch a program and poll until
 * the bus, and for the panel the screen too, shows it ready. The readers tray_items() and
 * notifications() go through the same small helpers, where each call opens and closes its own
 * connection. A failed start leaves its reason in m_problem, while a failed read simply gives an
 * empty result.
 */
#include "real_desktop.hpp"

#include <gio/gio.h>
#include <glob.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e_kit.hpp"
#include "x_screen.hpp"

namespace wf::test {

namespace fs = std::filesystem;

namespace {

// The panel: one bar along the top of the screen holding the notification area alone, with
// icons of 24 pixels. Without a configuration the panel would first ask how to set itself up.
constexpr const char* panel_config = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="24"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)";

// dunst keeps a long history and lets nothing expire on its own: the test closes shown
// notifications into the history when it reads them.
constexpr const char* dunst_config = R"([global]
    history_length = 50
    sticky_history = yes
    idle_threshold = 0
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
)";

// Serves as both the bus name and the interface name in the property reads below.
constexpr const char* watcher = "org.kde.StatusNotifierWatcher";
constexpr const char* notifications_name = "org.freedesktop.Notifications";

// The first existing path among the patterns (shell wildcards allowed).
std::optional<fs::path> first_match(std::initializer_list<const char*> patterns) {
  // Patterns are tried in order, and only the first hit of each is considered: if that one is not
  // executable, the search moves on to the next pattern.
  for (const char* pattern : patterns) {
    glob_t found{};
    const bool matched = ::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    std::optional<fs::path> path;
    // Copied into a path of its own, because globfree releases the strings in gl_pathv.
    if (matched) path = found.gl_pathv[0];
    ::globfree(&found);
    if (path && ::access(path->c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// xfconfd is looked up by its install directories and not through program(), which searches PATH
// alone. The wildcard stands for one directory level under /usr/lib.
std::optional<fs::path> settings_daemon() {
  return first_match({"/usr/lib/*/xfce4/xfconf/xfconfd", "/usr/lib/xfce4/xfconf/xfconfd",
                      "/usr/libexec/xfconfd"});
}

// A program on PATH by its full path.
std::optional<fs::path> program(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string dirs(path);
  // With "/a:/b" (size 5) the pieces are 0 to 2 and 3 to 5, then start becomes 6 and the loop
  // ends. The <= also visits an empty last piece, as in "/a:", which gives the bare name relative
  // to the current directory.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A connection of its own to the bus at the address; null when it cannot be made.
GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  // The message-bus flag makes GIO register with the bus daemon (its Hello call); without it the
  // connection would have no unique name and could not call other names on the bus.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  return connection;
}

// One call; its reply or nothing. The time-out guards the test against a hung peer.
GVariant* call(const std::string& address, const char* name, const char* path,
               const char* interface, const char* method, GVariant* parameters) {
  GDBusConnection* connection = connect(address);
  if (connection == nullptr) {
    // The parameters arrive as a floating reference that a sent call would consume. With no call
    // to take them, they are sunk and released here so they do not leak.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* error = nullptr;
  // The reply is a tuple owned by the caller, who must unref it; null covers an error reply as
  // well as the time-out of 10'000 milliseconds.
  GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method,
                                                parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                10'000, nullptr, &error);
  g_clear_error(&error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return reply;
}

// Get answers with a tuple holding one variant; the value is unwrapped from both layers and handed
// over as a new reference for the caller to unref. Null means that the call failed, so callers
// cannot tell an absent peer from an absent property.
GVariant* property(const std::string& address, const char* name, const char* path,
                   const char* interface, const char* property_name) {
  GVariant* reply = call(address, name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property_name));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// A failed call counts as not owned, so this can be polled with eventually() while a program is
// still starting.
bool name_owned(const std::string& address, const char* name) {
  GVariant* reply = call(address, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// A text member of one dunst history entry ({"summary": <"...">, ...}).
std::string entry_text(GVariant* entry, const char* key) {
  // The lookup opens the variant around the member and checks its type, so a missing member and
  // one that is not a string both give an empty text.
  GVariant* value = g_variant_lookup_value(entry, key, G_VARIANT_TYPE_STRING);
  if (value == nullptr) return {};
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

std::string outputs(const ProgramRun* run) {
  return run == nullptr ? std::string() : run->output() + run->error_output();
}

}  // namespace

std::optional<std::string> RealDesktop::missing_program() {
  for (const char* name : {"xfce4-panel", "dunst"}) {
    if (!program(name)) return std::string(name);
  }
  if (!settings_daemon()) return std::string("xfconfd");
  return std::nullopt;
}

RealDesktop::RealDesktop(TempHome& home) : m_config(home.root() / "desktop") {
  const fs::path channels = m_config / "xfce4" / "xfconf" / "xfce-perchannel-xml";
  fs::create_directories(channels);
  write_file(channels / "xfce4-panel.xml", panel_config);
  fs::create_directories(m_config / "dunst");
  write_file(m_config / "dunst" / "dunstrc", dunst_config);
  // Set before either start method runs, since the programs find their configuration and cache
  // directories through these variables.
  home.set_env("XDG_CONFIG_HOME", m_config.string());
  home.set_env("XDG_CACHE_HOME", (home.root() / "cache").string());
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without a session bus the address stays empty; connections then fail, and the start methods
  // report that their program did not come up.
  m_bus = bus != nullptr ? bus : "";
}

RealDesktop::~RealDesktop() {
  // The panel first, so that it does not start again without its settings.
  if (m_panel) m_panel->terminate(std::chrono::seconds(5));
  // Each pointer is null if its start method was never called or returned before launching it.
  if (m_settings) m_settings->terminate(std::chrono::seconds(5));
  if (m_dunst) m_dunst->terminate(std::chrono::seconds(5));
}

bool RealDesktop::start_panel() {
  const auto daemon = settings_daemon();
  const auto panel = program("xfce4-panel");
  if (!daemon || !panel) {
    m_problem = "the panel is not installed";
    return false;
  }
  m_settings = std::make_unique<ProgramRun>(*daemon, std::vector<std::string>{});
  // The settings daemon serves the panel's configuration once it owns its bus name.
  if (!eventually([&] { return name_owned(m_bus, "org.xfce.Xfconf"); })) {
    m_problem = "xfconfd did not come up: " + outputs(m_settings.get());
    return false;
  }
  // No window manager runs on the test's display; the panel need not wait for one.
  m_panel = std::make_unique<ProgramRun>(*panel, std::vector<std::string>{"--disable-wm-check"});
  // Opened once and shared by all the polls below.
  XScreen screen;
  const bool up = eventually([&] {
    GVariant* hosted = property(m_bus, watcher, "/StatusNotifierWatcher", watcher,
                                "IsStatusNotifierHostRegistered");
    // The type is checked first because g_variant_get_boolean accepts nothing but a boolean.
    const bool registered = hosted != nullptr &&
                            g_variant_is_of_type(hosted, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(hosted) != FALSE;
    if (hosted != nullptr) g_variant_unref(hosted);
    // Both signs are needed: the host can be registered on the bus before its window can be seen,
    // and a test that looks at icons needs the window.
    if (!registered || !screen.connected()) return false;
    const auto window = screen.window_titled("xfce4-panel");
    return window && screen.viewable(*window);
  });
  if (!up) m_problem = "the panel's tray did not come up: " + outputs(m_panel.get());
  return up;
}

bool RealDesktop::start_notification_server() {
  const auto dunst = program("dunst");
  if (!dunst) {
    m_problem = "dunst is not installed";
    return false;
  }
  // The configuration is passed by path, so dunst reads exactly the file the constructor wrote.
  m_dunst = std::make_unique<ProgramRun>(
      *dunst, std::vector<std::string>{"-config", (m_config / "dunst" / "dunstrc").string()});
  const bool up = eventually([&] { return name_owned(m_bus, notifications_name); });
  if (!up) m_problem = "dunst did not come up: " + outputs(m_dunst.get());
  return up;
}

// An empty list means either that nothing is registered or that the watcher gave no usable answer;
// a test waiting for an item should poll.
std::vector<std::string> RealDesktop::tray_items() const {
  std::vector<std::string> items;
  GVariant* value = property(m_bus, watcher, "/StatusNotifierWatcher", watcher,
                             "RegisteredStatusNotifierItems");
  if (value == nullptr) return items;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** names = g_variant_get_strv(value, &count);
    for (gsize i = 0; i < count; ++i) items.emplace_back(names[i]);
    // g_variant_get_strv allocates only the array; the strings belong to value, so they are copied
    // before it is released and not freed one by one.
    g_free(names);
  }
  g_variant_unref(value);
  return items;
}

std::vector<RealDesktop::Notification> RealDesktop::notifications() const {
  std::vector<Notification> out;
  constexpr const char* path = "/org/freedesktop/Notifications";
  constexpr const char* commands = "org.dunstproject.cmd0";
  // Reading has a side effect: notifications on show disappear from the screen. The history call
  // follows even if this one fails, and would then miss those still showing.
  if (GVariant* closed = call(m_bus, notifications_name, path, commands, "NotificationCloseAll",
                              nullptr)) {
    g_variant_unref(closed);
  }
  GVariant* reply =
      call(m_bus, notifications_name, path, commands, "NotificationListHistory", nullptr);
  if (reply == nullptr) return out;
  // The reply is a tuple whose single child is the array of entries.
  GVariant* entries = g_variant_get_child_value(reply, 0);
  // dunst gives its history newest first.
  for (gsize i = g_variant_n_children(entries); i > 0; --i) {
    // The index counts down from the end to put the oldest first: three entries are read as 2, 1,
    // 0. Since gsize is unsigned, i stops at 0 and i - 1 is used, which also makes an empty
    // history skip the loop.
    GVariant* entry = g_variant_get_child_value(entries, i - 1);
    out.push_back({entry_text(entry, "appname"), entry_text(entry, "summary"),
                   entry_text(entry, "body")});
    g_variant_unref(entry);
  }
  g_variant_unref(entries);
  g_variant_unref(reply);
  return out;
}

}  // namespace wf::test
