#pragma once
// Handlers of the two page commands that stop everything: control_shutdown stops and stays,
// app_quit stops and then ends the application. Both are asynchronous: the stop runs on a
// blocking worker while the command's task waits for it.

#include <string_view>

#include <optional>
#include <string>
#include "core/command.hpp"
#include "core/page_call.hpp"

namespace wf::shell {

inline constexpr std::string_view stop_busy_text =
    "stop_busy: a stop is already running on this machine — its words will say what it stopped";
inline constexpr std::string_view app_busy_text =
    "app_busy: Wendlefax is finishing a stop, a pool ceremony or an install — quit once it says "
    "it is done";

namespace handlers {

struct AppQuitArgs {
  bool anyway = false;
  std::optional<std::string> shown;
  static constexpr auto fields =
      rec::table<AppQuitArgs>("AppQuitArgs", rec::field("anyway", &AppQuitArgs::anyway),
                              rec::field("shown", &AppQuitArgs::shown));
};

// No arguments. Answers the stop receipt, or rejects with the stop's own failure words.
void control_shutdown(PageCall&& call);
// Arguments `anyway` (boolean) and `shown` (optional text: the failure words the page showed).
// Answers {receipt, stopped: true} or {error, stopped: false} after asking the shell to exit.
void app_quit(PageCall&& call, AppQuitArgs&& args);

}  // namespace handlers

}  // namespace wf::shell
