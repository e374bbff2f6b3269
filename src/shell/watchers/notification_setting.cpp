/*
 * Stores the setting as the presence of a marker file, which notifications_read looks for and
 * notifications_set creates or removes under a lock before raising the change counter.
 */
#include "shell/watchers/notification_setting.hpp"

#include "config/app_config.hpp"
#include "core/personal_directory.hpp"
#include "shell/watchers/marker_file.hpp"

namespace wf::shell {

std::filesystem::path notifications_marker(const std::filesystem::path& personal_dir) {
  return personal_dir / "config" / "notifications-on";
}

bool notifications_read() {
  const auto dir = wf::personal_support_directory();
  return dir && app_config::notifications_on_in(*dir);
}

Result<bool> notifications_set(bool on) {
  std::lock_guard lock(NOTIFICATION_SETTING_WRITE);
  // Comes before the marker is touched, since creating it needs its config directory to exist.
  if (auto ensured = app_config::ensure_personal_directories(); !ensured) {
    return fail(std::move(ensured.error()));
  }
  const auto dir = wf::personal_support_directory();
  if (!dir) return fail("the home is not set");

  const std::filesystem::path marker = notifications_marker(*dir);
  if (Status changed = on ? create_marker_file(marker) : remove_marker_file(marker); !changed) {
    return fail(std::move(changed.error()));
  }
  // Read back under the lock, so no other notifications_set in this process can change the file in
  // between.
  const bool now_on = app_config::notifications_on_in(*dir);
  NOTIFICATION_SETTING_GENERATION.fetch_add(1);
  return now_on;
}

}  // namespace wf::shell
