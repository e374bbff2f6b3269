#pragma once
// Creating a pool with this machine as its hub: the activation tool's --create-pool run starts
// the hub and its database as services of this machine, writes the personal pool record, joins
// this device and activates the daemon, printing one JSON receipt line per step. The command
// runs it inside one pool ceremony, judges the lines, records the new hub in config/app.json
// and answers the receipts with the pool record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::shell {

struct PoolCreateArgs {
  bool lanEnabled = false;

  static constexpr auto fields =
      rec::table<PoolCreateArgs>("PoolCreateArgs", rec::field("lanEnabled", &PoolCreateArgs::lanEnabled));
};

// The child: /bin/sh <activation tool> --create-pool, ZELPH_LAN_ENABLED "1" or "0" and, when
// known, ZELPH_TRAY_AUTOSTART_EXECUTABLE; standard input the null device.
ChildSpec pool_create_command(const std::string& tool, bool lan_enabled,
                              const std::optional<std::string>& executable);

// The receipt lines of the tool's standard output: each line (carriage return dropped) trimmed;
// one that begins with "{" and parses is a receipt, every other line is skipped.
std::vector<json::Value> receipt_lines(std::string_view out);

// Whether some receipt line is an object whose status is `status`.
bool says(const std::vector<json::Value>& lines, std::string_view status);

// The whole command: {activated, poolCreated, receipts, record} or the refusal.
Result<json::Value> app_pool_create(const PoolCreateArgs& args);

}  // namespace wf::shell
