#pragma once
// Runs one page command of any command table on this thread, as the dispatcher would hand it
// over (label "main"), and gives its one answer.
//
//   auto answer = wf::test::run_table_command(wf::shell::shell_commands(),
//                                             "app_notifications_set", {{"on", true}});
//
// An asynchronous handler runs here too: the body is what the runtime would run. A name the
// table lacks, or a handler that returns without answering, fails the test and gives an error
// text saying so.

#include <optional>
#include <string>
#include <string_view>

#include "core/app_services.hpp"
#include "core/command.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::test {

Result<json::Value> run_table_command(CommandTable table, std::string_view name,
                                      const json::Value& args);

// The same with the call's payload spelled out: JSON arguments, or (without them) raw bytes.
// The entry found is handed to `check` first, so a caller can assert its kind. The call carries
// the services given (none by default).
Result<json::Value> run_table_call(CommandTable table, std::string_view name,
                                   std::optional<json::Value> args, std::string bytes,
                                   void (*check)(const CommandEntry&) = nullptr,
                                   AppServices& services = no_app_services());

// run_table_command on the table of one area, as most of that area's suites call it.
Result<json::Value> run_hub_command(std::string_view name,
                                    const json::Value& args = json::Value::object());
Result<json::Value> run_memberships_command(std::string_view name,
                                            const json::Value& args = json::Value::object());
Result<json::Value> run_social_command(std::string_view name,
                                       const json::Value& args = json::Value::object());
Result<json::Value> run_grants_command(std::string_view name,
                                       const json::Value& args = json::Value::object());

}  // namespace wf::test
