#pragma once
// Contribution policy records and the bodies of the daemon's "policy-write" verb.
//
// The page edits a policy and hands it over as a JSON argument record; the daemon owns the
// policy and judges every value in it. This side only reads the record by the shared reading
// rules (record.hpp), checks the three consent words, and turns the record into the body the
// daemon receives under the request key `policy`. Nothing is added, merged or defaulted here:
// a field the page leaves out reaches the daemon as absent, because a write replaces the
// whole policy.
//
// Three records share the rails: PolicyToggle (this machine), GuestPolicyToggle (a guest
// membership) and MembershipPolicyToggle (any other membership). Each names only what its
// writer may say, so a key outside its list is refused by the reader with every accepted name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/policy_target.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::agent {

// The refusals of the three word checks; nothing has been sent when one of them is answered.
inline constexpr std::string_view updates_word_refusal =
    "the update consent must be off, notify, or auto";
inline constexpr std::string_view diagnostics_word_refusal =
    "the diagnostics consent must be off or ask";
inline constexpr std::string_view inbound_word_refusal =
    "the agent inbound rail must be off or my-devices";

// The most of this machine the pool may take, per resource, in percent. A ceiling that is not
// given is left out of the body (the page shows it as 100).
struct ShareCeilingsBody {
  std::optional<std::uint8_t> gpuPercent;
  std::optional<std::uint8_t> cpuPercent;
  std::optional<std::uint8_t> ramPercent;
  std::optional<std::uint8_t> diskPercent;

  static constexpr auto fields = rec::table<ShareCeilingsBody>(
      "ShareCeilingsBody", rec::field("gpuPercent", &ShareCeilingsBody::gpuPercent),
      rec::field("cpuPercent", &ShareCeilingsBody::cpuPercent),
      rec::field("ramPercent", &ShareCeilingsBody::ramPercent),
      rec::field("diskPercent", &ShareCeilingsBody::diskPercent));
};

// The active-hours window as the daemon reported it; the texts are the daemon's to judge.
struct ActiveHoursBody {
  std::string start;
  std::string end;

  static constexpr auto fields = rec::table<ActiveHoursBody>(
      "ActiveHoursBody", rec::field("start", &ActiveHoursBody::start),
      rec::field("end", &ActiveHoursBody::end));
};

// This machine's whole policy as the page last read it, with one change applied.
struct PolicyToggle {
  policy_target::Target expectedTarget;
  std::string expectedRevision;
  bool enabled = false;
  std::uint64_t idleSeconds = 0;
  bool onlyOnAc = false;
  std::uint8_t minBatteryPercent = 0;
  std::optional<std::uint64_t> storageBudgetBytes;
  std::optional<ActiveHoursBody> activeHours;
  std::optional<bool> agentAccess;
  std::optional<bool> nativeJobs;
  std::optional<bool> appConnections;
  std::optional<bool> mesh;
  std::optional<bool> awayHubAccess;
  std::optional<bool> guestHubAccess;
  std::optional<bool> engineDoor;
  std::optional<bool> engineModels;
  std::optional<bool> compatibilityPorts;
  std::optional<bool> engineDoorLmStudio;
  std::optional<bool> engineDoorOllama;
  std::optional<bool> engineServe;
  std::optional<bool> engineExternalInference;
  std::optional<bool> teach;
  std::optional<std::uint16_t> appGatewayPort;
  std::optional<std::string> updates;
  std::optional<std::string> diagnostics;
  std::optional<ShareCeilingsBody> shareCeilings;
  std::optional<bool> agentMessagingSend;
  std::optional<std::string> agentMessagingInbound;

  static constexpr auto fields = rec::table<PolicyToggle>(
      "PolicyToggle", rec::field("expectedTarget", &PolicyToggle::expectedTarget),
      rec::field("expectedRevision", &PolicyToggle::expectedRevision),
      rec::field("enabled", &PolicyToggle::enabled),
      rec::field("idleSeconds", &PolicyToggle::idleSeconds),
      rec::field("onlyOnAc", &PolicyToggle::onlyOnAc),
      rec::field("minBatteryPercent", &PolicyToggle::minBatteryPercent),
      rec::field("storageBudgetBytes", &PolicyToggle::storageBudgetBytes),
      rec::field("activeHours", &PolicyToggle::activeHours),
      rec::field("agentAccess", &PolicyToggle::agentAccess),
      rec::field("nativeJobs", &PolicyToggle::nativeJobs),
      rec::field("appConnections", &PolicyToggle::appConnections),
      rec::field("mesh", &PolicyToggle::mesh),
      rec::field("awayHubAccess", &PolicyToggle::awayHubAccess),
      rec::field("guestHubAccess", &PolicyToggle::guestHubAccess),
      rec::field("engineDoor", &PolicyToggle::engineDoor),
      rec::field("engineModels", &PolicyToggle::engineModels),
      rec::field("compatibilityPorts", &PolicyToggle::compatibilityPorts),
      rec::field("engineDoorLmStudio", &PolicyToggle::engineDoorLmStudio),
      rec::field("engineDoorOllama", &PolicyToggle::engineDoorOllama),
      rec::field("engineServe", &PolicyToggle::engineServe),
      rec::field("engineExternalInference", &PolicyToggle::engineExternalInference),
      rec::field("teach", &PolicyToggle::teach),
      rec::field("appGatewayPort", &PolicyToggle::appGatewayPort),
      rec::field("updates", &PolicyToggle::updates),
      rec::field("diagnostics", &PolicyToggle::diagnostics),
      rec::field("shareCeilings", &PolicyToggle::shareCeilings),
      rec::field("agentMessagingSend", &PolicyToggle::agentMessagingSend),
      rec::field("agentMessagingInbound", &PolicyToggle::agentMessagingInbound));
};

// What a guest membership may say: the rails, the update word, the ceilings, three consents
// and the storage budget. No door, engine, diagnostics, gateway-port or messaging field.
struct GuestPolicyToggle {
  policy_target::Target expectedTarget;
  std::string expectedRevision;
  bool enabled = false;
  std::uint64_t idleSeconds = 0;
  bool onlyOnAc = false;
  std::uint8_t minBatteryPercent = 0;
  std::optional<ActiveHoursBody> activeHours;
  std::optional<std::string> updates;
  std::optional<ShareCeilingsBody> shareCeilings;
  std::optional<bool> agentAccess;
  std::optional<bool> nativeJobs;
  std::optional<bool> mesh;
  std::optional<std::uint64_t> storageBudgetBytes;

  static constexpr auto fields = rec::table<GuestPolicyToggle>(
      "GuestPolicyToggle", rec::field("expectedTarget", &GuestPolicyToggle::expectedTarget),
      rec::field("expectedRevision", &GuestPolicyToggle::expectedRevision),
      rec::field("enabled", &GuestPolicyToggle::enabled),
      rec::field("idleSeconds", &GuestPolicyToggle::idleSeconds),
      rec::field("onlyOnAc", &GuestPolicyToggle::onlyOnAc),
      rec::field("minBatteryPercent", &GuestPolicyToggle::minBatteryPercent),
      rec::field("activeHours", &GuestPolicyToggle::activeHours),
      rec::field("updates", &GuestPolicyToggle::updates),
      rec::field("shareCeilings", &GuestPolicyToggle::shareCeilings),
      rec::field("agentAccess", &GuestPolicyToggle::agentAccess),
      rec::field("nativeJobs", &GuestPolicyToggle::nativeJobs),
      rec::field("mesh", &GuestPolicyToggle::mesh),
      rec::field("storageBudgetBytes", &GuestPolicyToggle::storageBudgetBytes));
};

// What any other membership may say: the rails, the update word and the ceilings.
struct MembershipPolicyToggle {
  policy_target::Target expectedTarget;
  std::string expectedRevision;
  bool enabled = false;
  std::uint64_t idleSeconds = 0;
  bool onlyOnAc = false;
  std::uint8_t minBatteryPercent = 0;
  std::optional<ActiveHoursBody> activeHours;
  std::optional<std::string> updates;
  std::optional<ShareCeilingsBody> shareCeilings;

  static constexpr auto fields = rec::table<MembershipPolicyToggle>(
      "MembershipPolicyToggle",
      rec::field("expectedTarget", &MembershipPolicyToggle::expectedTarget),
      rec::field("expectedRevision", &MembershipPolicyToggle::expectedRevision),
      rec::field("enabled", &MembershipPolicyToggle::enabled),
      rec::field("idleSeconds", &MembershipPolicyToggle::idleSeconds),
      rec::field("onlyOnAc", &MembershipPolicyToggle::onlyOnAc),
      rec::field("minBatteryPercent", &MembershipPolicyToggle::minBatteryPercent),
      rec::field("activeHours", &MembershipPolicyToggle::activeHours),
      rec::field("updates", &MembershipPolicyToggle::updates),
      rec::field("shareCeilings", &MembershipPolicyToggle::shareCeilings));
};

// Readers. JSON null gives nothing for the two nested records; every other value is read by
// the shared rules and a refusal carries the reader's own words.
Result<std::optional<ShareCeilingsBody>> read_share_ceilings_body(const json::Value& value);
Result<std::optional<ActiveHoursBody>> read_active_hours_body(const json::Value& value);
Result<PolicyToggle> read_policy_toggle(const json::Value& value);
Result<GuestPolicyToggle> read_guest_policy_toggle(const json::Value& value);
Result<MembershipPolicyToggle> read_membership_policy_toggle(const json::Value& value);

// The three word checks; each gives its refusal text for a word outside its list.
Status check_updates_word(std::string_view word);
Status check_diagnostics_word(std::string_view word);
Status check_inbound_word(std::string_view word);

// {gpuPercent?, cpuPercent?, ramPercent?, diskPercent?}: one integer member per ceiling that
// is given; {} when none is.
json::Value share_ceilings_json(const ShareCeilingsBody& ceilings);

// The policy bodies (keys sorted, like every object this side builds). Each gives no body
// when a word is refused; the machine body checks its words in the order updates,
// diagnostics, agentMessagingInbound. They consume their record.
Result<json::Value> machine_policy_body(PolicyToggle toggle);
Result<json::Value> guest_policy_body(GuestPolicyToggle toggle);
Result<json::Value> membership_policy_body(MembershipPolicyToggle toggle);

}  // namespace wf::agent
