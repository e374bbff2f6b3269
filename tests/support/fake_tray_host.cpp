/*
 * Starts a private D-Bus daemon, plays the tray watcher on it, and questions the first registered
 * item as a desktop's tray would. The bus has to exist first, since its address is what the host
 * connects to. The host runs a thread with its own GLib context: serve() connects, registers the
 * object and takes the name, the loop then answers calls through method_cb and property_cb, and
 * release() undoes it all. Registrations gather in State::items under its lock. The property, menu
 * and click methods start from that list and make blocking calls from the caller's thread, over
 * short-lived connections.
 */
#include "support/fake_tray_host.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wf::test {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// The listen address names a directory, so the daemon picks its own socket name in it and parallel
// tests with different directories cannot collide. The policy lets any client own any name and
// send to any destination, which the fake watcher needs to claim its name.
std::string bus_config(const std::filesystem::path& dir) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" +
         dir.string() +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// The watcher's interface; the property type differs only for the wrong-type mode.
std::string watcher_xml(bool boolean_property) {
  return std::string(
             "<node><interface name='org.kde.StatusNotifierWatcher'>"
             "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
             "direction='in'/></method>"
             "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' "
             "direction='in'/></method>"
             "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
             "<property name='IsStatusNotifierHostRegistered' type='") +
         (boolean_property ? "b" : "s") +
         "' access='read'/>"
         "<property name='ProtocolVersion' type='i' access='read'/>"
         "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
         "<signal name='StatusNotifierHostRegistered'/>"
         "</interface></node>";
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string, and
  // it holds the real directory name only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "wf-bus-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp for the bus");
  m_dir = pattern;
  const auto config = m_dir / "session.conf";
  // The temporary stream is closed at the end of this statement, so the whole configuration is on
  // disk before the daemon is spawned to read it.
  std::ofstream(config) << bus_config(m_dir);

  int out[2];
  // Both ends are close-on-exec. The dup2 onto descriptor 1 makes a copy without that flag, so the
  // daemon inherits the write end as its standard output and neither of the original descriptors.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe for the bus");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // A daemon that outlives a crashed test must not hold the test runner's pipe open.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string config_arg = "--config-file=" + config.string();
  // With --nofork the spawned pid is the daemon itself, which the destructor can signal and wait
  // for. A daemon that forked into the background would leave m_pid naming a process that has
  // already gone.
  const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                        nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "dbus-daemon", &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
  // The parent's copy of the write end is closed along with the actions. While it stayed open, the
  // read loop below would see no end of file if the daemon exited early, and would block.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("dbus-daemon could not be started");
  }
  m_pid = pid;
  // Reading up to the newline also serves as the wait for startup, because the address is printed
  // once the daemon has its listening socket. If the daemon exits first, the read returns 0 and
  // the line stays empty.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // The destructor does not run when a constructor throws, so the daemon is stopped and reaped
  // here.
  if (line.empty()) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    throw std::runtime_error("dbus-daemon printed no address");
  }
  m_address = line;
  // An unset variable leaves m_saved_address empty, while one set to an empty text is saved as
  // such. The destructor uses the difference to choose between unsetenv and setenv.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_saved_address = old;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (m_saved_address) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_saved_address->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The wait after the signal reaps the child and makes sure the daemon has finished with its
  // directory before that is removed.
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the program.
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

// What the host's thread and the callers share. The mode, address, contexts and loop are set
// before the thread starts and are not reassigned while it runs. The connection, node and
// registration are touched by the thread alone, in serve() and release(). The fields ready, error
// and items cross between threads and are guarded by lock.
struct FakeTrayHost::State {
  FakeTrayHost::Mode mode;
  std::string address;
  GMainContext* context = nullptr;  // iterated by the thread
  GMainContext* deaf = nullptr;     // never iterated: where a silent watcher's calls wait
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::thread thread;

  mutable std::mutex lock;
  std::condition_variable ready_cv;
  // Set once the startup attempt is over, whether it worked or not; error tells the two apart,
  // being empty on success.
  bool ready = false;
  std::string error;
  std::vector<std::string> items;
};

namespace {

using State = FakeTrayHost::State;

// Runs on the host's thread, dispatched by its loop. An item registration is recorded and
// announced with a signal, while any other method, which here means a host registration, only gets
// the empty reply at the end.
void method_cb(GDBusConnection* connection, const gchar* sender, const gchar* /*path*/,
               const gchar* /*interface*/, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // The & in the format borrows the text from parameters instead of copying it, so service is
    // valid only as long as parameters is. The list below stores a copy.
    g_variant_get(parameters, "(&s)", &service);
    {
      std::lock_guard lock(state->lock);
      // The single space is what first_item() later splits on. A sender ":1.7" registering
      // "/org/example/Item" is stored as ":1.7 /org/example/Item".
      state->items.push_back(std::string(sender != nullptr ? sender : "") + " " + service);
    }
    // Emitted outside the lock and before the reply. A caller whose registration has returned can
    // therefore count on items() holding its entry.
    g_dbus_connection_emit_signal(connection, nullptr, watcher_path, watcher_name,
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service),
                                  nullptr);
  }
  // A null value stands for an empty tuple, which fits both methods since neither declares an
  // output argument.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* property_cb(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                      const gchar* /*path*/, const gchar* /*interface*/, const gchar* property,
                      GError** /*error*/, gpointer data) {
  auto* state = static_cast<State*>(data);
  // The returned type has to agree with the one watcher_xml declared for the same mode: a text in
  // wrong_type, a boolean otherwise. The boolean is true in host_registered and false in no_host.
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
    if (state->mode == FakeTrayHost::Mode::wrong_type) return g_variant_new_string("yes");
    return g_variant_new_boolean(state->mode == FakeTrayHost::Mode::host_registered);
  }
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  // The list can be copied by a test thread through items() at the same time, so the lock is held
  // until the array is built.
  std::lock_guard lock(state->lock);
  for (const std::string& item : state->items) {
    g_variant_builder_add(&builder, "s", item.c_str());
  }
  return g_variant_builder_end(&builder);
}

// There is no setter because each property in the interface is declared read-only.
const GDBusInterfaceVTable vtable = {method_cb, property_cb, nullptr, {}};

// Takes the pointer by reference so that clearing it also resets the caller's variable to null.
// The message is copied into the text first, as clearing frees it.
std::string take_error(GError*& error, const char* what) {
  std::string text = std::string(what) + ": " + (error != nullptr ? error->message : "failed");
  g_clear_error(&error);
  return text;
}

// Connects, serves and owns the name; the words of the first failure, or empty.
std::string serve(State& state) {
  GError* error = nullptr;
  // A connection of the host's own can be closed by release() without disturbing the process-wide
  // session bus connection. The message-bus flag makes GLib perform the Hello exchange, without
  // which the bus would not accept the calls below.
  state.connection = g_dbus_connection_new_for_address_sync(
      state.address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (state.connection == nullptr) return take_error(error, "connect");
  state.node = g_dbus_node_info_new_for_xml(
      watcher_xml(state.mode != FakeTrayHost::Mode::wrong_type).c_str(), &error);
  if (state.node == nullptr) return take_error(error, "interface");

  // Calls are dispatched in the context that is the thread's default at registration; the
  // silent watcher registers in a context nobody iterates, so its calls never get an answer.
  const bool silent = state.mode == FakeTrayHost::Mode::silent;
  if (silent) g_main_context_push_thread_default(state.deaf);
  // The callbacks get a bare pointer to State with no free function. This holds because release()
  // unregisters the object on the host's thread, and that thread is joined before State goes away.
  state.registration = g_dbus_connection_register_object(
      state.connection, watcher_path, state.node->interfaces[0], &vtable, &state, nullptr, &error);
  if (silent) g_main_context_pop_thread_default(state.deaf);
  if (state.registration == 0) return take_error(error, "register");

  // The name is claimed after the object is registered, so a client that sees the name appear
  // finds the object already there.
  GVariant* reply = g_dbus_connection_call_sync(
      state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", watcher_name, 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) return take_error(error, "RequestName");
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  // Reply code 1 means this connection became the primary owner. With queueing refused, a name
  // that is already held gives a different code and startup fails instead of waiting behind the
  // other owner.
  if (outcome != 1) return "the watcher's name is taken";
  return {};
}

// Copes with a startup that stopped at any step: a null connection or node and a zero registration
// are skipped. The thread calls it after a failed serve() as well as after the loop ends.
void release(State& state) {
  if (state.connection != nullptr) {
    // Giving the name up with a blocking call means the bus has handled it before the destructor's
    // join returns, so a new host can claim the name at once. A failure is ignored, since closing
    // the connection drops the name too.
    GVariant* reply = g_dbus_connection_call_sync(
        state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", watcher_name), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    if (state.registration != 0) {
      g_dbus_connection_unregister_object(state.connection, state.registration);
    }
    g_dbus_connection_close_sync(state.connection, nullptr, nullptr);
    g_object_unref(state.connection);
    state.connection = nullptr;
  }
  if (state.node != nullptr) g_dbus_node_info_unref(state.node);
  state.node = nullptr;
}

}  // namespace

// Returns only when the watcher is being served or has failed, so a test can use the bus straight
// afterwards without polling.
FakeTrayHost::FakeTrayHost(const std::string& bus_address, Mode mode)
    : m_state(std::make_shared<State>()) {
  m_state->mode = mode;
  m_state->address = bus_address;
  m_state->context = g_main_context_new();
  m_state->deaf = g_main_context_new();
  m_state->loop = g_main_loop_new(m_state->context, FALSE);
  State* state = m_state.get();
  m_state->thread = std::thread([state] {
    // GDBus delivers calls for an object to the context that was the thread default at
    // registration, so this must come before serve().
    g_main_context_push_thread_default(state->context);
    std::string error = serve(*state);
    {
      std::lock_guard lock(state->lock);
      state->error = error;
      state->ready = true;
    }
    state->ready_cv.notify_all();
    // After a failure the loop is not entered and the thread goes straight on to release(), which
    // lets the constructor's join return.
    if (error.empty()) g_main_loop_run(state->loop);
    release(*state);
    g_main_context_pop_thread_default(state->context);
  });
  std::unique_lock lock(m_state->lock);
  // The predicate covers both a spurious wake-up and a thread that finished starting before this
  // wait began.
  m_state->ready_cv.wait(lock, [&] { return m_state->ready; });
  if (!m_state->error.empty()) {
    // Throwing from here skips the destructor, so the thread is joined and the loop and contexts
    // are freed by hand. The text is copied first because State may be destroyed along with the
    // half-built object.
    const std::string error = m_state->error;
    lock.unlock();
    m_state->thread.join();
    g_main_loop_unref(m_state->loop);
    g_main_context_unref(m_state->context);
    g_main_context_unref(m_state->deaf);
    throw std::runtime_error("fake tray host: " + error);
  }
}

FakeTrayHost::~FakeTrayHost() {
  // The quit is dispatched by the host's own loop: a quit issued before that loop started
  // running would be lost, and the join below would wait forever.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      m_state->loop, nullptr);
  g_source_attach(quit, m_state->context);
  // The context holds its own reference after the attach, so dropping this one does not cancel the
  // pending quit.
  g_source_unref(quit);
  // The thread uses the loop and its context until it ends, and release() still works with the
  // connection, so nothing is freed before the join.
  m_state->thread.join();
  g_main_loop_unref(m_state->loop);
  g_main_context_unref(m_state->context);
  g_main_context_unref(m_state->deaf);
}

// Hands out a copy made under the lock, which stays steady while further registrations arrive.
std::vector<std::string> FakeTrayHost::items() const {
  std::lock_guard lock(m_state->lock);
  return m_state->items;
}

namespace {

struct ItemAddress {
  std::string destination;
  std::string path;
};

// Where the first registered item lives: a service given as an object path is the sender's
// object; any other names the item's own bus name at the usual path.
std::optional<ItemAddress> first_item(const std::vector<std::string>& items) {
  if (items.empty()) return std::nullopt;
  const std::string& item = items.front();
  const auto space = item.find(' ');
  const std::string sender = item.substr(0, space);
  const std::string service = item.substr(space + 1);
  if (service.starts_with('/')) return ItemAddress{sender, service};
  return ItemAddress{service, "/StatusNotifierItem"};
}

// One blocking call on a connection of its own; the reply, or nothing.
GVariant* call(const std::string& address, const std::string& destination,
               const std::string& path, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* reply_type) {
  GError* error = nullptr;
  // Nothing here depends on the host's loop or on the shared session connection, so callers may
  // use it from any thread.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    g_clear_error(&error);
    // A newly built GVariant is floating and would have been consumed by the call. As no call is
    // made, it is sunk and released here to keep the promise that parameters are taken over either
    // way.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  // Waits at most 5000 ms. A timeout, an error reply and a reply of another type than reply_type
  // all come back as null.
  GVariant* reply = g_dbus_connection_call_sync(connection, destination.c_str(), path.c_str(),
                                                interface, method, parameters, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_clear_error(&error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return reply;
}

// A property of the item, unwrapped from its variant; nothing when it cannot be read.
GVariant* item_property(const std::string& address, const ItemAddress& item, const char* name) {
  GVariant* reply = call(address, item.destination, item.path, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                         G_VARIANT_TYPE("(v)"));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // The inner value gets a reference of its own, so it outlives the reply and the caller must
  // unref it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace

std::optional<std::string> FakeTrayHost::item_text_property(const std::string& name) const {
  const auto item = first_item(items());
  if (!item) return std::nullopt;
  GVariant* value = item_property(m_state->address, *item, name.c_str());
  if (value == nullptr) return std::nullopt;
  std::optional<std::string> text;
  // A property of another type, such as a number or an object path, counts as unreadable and gives
  // nothing.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return text;
}

std::optional<std::vector<FakeTrayHost::MenuEntry>> FakeTrayHost::menu() const {
  const auto item = first_item(items());
  if (!item) return std::nullopt;
  GVariant* menu_path = item_property(m_state->address, *item, "Menu");
  if (menu_path == nullptr) return std::nullopt;
  // Only a value of the object path type is accepted. Anything else becomes an empty path, which
  // ends the read below before a call is tried with it.
  const std::string path = g_variant_is_of_type(menu_path, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(menu_path, nullptr)
                               : "";
  g_variant_unref(menu_path);
  if (path.empty()) return std::nullopt;

  const gchar* no_names[] = {nullptr};
  // Asks for the children of the root, id 0, to a depth of 1, so submenus are not expanded. The
  // empty name list requests all properties.
  GVariant* reply =
      call(m_state->address, item->destination, path, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii^as)", 0, 1, no_names), G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (reply == nullptr) return std::nullopt;
  std::vector<MenuEntry> entries;
  // The reply is a revision followed by the root node, hence index 1. A node is its id, its
  // properties and its children, hence index 2.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Children travel as an array of variants, so each is unboxed before it can be read as a node.
    // Each of these calls returns a new reference, released at the end of the round.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* props = nullptr;
    // The @ takes the properties as a GVariant to be looked up by name; the null skips the child's
    // own children.
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
    // A lookup that finds no such key, or a value of another type, leaves its variable alone, so
    // the entry keeps its default. A plain item that sends only a label ends up enabled, not a
    // separator and without a toggle state.
    const gchar* text = nullptr;
    // The text is borrowed from props, so it is copied into the entry before props is released.
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
    const gchar* type = nullptr;
    if (g_variant_lookup(props, "type", "&s", &type)) {
      entry.separator = g_strcmp0(type, "separator") == 0;
    }
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled != FALSE;
    gint32 toggle = 0;
    if (g_variant_lookup(props, "toggle-state", "i", &toggle)) entry.toggle_state = toggle;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
    entries.push_back(std::move(entry));
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

// Reads the menu afresh, because the event is addressed by the entry's id and a test knows only
// the label. The comparison is exact, and with duplicate labels the first non-separator entry gets
// the click.
bool FakeTrayHost::click(const std::string& label) const {
  const auto entries = menu();
  const auto item = first_item(items());
  if (!entries || !item) return false;
  GVariant* menu_path = item_property(m_state->address, *item, "Menu");
  if (menu_path == nullptr) return false;
  const std::string path = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  for (const MenuEntry& entry : *entries) {
    if (entry.separator || entry.label != label) continue;
    // The arguments are the entry's id, the event name, a data value and a timestamp, the last two
    // given as 0. With no reply type set, any successful reply counts as a delivered click.
    GVariant* reply = call(m_state->address, item->destination, path, "com.canonical.dbusmenu",
                           "Event",
                           g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0),
                                         0u),
                           nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }
  return false;
}

}  // namespace wf::test
