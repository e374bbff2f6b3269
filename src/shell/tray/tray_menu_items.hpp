#pragma once
// The model the tray menu shows, and the refresh that keeps it in step with the daemon.
//
// TrayMenuItems holds the MenuModel behind a mutex; the GTK side keeps the three changing
// menu items themselves and applies the held model to them on the main thread. A status
// reading (the status command, the signed-stop watcher) goes through show_in_the_tray_menu:
// it builds the model for the outcome, stores it only when it differs from the held one, and
// only then asks for it to be applied, so a poll that finds nothing new touches no item.
//
// The mutex is held only to copy or replace the model, never while items change or while
// anything is posted to the main loop.

#include <functional>
#include <mutex>

#include "core/app_services.hpp"
#include "shell/tray/tray_menu.hpp"

namespace wf::shell {

class TrayMenuItems {
 public:
  explicit TrayMenuItems(tray_menu::MenuModel initial) : m_model(std::move(initial)) {}
  TrayMenuItems(const TrayMenuItems&) = delete;
  TrayMenuItems& operator=(const TrayMenuItems&) = delete;

  // A copy of the held model (shown_tray_menu).
  tray_menu::MenuModel shown() const;

  // Stores `next` when it differs from the held model; true when it did.
  bool replace_if_changed(tray_menu::MenuModel next);

 private:
  mutable std::mutex m_lock;
  tray_menu::MenuModel m_model;
};

// The model of a status not yet asked on a machine without a hub: what the menu shows at
// start-up.
tray_menu::MenuModel initial_menu_model();

// Whether this machine holds its pool's hub: the personal pool record view says isHub true.
bool holds_hub_here();

// The model for one outcome of a status request. A failed request counts as no answer on a
// machine without a hub, and the pool record is not read for it; holds_hub is asked only for
// an answer.
tray_menu::MenuModel model_for_outcome(const TrayStatus& outcome,
                                       const std::function<bool()>& holds_hub);

// show_in_the_tray_menu: builds the model for the outcome, replaces the held one when it
// differs and then calls apply (outside the lock). True when apply was called.
bool show_in_the_tray_menu(TrayMenuItems& items, const TrayStatus& outcome,
                           const std::function<bool()>& holds_hub,
                           const std::function<void()>& apply);

}  // namespace wf::shell
