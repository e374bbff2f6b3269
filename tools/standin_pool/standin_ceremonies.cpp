/*
 * Plays the agent's join and leave verbs and the activation tool as one-shot commands. Input comes
 * from arguments, ZELPH_ environment variables and, for a join, a code on standard input; receipts
 * go to standard output as JSON lines, complaints to standard error, and the exit status tells
 * success. Nothing is kept in memory between runs: a pool join or creation finds the hub through
 * its home's config.json and leaves an identity file behind. A daemon started with --first-run
 * counts as joined once that file appears at its --state path.
 */
#include "standin_ceremonies.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/json_text.hpp"
#include "standin_daemon.hpp"
#include "standin_hub_home.hpp"
#include "standin_membership.hpp"
#include "standin_nearby.hpp"

namespace wf::standin {

namespace {

namespace fs = std::filesystem;
using json::Value;

// An unset variable reads as an empty string, so callers can't tell it from one set to nothing.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A file that did not open yields an empty string, which served_hub then fails to parse and so
// keeps its defaults.
std::string read_all(std::istream& in) {
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The hub the stand-in pool serves: its URL and pool, from the hub home's configuration.
struct Hub {
  std::string url = MachineIdentity{}.hub_url;
  std::string pool_id = MachineIdentity{}.pool_id;
  // Empty when ZELPH_HUB_HOME is unset; write_ca and tool_main take that to mean there is no hub
  // home to use.
  fs::path home;
};

Hub served_hub() {
  Hub hub;
  const std::string home = variable("ZELPH_HUB_HOME");
  if (home.empty()) return hub;
  hub.home = home;
  std::ifstream in(hub.home / "config.json");
  auto config = json::parse(read_all(in));
  if (config && config->is_object()) {
    // Each key falls back on its own: a configuration with only poolId changes the pool and keeps
    // the default URL.
    hub.url = config->value("controlPlaneUrl", hub.url);
    hub.pool_id = config->value("poolId", hub.pool_id);
  }
  return hub;
}

bool write_private(const fs::path& path, const std::string& text) {
  // The path often comes straight from a variable, so an unset one ends here with nothing written.
  if (path.empty()) return false;
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a failed last write already shows in the stream state returned
  // below.
  out.close();
  ::chmod(path.c_str(), 0600);
  return static_cast<bool>(out);
}

// The identity a join leaves: the stand-in daemon's node in the served pool.
void write_identity(const Hub& hub) {
  const Value identity{{"schemaVersion", "zelph.agent-identity/1"},
                       {"nodeId", MachineIdentity{}.node_id},
                       {"poolId", hub.pool_id}};
  write_private(variable("ZELPH_AGENT_STATE_PATH"), json::compact(identity) + "\n");
}

// The pool's CA where the join was told to put it; its path, or nothing.
std::optional<std::string> write_ca(const Hub& hub) {
  const std::string target = variable("ZELPH_JOIN_CA_OUTPUT_PATH");
  if (target.empty() || hub.home.empty()) return std::nullopt;
  std::ifstream in(hub_home_ca(hub.home));
  if (!in) return std::nullopt;
  if (!write_private(target, read_all(in))) return std::nullopt;
  return target;
}

}  // namespace

int join_main(const std::string& verb) {
  std::string code;
  std::getline(std::cin, code);
  // A code containing "refuse" anywhere plays the hub's refusal, before any file is written.
  if (code.find("refuse") != std::string::npos) {
    std::cerr << "Error: \"the hub refused this code: it was spent or never minted\"\n";
    return 1;
  }
  if (verb == "join-nearby") {
    // Only the length is checked here: "123456" goes on to nearby_try, "12345" does not. An empty
    // answer means the code was accepted.
    const std::string refused = code.size() == 6 ? nearby_try(code) : "those are not six digits";
    if (!refused.empty()) {
      std::cerr << "Error: \"" << refused << "\"\n";
      return 1;
    }
  }
  // Guest and worker joins return before served_hub, so they copy no pool CA and their receipt
  // awaits admission instead of saying "joined".
  const std::string citizenship = variable("ZELPH_MEMBERSHIP_CITIZENSHIP");
  if (citizenship == "guest" || citizenship == "worker") {
    // A membership's own identity in its own root; the friend's hub is not served here.
    write_private(variable("ZELPH_AGENT_STATE_PATH"),
                  json::compact(Value{{"nodeId", "9b7e2c41-guest"}}) + "\n");
    Value receipt{{"citizenship", citizenship},
                  {"controlPlaneUrl", "https://friend.standin.invalid:7443"},
                  {"nodeId", "9b7e2c41-5d3a-4f1e-8c2b-0a6d4e8f1c37"},
                  {"status", "pending-administrator-admission"}};
    if (citizenship == "guest") {
      receipt["guestProfile"] = {{"label", "A friend's stand-in pool"},
                                 {"tiers", {{"wasmBatch", true}, {"serving", true}}}};
    }
    std::cout << json::compact(receipt) << "\n";
    return 0;
  }
  const Hub hub = served_hub();
  write_identity(hub);
  Value receipt{{"controlPlaneUrl", hub.url},
                {"nodeId", MachineIdentity{}.node_id},
                {"poolId", hub.pool_id},
                {"status", "joined"}};
  // caPath is reported only when the CA was really copied to the requested path.
  if (auto ca = write_ca(hub)) receipt["caPath"] = *ca;
  const std::string token_file = variable("ZELPH_REFERRAL_TOKEN_FILE");
  // The token file only has to be named; it is not opened.
  if (!token_file.empty()) {
    receipt["referralTokenPresented"] = true;
    receipt["referralBound"] = false;
  }
  std::cout << json::compact(receipt) << "\n";
  return 0;
}

int leave_main() {
  // The friend's hub is not served here: the leave is recorded as done.
  std::cout << json::compact(Value{{"citizenship", variable("ZELPH_MEMBERSHIP_CITIZENSHIP")},
                                   {"status", "left"}})
            << "\n";
  return 0;
}

int tool_main(const std::string& verb, const std::vector<std::string>& args) {
  if (verb == "activate" && args.size() == 1 && args[0] == "--create-pool") {
    const Hub hub = served_hub();
    if (hub.home.empty()) {
      std::cerr << "the stand-in pool serves no hub to create (start it with --hub-home)\n";
      return 1;
    }
    std::cout << "starting the stand-in hub and its database\n";
    HubHome home{.dir = hub.home, .url = hub.url, .port = 0, .pool_id = hub.pool_id, .ca_pem = {}};
    if (auto at = hub.url.rfind(':'); at != std::string::npos) {
      home.port = static_cast<std::uint16_t>(std::atoi(hub.url.c_str() + at + 1));
    }
    // The record comes before the identity: if it can't be written, no identity appears and a
    // first-run hub watching for it stays closed.
    if (auto written = write_pool_record(home); !written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
    std::cout << json::compact(Value{{"poolId", hub.pool_id}, {"status", "pool-created"}}) << "\n";
    write_identity(hub);
    const bool lan = variable("ZELPH_LAN_ENABLED") == "1";
    std::cout << json::compact(Value{{"lanEnabled", lan}, {"status", "activated"}}) << "\n";
    return 0;
  }
  if (args.empty()) {
    // Start at login turned on or off for this machine's own daemon: one receipt.
    Value receipt{{"status", verb == "activate" ? "activated" : "deactivated"}};
    // Only the exact value "1" counts as enabled; "true" gives false.
    if (verb == "activate") receipt["lanEnabled"] = variable("ZELPH_LAN_ENABLED") == "1";
    std::cout << json::compact(receipt) << "\n";
    return 0;
  }
  if (args.size() == 2 && args[0] == "--membership") {
    // A guest membership's daemon comes up on its socket; a leave's deactivation takes it down.
    if (verb == "activate" && variable("ZELPH_MEMBERSHIP_CITIZENSHIP") == "guest") {
      // A failed start passes its status on and prints no receipt. Activating a worker membership
      // starts nothing and just prints one.
      if (int started = start_membership_daemon(args[1]); started != 0) return started;
    } else if (verb == "deactivate") {
      stop_membership_daemon(args[1]);
    }
    std::cout << json::compact(Value{{"membership", args[1]},
                                     {"status", verb == "activate" ? "activated" : "deactivated"}})
              << "\n";
    return 0;
  }
  // Also reached by "deactivate --create-pool" and by --membership without an ID.
  std::cerr << "usage: " << verb << " [--membership ID | --create-pool]\n";
  return 2;
}

}  // namespace wf::standin
