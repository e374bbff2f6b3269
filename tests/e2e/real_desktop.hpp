#pragma once
// A real desktop's pieces on the test's own display and session bus, as a person's desktop
// runs them: the Xfce panel with its notification-area plugin (a StatusNotifierItem host:
// it owns org.kde.StatusNotifierWatcher and draws every registered item as a button), its
// settings daemon (xfconfd), and the dunst notification server.
//
//   wf::test::RealDesktop desktop(home);   // configurations in the test's home
//   desktop.start_panel();                 // false (and why in desktop.problem()) on failure
//   desktop.tray_items();                  // what the panel's watcher holds
//   desktop.start_notification_server();
//   desktop.notifications();               // what dunst shows and showed, from its own record
//
// Every program runs in a process group of its own and is ended with the desktop. Nothing is
// started through bus activation: the test's bus knows no services, so a piece the test did
// not start is not there.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/temp_home.hpp"

namespace wf::test {

class RealDesktop {
 public:
  // The first program of the desktop this machine lacks, for the test's skip reason.
  static std::optional<std::string> missing_program();

  // Writes the panel's and dunst's configurations under home.root()/desktop and points
  // XDG_CONFIG_HOME and XDG_CACHE_HOME there (the home puts them back). DISPLAY and
  // DBUS_SESSION_BUS_ADDRESS must name the test's own display and bus already.
  explicit RealDesktop(TempHome& home);
  // Ends the panel, its settings daemon and dunst.
  ~RealDesktop();
  RealDesktop(const RealDesktop&) = delete;
  RealDesktop& operator=(const RealDesktop&) = delete;

  // Starts xfconfd and the panel and waits until the panel's tray host is registered on the
  // bus and its window shows.
  bool start_panel();
  // Starts dunst and waits until it owns org.freedesktop.Notifications.
  bool start_notification_server();
  // What went wrong last, with the programs' own error output.
  const std::string& problem() const { return m_problem; }

  // The items registered with the panel's watcher ("<bus name>/<path>" or a bus name).
  std::vector<std::string> tray_items() const;

  struct Notification {
    std::string app_name;
    std::string summary;
    std::string body;
  };
  // Every notification dunst was given so far, oldest first: shown ones are closed into its
  // history first, then the history is read (the record `dunstctl history` prints).
  std::vector<Notification> notifications() const;

 private:
  std::filesystem::path m_config;
  std::string m_bus;
  std::string m_problem;
  std::unique_ptr<ProgramRun> m_settings;
  std::unique_ptr<ProgramRun> m_panel;
  std::unique_ptr<ProgramRun> m_dunst;
};

}  // namespace wf::test
