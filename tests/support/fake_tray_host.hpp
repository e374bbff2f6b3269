#pragma once
// A desktop's tray host as the application sees it over the session bus: a private session
// bus of the test's own, and a fake StatusNotifierWatcher on it.
//
//   wf::test::PrivateSessionBus bus;                      // dbus-daemon; sets
//                                                         //   DBUS_SESSION_BUS_ADDRESS
//   wf::test::FakeTrayHost host(bus.address(), wf::test::FakeTrayHost::Mode::host_registered);
//   ... wf::shell::registered_tray_host_on_bus() is true ...
//   host.items();          // what RegisterStatusNotifierItem was told, "<sender> <service>"
//   host.item_text_property("Title");   // the first registered item's tooltip
//   host.menu();           // its menu as a host shows it (com.canonical.dbusmenu)
//   host.click("Open Wendlefax");       // a click on an item, as a host reports it
//
// The reads and clicks are blocking calls to the item's own process: a test that serves the
// item from its own main loop must make them from another thread while the loop runs.
//
// GLib keeps one session bus connection per process, made on first use from the address in
// the environment, so a test program starts its bus before anything asks for the session bus
// and keeps it to its end (a global test environment does this well). Watchers come and go on
// it freely: each owns the watcher's name on a connection of its own and gives it up when it
// goes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wf::test {

class PrivateSessionBus {
 public:
  // Starts dbus-daemon with a session configuration of its own (no activatable services)
  // listening in a fresh temporary directory, and points DBUS_SESSION_BUS_ADDRESS at it.
  // Throws std::runtime_error when the daemon cannot be started.
  PrivateSessionBus();
  // Ends the daemon and puts the environment back.
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return m_address; }

 private:
  std::filesystem::path m_dir;
  std::string m_address;
  int m_pid = -1;
  std::optional<std::string> m_saved_address;
};

class FakeTrayHost {
 public:
  enum class Mode {
    host_registered,  // IsStatusNotifierHostRegistered is true
    no_host,          // the watcher runs, but no host registered with it (false)
    silent,           // the watcher owns its name but never answers a call
    wrong_type,       // the property holds a text instead of a boolean
  };

  // Owns "org.kde.StatusNotifierWatcher" on the bus and serves "/StatusNotifierWatcher" on a
  // thread of its own. Throws std::runtime_error when it cannot.
  FakeTrayHost(const std::string& bus_address, Mode mode);
  // Gives the name up and ends the thread.
  ~FakeTrayHost();
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  // Every RegisterStatusNotifierItem call so far, "<sender> <service>", in order.
  std::vector<std::string> items() const;

  // Reads a property of the org.kde.StatusNotifierItem interface of the first registered item
  // (a text property); nothing when no item registered or the read failed.
  std::optional<std::string> item_text_property(const std::string& name) const;

  // One entry of the item's menu, top level, in order.
  struct MenuEntry {
    int id = 0;
    std::string label;       // empty for a separator
    bool separator = false;
    bool enabled = true;
    std::optional<int> toggle_state;  // check items: 1 ticked, 0 not
  };
  // The menu of the first registered item; nothing when it cannot be read.
  std::optional<std::vector<MenuEntry>> menu() const;
  // Sends "clicked" for the entry with this label; false when there is none or the call failed.
  bool click(const std::string& label) const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace wf::test
