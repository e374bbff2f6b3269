#pragma once
// The daemon requests that are one fixed verb to this machine's daemon, whose answer goes to
// the page as it came: readiness, the account, diagnostics, the hardware scan, advertising,
// the consume-pool view, the agents' doors, the host bandwidth probe and the LAN view. The
// daemon's refusals reach the page as values too; only a failed exchange is an error text.
// Diagnostics send and discard carry one argument object and live here as well.

#include <string_view>

#include "agent/control_client.hpp"
#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::agent {

struct PlainVerb {
  std::string_view verb;
  Timeout receive_timeout;
};

// Most verbs answer at once; a hardware scan and the consume-pool view make the daemon look
// around first, so they are given longer.
inline constexpr PlainVerb readiness_verb{"readiness", Timeout::secs(5)};
inline constexpr PlainVerb account_status_verb{"account-status", Timeout::secs(5)};
inline constexpr PlainVerb account_recovery_code_verb{"account-recovery-code", Timeout::secs(5)};
inline constexpr PlainVerb diagnostics_show_verb{"diagnostics-show", Timeout::secs(5)};
inline constexpr PlainVerb hardware_scan_verb{"hardware-scan", Timeout::secs(30)};
inline constexpr PlainVerb advertise_verb{"advertise", Timeout::secs(5)};
inline constexpr PlainVerb consume_pool_verb{"consume-pool", Timeout::secs(30)};
inline constexpr PlainVerb agents_list_verb{"agents-list", Timeout::secs(5)};
inline constexpr PlainVerb host_bandwidth_benchmark_verb{"host-bandwidth-benchmark",
                                                         Timeout::secs(5)};
inline constexpr PlainVerb lan_status_verb{"lan-status", Timeout::secs(5)};

// Sends the bare verb to the configured socket and gives the answer unjudged.
Result<json::Value> ask_plain(const PlainVerb& plain, const DaemonLink& link = DaemonLink::live());

inline constexpr std::string_view diagnostics_confirmation_refusal =
    "the confirmation must be the sha256 of the bytes shown";

// Whether the text is a SHA-256 digest as the page shows it: 64 hexadecimal digits of either
// case.
bool is_sha256_hex(std::string_view text);

// Sends the report the page showed, named by its digest (case kept as the page sent it). The
// daemon sends the report it still holds only when the digest matches, so a digest that is
// not even hexadecimal is refused here and never sent. Waits up to 20 s: the daemon uploads
// the report before it answers.
Result<json::Value> diagnostics_send(std::string_view sha256,
                                     const DaemonLink& link = DaemonLink::live());

// Discards the held reports; always with includeSent false, so reports already sent are kept.
Result<json::Value> diagnostics_discard(const DaemonLink& link = DaemonLink::live());

}  // namespace wf::agent
