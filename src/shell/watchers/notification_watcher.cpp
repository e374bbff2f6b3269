/*
 * Turns the daemon's status and the hub's list answers into happenings, lets the tracker pick the
 * new ones, and shows those as desktop notices from a background thread. Each pass checks the
 * switch first, then reads updates, then the pool record, and only on the pool's hub machine the
 * devices, sealed files and jobs. A list reader gives nothing for an unusable answer but an empty
 * list for a usable one without happenings, and only the latter reaches the tracker. The tracker
 * belongs to the loop's local state, and dropping it makes the next pass silent.
 */
#include "shell/watchers/notification_watcher.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/failure_log.hpp"
#include "core/task_runtime.hpp"
#include "agent/control_client.hpp"
#include "config/app_config.hpp"
#include "config/pool_record.hpp"
#include "core/personal_directory.hpp"
#include "hub/job_groups.hpp"
#include "hub/node_requests.hpp"
#include "hub/sealed_views.hpp"
#include "shell/startup/start_up.hpp"
#include "shell/watchers/notification_setting.hpp"
#include "shell/watchers/signed_stop_watcher.hpp"

namespace wf::shell {

namespace {

// The string member of an object, or nothing.
std::optional<std::string> text_of(const json::Value& v, const char* name) {
  const auto found = v.find(name);
  if (found == v.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The named array of a usable list answer's body, or nullptr.
const json::Value* usable_list(const json::Value& answer, const char* name) {
  if (!answer.is_object()) return nullptr;
  const auto status = answer.find("httpStatus");
  if (status == answer.end() || !status->is_number_unsigned() ||
      status->get<std::uint64_t>() != 200) {
    return nullptr;
  }
  const auto body = answer.find("body");
  if (body == answer.end() || !body->is_object()) return nullptr;
  const auto list = body->find(name);
  if (list == body->end() || !list->is_array()) return nullptr;
  // The pointer reaches into the answer, so the caller has to keep the answer alive while it walks
  // the list.
  return &*list;
}

// A count the hub gave, when it is a non-negative integer.
std::optional<std::uint64_t> count_of(const json::Value& v, const char* name) {
  const auto found = v.find(name);
  if (found == v.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Only a value held as signed gets here; casting a negative one such as -1 would give
  // 18446744073709551615.
  const auto signed_value = found->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

bool notifications_on_now() {
  const auto dir = wf::personal_support_directory();
  return dir && app_config::notifications_on_in(*dir);
}

}  // namespace

std::optional<std::vector<Happening>> device_happenings(const json::Value& answer,
                                                        const std::string& pool_id) {
  const json::Value* nodes = usable_list(answer, "nodes");
  if (nodes == nullptr) return std::nullopt;
  std::vector<Happening> out;
  for (const json::Value& node : *nodes) {
    if (!node.is_object()) continue;
    const auto id = text_of(node, "id");
    // A missing member is an empty optional, which equals no string, so a node without poolId or
    // trustState is passed over like one of another pool.
    if (!id || text_of(node, "poolId") != pool_id || text_of(node, "trustState") != "admitted") {
      continue;
    }
    // The key carries the id alone, so a device stays one happening for as long as it is listed as
    // admitted; a node listed earlier in another trust state becomes new once it is admitted.
    out.push_back({"device:" + *id, "A device joined your pool",
                   "Open Wendlefax to see the devices in your pool."});
  }
  return out;
}

std::optional<std::vector<Happening>> sealed_file_happenings(const json::Value& answer) {
  const json::Value* files = usable_list(answer, "files");
  if (files == nullptr) return std::nullopt;
  std::vector<Happening> out;
  for (const json::Value& file : *files) {
    if (!file.is_object()) continue;
    const auto id = text_of(file, "fileId");
    const auto state = text_of(file, "state");
    if (!id || !state) continue;
    // The state is part of the key: a file going from degraded to unrecoverable gets a new key and
    // can be announced again within the same day. Other states give no happening, so a file that
    // recovers drops out of the list.
    if (*state == "degraded") {
      out.push_back({"file:" + *id + ":degraded", "A sealed file needs attention",
                     "Your pool holds it on fewer machines than you asked. Open Wendlefax to "
                     "see it."});
    } else if (*state == "unrecoverable") {
      out.push_back({"file:" + *id + ":unrecoverable", "A sealed file can no longer be read back",
                     "Your pool holds too little of it. Open Wendlefax to see it."});
    }
  }
  return out;
}

std::optional<std::vector<Happening>> job_happenings(const json::Value& answer) {
  const json::Value* groups = usable_list(answer, "groups");
  if (groups == nullptr) return std::nullopt;
  std::vector<Happening> out;
  for (const json::Value& group : *groups) {
    if (!group.is_object()) continue;
    const auto id = text_of(group, "groupId");
    const auto phase = text_of(group, "phase");
    if (!id || !phase) continue;
    // Phases other than the two below yield nothing, so a job's key first appears when it ends:
    // job 7 turns up as job:7:completed or job:7:failed.
    const std::string key = "job:" + *id + ":" + *phase;
    if (*phase == "failed") {
      out.push_back({key, "A job in your pool did not finish",
                     "A job failed. Open Wendlefax to see what happened."});
    } else if (*phase == "completed") {
      std::string parts;
      const auto accepted = count_of(group, "acceptedShards");
      const auto total = count_of(group, "shardCount");
      // Both counts are needed for the sentence: 3 and 4 give " 3 of 4 parts were verified.", with
      // its leading space, while a missing or negative one leaves that sentence out.
      if (accepted && total) {
        parts = " " + std::to_string(*accepted) + " of " + std::to_string(*total) +
                " parts were verified.";
      }
      out.push_back({key, "A job in your pool finished",
                     "A job finished." + parts + " Open Wendlefax to fetch its results."});
    }
  }
  return out;
}

NotificationSources NotificationSources::live() {
  NotificationSources sources;
  sources.status = [] {
    return agent::control_request_with_timeout(
        agent::control_request("status"), agent::Timeout::secs(notification_status_timeout_seconds));
  };
  sources.pool_record = [] { return hub::pool_record_view(); };
  // The hub requests block this thread until their answer is in; the watcher is the only
  // caller, one request at a time.
  sources.node_roster = [] { return hub::node_roster(); };
  sources.sealed_files = [] { return hub::sealed_files(); };
  sources.job_groups = [] { return hub::job_groups(); };
  sources.now = [] {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 counts as 0, since the cast would turn a negative value into a
    // moment far in the future.
    return seconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(seconds);
  };
  return sources;
}

std::vector<Notice> take_notification_readings(Tracker& tracker,
                                               const NotificationSources& sources) {
  std::vector<Notice> notices;
  const std::uint64_t now = sources.now();
  auto add = [&notices](std::optional<Notice> notice) {
    if (notice) notices.push_back(std::move(*notice));
  };

  // A daemon that cannot be asked says nothing about updates: their memory stays as it was.
  if (auto status = sources.status()) add(tracker.observe(Kind::Update, updates_waiting(*status), now));

  // Devices, sealed files and jobs are the pool's, read only where the pool is held.
  const json::Value pool = sources.pool_record();
  if (!pool.is_object()) return notices;
  const auto pool_id = text_of(pool, "poolId");
  const auto is_hub = pool.find("isHub");
  if (!pool_id || is_hub == pool.end() || !is_hub->is_boolean() || !is_hub->get<bool>()) {
    return notices;
  }

  // The request and the reading of its answer must both succeed before the tracker hears of
  // devices. Were a failure observed as an empty list, the known devices would vanish from the
  // last observation and could be announced as new on the next good answer.
  if (auto roster = sources.node_roster()) {
    if (auto found = device_happenings(*roster, *pool_id)) {
      add(tracker.observe(Kind::Device, std::move(*found), now));
    }
  }
  if (auto files = sources.sealed_files()) {
    if (auto found = sealed_file_happenings(*files)) {
      add(tracker.observe(Kind::SealedFile, std::move(*found), now));
    }
  }
  if (auto groups = sources.job_groups()) {
    if (auto found = job_happenings(*groups)) add(tracker.observe(Kind::Job, std::move(*found), now));
  }
  return notices;
}

NotificationWatch NotificationWatch::live(AppServices& services) {
  NotificationWatch watch;
  watch.sources = NotificationSources::live();
  watch.notifications_on = notifications_on_now;
  watch.generation = [] { return NOTIFICATION_SETTING_GENERATION.load(); };
  watch.show = [&services](const Notice& notice) {
    services.notify_desktop(notice.title, notice.body);
  };
  watch.pause = [] {
    sleep_on_monotonic_clock(notification_period);
    return true;
  };
  return watch;
}

void notification_pass(const NotificationWatch& watch, NotificationWatchState& state) {
  // The counter is read before the switch is looked at and kept for the whole pass. It catches a
  // switch turned off and on again between two passes, which notifications_on alone would show as
  // unchanged.
  const std::uint64_t generation = watch.generation();
  if (generation != state.seen_generation) {
    // The switch was touched since the last pass: start again from a silent baseline.
    state.tracker.reset();
    state.seen_generation = generation;
  }
  if (!watch.notifications_on()) {
    state.tracker.reset();
    return;
  }
  if (!state.tracker) state.tracker.emplace();
  const std::vector<Notice> notices = take_notification_readings(*state.tracker, watch.sources);
  for (const Notice& notice : notices) {
    // The readings take seconds: a switch turned off or touched meanwhile silences the rest.
    if (!watch.notifications_on() || watch.generation() != generation) {
      // The notices left are dropped: with two waiting and the switch touched after the first, the
      // second is not shown. seen_generation keeps the older value, so the next pass sees the
      // change too.
      state.tracker.reset();
      return;
    }
    watch.show(notice);
  }
}

void run_notification_watch(const NotificationWatch& watch) {
  NotificationWatchState state;
  state.seen_generation = watch.generation();
  do {
    try {
      notification_pass(watch, state);
    } catch (...) {
      log_swallowed("notification watcher: a pass");
      // A pass that failed on the way (memory ran out) starts the next one afresh; an
      // exception leaving the thread would end the whole application.
      state.tracker.reset();
    }
  } while (watch.pause());
}

void watch_for_notifications(NotificationWatch watch) {
  // The watch moves into the task, which owns it from then on, so the caller need not keep one.
  // The result is engaged only when the thread could not be started.
  auto refused = TaskRuntime::shared().spawn(
      [watch = std::move(watch)] { run_notification_watch(watch); });
  if (refused) {
    start_up::print_error_line(
        std::string("Wendlefax could not start its notification watcher: ") + refused->reason);
    // _exit does not empty the stdio buffers, so output still waiting there would be lost without
    // this flush.
    std::fflush(nullptr);
    ::_exit(start_up::failed_start_status);
  }
}

}  // namespace wf::shell
