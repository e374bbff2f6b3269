/*
 * Turns status outcomes into menu models and keeps the latest one, so that apply runs only after a
 * real change. A model is built before the mutex is taken, compared and stored under it, and
 * applied after it is released.
 */
#include "shell/tray/tray_menu_items.hpp"

#include "config/pool_record.hpp"

namespace wf::shell {

tray_menu::MenuModel TrayMenuItems::shown() const {
  std::lock_guard lock(m_lock);
  return m_model;
}

bool TrayMenuItems::replace_if_changed(tray_menu::MenuModel next) {
  std::lock_guard lock(m_lock);
  // Compare and store share one lock, so of two threads bringing the same new model only the first
  // gets true.
  if (next == m_model) return false;
  m_model = std::move(next);
  return true;
}

tray_menu::MenuModel initial_menu_model() {
  return tray_menu::menu_model(tray_menu::TrayStatus::not_yet_asked(), false);
}

bool holds_hub_here() {
  const json::Value view = hub::pool_record_view();
  if (!view.is_object()) return false;
  // A view without isHub, or with one that is not a boolean, counts as no hub.
  auto it = view.find("isHub");
  return it != view.end() && it->is_boolean() && it->get<bool>();
}

tray_menu::MenuModel model_for_outcome(const TrayStatus& outcome,
                                       const std::function<bool()>& holds_hub) {
  if (!outcome) return tray_menu::menu_model(tray_menu::TrayStatus::no_answer(), false);
  const bool hub = holds_hub ? holds_hub() : false;
  return tray_menu::menu_model(tray_menu::TrayStatus::answered(*outcome), hub);
}

bool show_in_the_tray_menu(TrayMenuItems& items, const TrayStatus& outcome,
                           const std::function<bool()>& holds_hub,
                           const std::function<void()>& apply) {
  if (!items.replace_if_changed(model_for_outcome(outcome, holds_hub))) return false;
  if (apply) apply();
  return true;
}

}  // namespace wf::shell
