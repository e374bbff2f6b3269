#pragma once
// The desktop-notification setting: on exactly while the marker file config/notifications-on
// is a regular file in the personal directory. Off until the person turns it on.
//
// NOTIFICATION_SETTING_GENERATION tells the notification watcher that the setting changed:
// it is incremented after every successful set, also when the value stayed the same, while
// NOTIFICATION_SETTING_WRITE is still held and after the file change, so a watcher that sees
// the new count also sees the new file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "core/result.hpp"

namespace wf::shell {

inline std::mutex NOTIFICATION_SETTING_WRITE;
inline std::atomic<std::uint64_t> NOTIFICATION_SETTING_GENERATION{0};

// The marker's path below a personal directory.
std::filesystem::path notifications_marker(const std::filesystem::path& personal_dir);

// The setting now; false when the personal directory cannot be found.
bool notifications_read();

// Creates (on) or removes (off) the marker and answers the setting as read back. Refusals: the
// words of ensure_personal_directories, "the home is not set", or "{path}: {error}" (a link
// planted at the marker path is refused when turning on, without touching its target).
Result<bool> notifications_set(bool on);

}  // namespace wf::shell
