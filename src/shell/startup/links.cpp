/*
 * Turns link outcomes and second-copy requests into calls on the shell's services. The start-up
 * link and the forwarded links meet in follow_link, while a plain show request only opens the
 * window and leaves the recorded panel alone. The exit event ends the listener.
 */
#include "shell/startup/links.hpp"

#include <string>

#include "core/json_text.hpp"
#include "shell/startup/link_panel.hpp"
#include "shell/startup/start_up.hpp"

namespace wf::shell {

void follow_link(const initial_link::Outcome& outcome, AppServices& services) {
  if (outcome.refused) {
    std::string line(start_up::refused_link_prefix);
    line += initial_link::refusal_words(outcome.code);
    start_up::print_error_line(line);
    return;
  }
  const bool notifications =
      outcome.code == static_cast<std::uint8_t>(initial_link::Panel::notifications);
  // Recorded before the event goes out, because the page reacts to it by taking the panel. A
  // main-page link records none, which also clears an older panel not yet taken.
  record_link_panel(notifications ? std::optional<std::string>(notifications_panel)
                                  : std::nullopt);
  services.open_main_window();
  services.emit_to_main(link_opened_event, nullptr);
}

void carry_out(second_launch::Request request, AppServices& services) {
  using second_launch::Request;
  switch (request) {
    case Request::show:
      services.open_main_window();
      return;
    case Request::open_main:
      follow_link(initial_link::Outcome::link(initial_link::Panel::main), services);
      return;
    case Request::open_notifications:
      follow_link(initial_link::Outcome::link(initial_link::Panel::notifications), services);
      return;
  }
}

void links_plugin_hook(RunEvent event, AppServices& services) {
  if (event != RunEvent::ready) return;
  if (const auto& link = initial_link::INITIAL.get()) follow_link(*link, services);
}

void on_run_event(RunEvent event) {
  if (event == RunEvent::exit) second_launch::platform::abort_listener();
}

}  // namespace wf::shell
