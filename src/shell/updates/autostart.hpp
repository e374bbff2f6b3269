#pragma once
// Start at login: the activation tool turns it on (the agent daemon as a user service started
// at login, and this application's own autostart entry), the deactivation tool turns it off.
// The command runs the right tool for this machine's setup target inside a pool ceremony,
// reads the JSON receipt the tool prints, and records the person's choice in config/app.json.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/setup_target.hpp"
#include "core/child_process.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::shell {

inline constexpr std::string_view no_receipt = "the tool printed no receipt";

struct AutostartArgs {
  bool enabled = false;
  bool lanEnabled = false;
  setup_target::Target expectedTarget;

  static constexpr auto fields = rec::table<AutostartArgs>(
      "AutostartArgs", rec::field("enabled", &AutostartArgs::enabled),
      rec::field("lanEnabled", &AutostartArgs::lanEnabled),
      rec::field("expectedTarget", &AutostartArgs::expectedTarget));
};

// The absolute path of the running executable, or nothing when the system cannot tell it.
std::optional<std::string> running_executable();

// The tool command: /bin/sh with the tool path, standard input from the null device. Only the
// activation tool is handed the target's settings; the deactivation tool sees the
// application's environment unchanged.
ChildSpec autostart_tool_command(const AutostartArgs& args,
                                 const std::optional<std::string>& executable);

// The receipt in the tool's standard output: the bounded text, trimmed, must be exactly one
// JSON value.
Result<json::Value> read_tool_receipt(std::string_view out);

// The whole command: {enabled, lanEnabled, receipt} or the first refusal. Blocking; the tool
// runs on a blocking worker of the shared runtime while this waits. The pool ceremony is held
// from the first step until the answer is ready, and released before this returns.
Result<json::Value> app_autostart_set(const AutostartArgs& args);

}  // namespace wf::shell
