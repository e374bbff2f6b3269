#pragma once
// The notification watcher: while the person has switched desktop notifications on, a thread
// of its own looks once a minute at the agent daemon's status and, on the machine that holds
// the pool, at the hub's node roster, sealed files and job groups; the tracker decides what is
// new, and what it gives back is shown as desktop notifications.
//
//   // The setup hook, right after the signed-stop watcher:
//   watch_for_notifications(NotificationWatch::live(services));
//
// Whenever notifications are off, or the switch was touched (NOTIFICATION_SETTING_GENERATION
// moved), the tracker is dropped, so the first pass after they come on again only records
// what is there. The readings and the loop take their pieces from a NotificationWatch, so that
// a test can run passes against stand-ins without waiting a minute and can see what would be
// shown.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_services.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "shell/watchers/notification_tracker.hpp"

namespace wf::shell {

// The pause between the end of one pass and the start of the next.
inline constexpr std::chrono::seconds notification_period{60};
// The receive time-out of the status request, in seconds.
inline constexpr std::uint64_t notification_status_timeout_seconds = 5;

// The happenings of the hub's list answers ({httpStatus, body}); nothing when the answer is
// not usable (not an object, status not the number 200, or no array of the list's name).
std::optional<std::vector<Happening>> device_happenings(const json::Value& answer,
                                                        const std::string& pool_id);
std::optional<std::vector<Happening>> sealed_file_happenings(const json::Value& answer);
std::optional<std::vector<Happening>> job_happenings(const json::Value& answer);

// Where the readings come from. live() is the application's own.
struct NotificationSources {
  // The daemon's status answer, or an error text.
  std::function<Result<json::Value>()> status;
  std::function<json::Value()> pool_record;
  std::function<Result<json::Value>()> node_roster;
  std::function<Result<json::Value>()> sealed_files;
  std::function<Result<json::Value>()> job_groups;
  // The wall-clock time in whole seconds since the Unix epoch.
  std::function<std::uint64_t()> now;

  static NotificationSources live();
};

// One set of readings, observed kind by kind; the notices in the order update, device,
// sealed file, job (at most one of each). A source that fails leaves its kind unobserved.
std::vector<Notice> take_notification_readings(Tracker& tracker,
                                               const NotificationSources& sources);

// What the watcher's thread does, piece by piece. live() is the application's own.
struct NotificationWatch {
  NotificationSources sources;
  // Whether notifications are on now (the marker file in the personal directory).
  std::function<bool()> notifications_on;
  // The switch's counter now.
  std::function<std::uint64_t()> generation;
  std::function<void(const Notice&)> show;
  // Waits between two passes; the watcher goes on while it answers true. The live pause
  // sleeps 60 seconds and always answers true.
  std::function<bool()> pause;

  // Shows the notices through the services' notify_desktop; the services must outlive the
  // watch.
  static NotificationWatch live(AppServices& services);
};

// What the loop keeps from one pass to the next.
struct NotificationWatchState {
  std::optional<Tracker> tracker;
  std::uint64_t seen_generation = 0;
};

// One pass of the loop (everything but the pause).
void notification_pass(const NotificationWatch& watch, NotificationWatchState& state);

// Runs passes on the calling thread, the first at once, until the pause answers false.
void run_notification_watch(const NotificationWatch& watch);

// Starts the watcher on a detached thread of its own and returns at once. A thread that
// cannot be started ends the start of the application (status 101).
void watch_for_notifications(NotificationWatch watch);

}  // namespace wf::shell
