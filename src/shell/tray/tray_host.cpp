/*
 * Combines a process-wide flag, set once the icon exists, with a fresh D-Bus query to decide
 * whether the tray icon can be seen. The query blocks, so tray_icon_shown hands it to a worker and
 * waits on a shared channel until a deadline. A failure at any step reads as not shown.
 */
#include "shell/tray/tray_host.hpp"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/task_runtime.hpp"

namespace wf::shell {

namespace {

std::atomic<bool> g_icon_built{false};

// A one-value channel between the probe thread and its waiter; either side may go first.
struct ProbeChannel {
  std::mutex lock;
  std::condition_variable ready;
  std::optional<bool> answer;
};

}  // namespace

bool registered_tray_host_on_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(tray_host_wait.count()),
      nullptr, &error);
  // The reply does not depend on this reference, so one release here covers both the failed and
  // the successful call.
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  bool registered = false;
  GVariant* value = nullptr;
  // Unpacking "v" gives a new reference, so value and reply are each released below.
  g_variant_get(reply, "(v)", &value);
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    registered = g_variant_get_boolean(value) != FALSE;
  }
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

void set_tray_icon_built(bool built) { g_icon_built.store(built); }

bool tray_icon_built() { return g_icon_built.load(); }

bool tray_icon_shown() {
  if (!tray_icon_built()) return false;
  const auto deadline = std::chrono::steady_clock::now() + tray_host_wait;
  // Shared with the worker, so the lock and condition variable outlive a caller that has already
  // timed out.
  auto channel = std::make_shared<ProbeChannel>();
  auto refused = TaskRuntime::shared().spawn_blocking([channel] {
    const bool registered = registered_tray_host_on_bus();
    std::lock_guard lock(channel->lock);
    channel->answer = registered;
    channel->ready.notify_all();
  });
  if (refused) return false;  // no thread, no answer
  std::unique_lock lock(channel->lock);
  // The predicate also catches an answer stored before the wait began; after a time-out the answer
  // is still empty and reads as false.
  channel->ready.wait_until(lock, deadline, [&] { return channel->answer.has_value(); });
  return channel->answer.value_or(false);
}

}  // namespace wf::shell
