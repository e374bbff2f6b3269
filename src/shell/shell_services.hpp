#pragma once
// The shell's AppServices (core/app_services.hpp): the one object through which the layers
// below reach the windows, the tray and the event loop. The GTK shell builds it first and
// fills in each service as the piece that provides it is built: ending the application,
// emitting to the page and bringing the main window forward when the shell is built; the
// tray's tooltip, its refresh from status outcomes and its own way of bringing the window
// forward when the tray is built; desktop notifications before the watchers start.
//
// Until a piece is filled in (no window or tray built, a test) its call does nothing, except
// that an exit request is still remembered, so that whoever runs the commands without a
// window can tell that the application asked to end (exit_requested).
//
// Every member may be called from any thread; each service runs on the calling thread,
// outside every lock of this object. A service that touches GTK must therefore carry its work
// to the main loop itself, and must not wait for the main loop, because synchronous commands
// call them from there. A call already running keeps the service it started with, so a
// service may replace or remove itself while it runs.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_services.hpp"
#include "core/json_text.hpp"

namespace wf::shell {

class ShellServices final : public AppServices {
 public:
  using TrayStatusFn = std::function<void(const TrayStatus&)>;
  using AppExitFn = std::function<void(int status)>;
  using EmitEventFn = std::function<void(std::string_view event, const json::Value& payload)>;
  using TrayTooltipFn = std::function<void(const std::string& text)>;
  using OpenMainWindowFn = std::function<void()>;
  using DesktopNotificationFn =
      std::function<void(const std::string& title, const std::string& body)>;

  // Each setter replaces its service; an empty function removes it.
  void set_tray_status(TrayStatusFn fn);
  void set_app_exit(AppExitFn fn);
  void set_emit_event(EmitEventFn fn);
  void set_tray_tooltip(TrayTooltipFn fn);
  void set_open_main_window(OpenMainWindowFn fn);
  void set_desktop_notification(DesktopNotificationFn fn);
  // The carried page files; they must outlive this object.
  void set_page_assets(const assets::AssetTable* assets);

  void tray_status_changed(const TrayStatus& status) override;
  // Remembered (see exit_requested) and then handed to the service, when there is one.
  void request_app_exit(int status) override;
  void emit_to_main(std::string_view event, const json::Value& payload) override;
  void say_in_the_tray(const std::string& text) override;
  void open_main_window() override;
  void notify_desktop(const std::string& title, const std::string& body) override;
  const assets::AssetTable* page_assets() const override;

  // The status of the last exit request, or nothing when none was made.
  std::optional<int> exit_requested() const;
  // Forgets the remembered request; for tests that quit more than once.
  void forget_exit_request();

 private:
  // One service. It is shared so that a call in flight keeps its copy alive while another
  // thread replaces it.
  template <class F>
  class Slot {
   public:
    void set(F fn) {
      std::shared_ptr<const F> next;
      if (fn) next = std::make_shared<const F>(std::move(fn));
      std::lock_guard lock(m_lock);
      m_fn = std::move(next);
    }
    std::shared_ptr<const F> get() const {
      std::lock_guard lock(m_lock);
      return m_fn;
    }

   private:
    mutable std::mutex m_lock;
    std::shared_ptr<const F> m_fn;
  };

  Slot<TrayStatusFn> m_tray_status;
  Slot<AppExitFn> m_exit;
  Slot<EmitEventFn> m_emit;
  Slot<TrayTooltipFn> m_tooltip;
  Slot<OpenMainWindowFn> m_open;
  Slot<DesktopNotificationFn> m_notify;
  mutable std::mutex m_lock;
  const assets::AssetTable* m_assets = nullptr;
  std::optional<int> m_exit_request;
};

}  // namespace wf::shell
