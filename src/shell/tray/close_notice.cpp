#include "shell/tray/close_notice.hpp"

#include <sys/stat.h>

#include <mutex>

#include "config/app_config.hpp"
#include "core/busy_flags.hpp"
#include "core/personal_directory.hpp"
#include "shell/tray/tray_host.hpp"
#include "shell/watchers/marker_file.hpp"

namespace wf::shell {

namespace {

std::atomic<const std::atomic<bool>*> g_kickstart{nullptr};

CloseHandling default_handling();

std::mutex g_handling_lock;
// Without a window there is nothing to hide or bring forward, but the sources still answer.
CloseHandling g_handling = default_handling();

bool ask(const std::function<bool()>& question) { return question ? question() : false; }

void run(const std::function<void()>& operation) {
  if (operation) operation();
}

void emit(const CloseHandling& handling, std::string_view event, const json::Value& payload) {
  if (handling.emit) handling.emit(event, payload);
}

}  // namespace

std::filesystem::path close_notice_marker(const std::filesystem::path& personal_dir) {
  return personal_dir / "config" / "close-notice-seen";
}

bool close_notice_marker_missing() {
  const auto dir = wf::personal_support_directory();
  if (!dir) return false;
  // Anything at the path counts as the marker; a path that cannot be looked at counts as
  // unread, so the person is told rather than surprised.
  struct stat st {};
  return ::lstat(close_notice_marker(*dir).c_str(), &st) != 0;
}

Status write_close_notice_marker() {
  auto dir = app_config::ensure_personal_directories();
  if (!dir) return fail(std::move(dir.error()));
  return create_marker_file(close_notice_marker(*dir));
}

void register_kickstart_in_flight(const std::atomic<bool>* flag) { g_kickstart.store(flag); }

bool kickstart_in_flight_now() {
  const std::atomic<bool>* kickstart = g_kickstart.load();
  return kickstart != nullptr && kickstart->load();
}

bool application_busy() {
  return stop_ceremony_or_install_in_flight() || kickstart_in_flight_now();
}

CloseHandling default_close_handling() { return default_handling(); }

namespace {

CloseHandling default_handling() {
  CloseHandling handling;
  handling.tray_shown = [] { return tray_icon_shown(); };
  handling.busy = [] { return application_busy(); };
  handling.marker_missing = [] { return close_notice_marker_missing(); };
  return handling;
}

}  // namespace

CloseOutcome handle_close_request(const CloseHandling& handling) {
  CloseFacts facts;
  facts.marker_missing = ask(handling.marker_missing);
  facts.asked = CLOSE_NOTICE_ASKED.load();
  const std::optional<bool> visible = handling.visible ? handling.visible() : std::nullopt;
  facts.visible = visible.value_or(false);

  const CloseOutcome outcome = decide_close(
      facts, [&] { return ask(handling.tray_shown); }, [&] { return ask(handling.busy); });
  switch (outcome) {
    case CloseOutcome::hide:
      run(handling.hide);
      break;
    case CloseOutcome::first_notice:
      CLOSE_NOTICE_ASKED.exchange(true);
      run(handling.bring_forward);
      // The payload asks the tray question afresh, so it says what is true as it is shown.
      emit(handling, close_notice_event, json::Value{{"trayShown", ask(handling.tray_shown)}});
      break;
    case CloseOutcome::withdraw_and_hide:
      emit(handling, close_notice_withdrawn_event, nullptr);
      run(handling.hide);
      break;
    case CloseOutcome::quit:
      run(handling.quit);
      break;
    case CloseOutcome::busy_notice:
      run(handling.bring_forward);
      emit(handling, close_notice_event, json::Value{{"busy", true}, {"trayShown", false}});
      break;
  }
  return outcome;
}

Status close_notice_seen(const CloseHandling& handling) {
  Status written = write_close_notice_marker();
  // The person pressed OK on "closing does this": do it even when the marker could not be
  // written; they are asked again at the next run's first close.
  if (ask(handling.tray_shown)) {
    run(handling.hide);
  } else if (!ask(handling.busy)) {
    run(handling.quit);
  }
  return written;
}

void set_close_handling(CloseHandling handling) {
  std::lock_guard lock(g_handling_lock);
  g_handling = std::move(handling);
}

CloseHandling installed_close_handling() {
  std::lock_guard lock(g_handling_lock);
  return g_handling;
}

}  // namespace wf::shell
