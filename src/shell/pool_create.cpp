/*
 * Runs the activation tool to create a pool and judges the result by both its exit code and its
 * printed lines. app_pool_create builds the child, splits the output with receipt_lines, and asks
 * says which steps were reached. Because a run can create the pool and fail later, the hub is
 * recorded before a refusal is returned. The ceremony's local spans the whole sequence.
 */
#include "shell/pool_create.hpp"

#include "core/white_space.hpp"
#include "config/app_config.hpp"
#include "core/task_runtime.hpp"
#include "config/pool_record.hpp"
#include "shell/updates/autostart.hpp"
#include "core/pool_ceremony.hpp"

namespace wf::shell {

namespace {

using json::Value;

// The hub of the new pool recorded; a failure anywhere leaves the configuration as it was and
// never changes the answer.
void record_created_pool(bool activated, bool lan_enabled) {
  // Read before the write begins. Without a hub in the record, the autostart choice is still saved
  // when the daemon was activated, and the hub fields stay as they were.
  auto hub = hub::pool_record_hub();
  (void)app_config::write_app_config([&](app_config::AppConfig& config) {
    if (activated) app_config::set_autostart(config, true, lan_enabled);
    if (hub) {
      config.hubUrl = hub->first;
      config.caPath = app_config::join_ca_output_path();
      // An unknown pool id leaves the earlier one in place, whereas the joined node id is cleared
      // whenever a hub is recorded.
      if (hub->second) config.poolId = hub->second;
      config.joinedNodeId.reset();
    }
  });
}

}  // namespace

ChildSpec pool_create_command(const std::string& tool, bool lan_enabled,
                              const std::optional<std::string>& executable) {
  ChildSpec child;
  child.program = "/bin/sh";
  child.args = {tool, "--create-pool"};
  child.env["ZELPH_LAN_ENABLED"] = lan_enabled ? "1" : "0";
  if (executable) child.env["ZELPH_TRAY_AUTOSTART_EXECUTABLE"] = *executable;
  return child;
}

std::vector<Value> receipt_lines(std::string_view out) {
  std::vector<Value> lines;
  while (!out.empty()) {
    // With no line feed left, end is npos and substr takes the whole rest, so a last line without
    // an ending is still read. For example, `{"status":"activated"}\r\nready\n` yields one
    // receipt: the carriage return is dropped and "ready" is skipped.
    const std::size_t end = out.find('\n');
    std::string_view line = out.substr(0, end);
    out = end == std::string_view::npos ? std::string_view{} : out.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = wf::trim_white_space(line);
    if (!line.starts_with('{')) continue;
    if (auto parsed = json::parse(line)) lines.push_back(std::move(*parsed));
  }
  return lines;
}

bool says(const std::vector<Value>& lines, std::string_view status) {
  for (const auto& line : lines) {
    // Checked here, so callers may pass lines of any JSON type; a status that is not a string
    // never matches.
    if (!line.is_object()) continue;
    auto found = line.find("status");
    if (found != line.end() && found->is_string() && found->get<std::string>() == status) return true;
  }
  return false;
}

Result<Value> app_pool_create(const PoolCreateArgs& args) {
  auto ceremony = PoolCeremony::begin();
  if (!ceremony) return fail(ceremony.error());

  const std::string tool = app_config::activate_tool();
  const ChildSpec child = pool_create_command(tool, args.lanEnabled, running_executable());
  auto ran = run_blocking("app_pool_create", [&] { return run_child(child); });
  if (!ran) return fail("could not run " + tool + ": " + ran.error());

  const std::string out = bounded_output(ran->out);
  const std::string err = bounded_output(ran->err);
  std::vector<Value> lines = receipt_lines(out);
  // Both answers are taken now, because the lines are moved into the receipts array at the end.
  const bool created = says(lines, "pool-created");
  const bool activated = says(lines, "activated");

  std::optional<std::string> refusal;
  // A zero exit is refused only when there is no receipt at all. With receipts but no
  // "pool-created" line the command succeeds and answers poolCreated false.
  if (ran->success()) {
    if (lines.empty()) refusal = "the tool printed no receipt";
  } else if (created) {
    refusal = "the pool was created, but activating this machine's daemon failed: " + err;
  } else {
    refusal = "creating the pool refused: " + err;
  }
  // Must stay ahead of the refusal: with "pool-created" printed and a non-zero exit, the caller
  // gets an error but the new hub is already recorded.
  if (created) record_created_pool(activated, args.lanEnabled);
  if (refusal) return fail(std::move(*refusal));

  Value receipts = Value::array();
  for (auto& line : lines) receipts.push_back(std::move(line));
  return Value{{"activated", activated},
               {"poolCreated", created},
               {"receipts", std::move(receipts)},
               {"record", hub::pool_record_view()}};
}

}  // namespace wf::shell
