#pragma once
// The hub kickstart: on the machine that created its pool, the hub and its database run as
// two user services of the person's systemd instance. The kickstart makes sure the database
// service runs and restarts the hub service, one kickstart at a time, and answers a receipt
// without waiting for the hub to become ready; the page's next readiness readings judge it.

#include <atomic>
#include <filesystem>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

// True while a kickstart's service work runs. Only the kickstart changes it; quitting and the
// main window's close decision read it (the shell is handed the application's flag at start)
// and count a set flag as busy.
struct KickstartInFlight {
  std::atomic<bool> flag{false};
};

// The application's flag.
KickstartInFlight& kickstart_in_flight();

inline constexpr std::string_view kickstart_schema = "zelph.hub-kickstart/1";
inline constexpr std::string_view kickstart_database_unit = "wendlefax-hub-postgres.service";
inline constexpr std::string_view kickstart_hub_unit = "wendlefax-hub.service";

inline constexpr std::string_view kickstart_not_a_created_pool =
    "hub_kickstart_not_a_created_pool";
inline constexpr std::string_view kickstart_uid_unknown = "hub_kickstart_uid_unknown";
inline constexpr std::string_view kickstart_busy = "hub_kickstart_busy";
inline constexpr std::string_view kickstart_unit_absent = "hub_kickstart_unit_absent: ";
inline constexpr std::string_view kickstart_refused = "hub_kickstart_refused_by_systemd: ";

// The service work, on the calling thread: both unit files must be regular files (links to
// one count) under home/.config/systemd/user, checked in table order before anything runs;
// then `systemctl --user start` of the database unit and `systemctl --user restart` of the
// hub unit, the second only after the first exited 0. Gives the receipt or the failure words.
Result<json::Value> kickstart_units(const std::filesystem::path& home);

// The whole kickstart: the personal pool record must say isHub true, HOME must be set, and the
// flag must be free; then kickstart_units runs on the blocking pool with the flag set, and the
// flag is cleared when that work ends, whatever its outcome.
Result<json::Value> hub_kickstart(KickstartInFlight& inflight);

}  // namespace wf::hub
