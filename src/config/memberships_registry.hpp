#pragma once
// The memberships registry, config/memberships.json ("zelph.memberships/1"): the pools this
// machine belongs to besides its home pool, each with its own daemon, control socket and
// private root. Every reader call reads the file anew; every change goes through
// write_registry.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::memberships {

inline constexpr std::string_view registry_schema = "zelph.memberships/1";
inline constexpr std::size_t registry_max_bytes = 65536;

struct GuestTiersView {
  bool wasmBatch = false;
  bool shardHosting = false;
  bool native = false;
  bool serving = false;

  static constexpr auto fields = rec::table<GuestTiersView>(
      "GuestTiersView", rec::field("wasmBatch", &GuestTiersView::wasmBatch, rec::defaulted),
      rec::field("shardHosting", &GuestTiersView::shardHosting, rec::defaulted),
      rec::field("native", &GuestTiersView::native, rec::defaulted),
      rec::field("serving", &GuestTiersView::serving, rec::defaulted));
};

struct GuestProfileView {
  GuestTiersView tiers;
  std::optional<std::string> label;

  static constexpr auto fields = rec::table<GuestProfileView>(
      "GuestProfileView", rec::field("tiers", &GuestProfileView::tiers, rec::defaulted),
      rec::field("label", &GuestProfileView::label));
};

struct MembershipEntry {
  std::string id;
  std::string citizenship;
  std::string label;
  std::string hubUrl;
  std::optional<std::string> caPath;
  std::string socketPath;
  std::string stateRoot;
  std::optional<std::string> joinedNodeId;
  std::string joinedAt;
  std::optional<GuestProfileView> guestProfile;
  std::optional<std::string> plaintextNoticeAcceptedAt;

  static constexpr auto fields = rec::table<MembershipEntry>(
      "MembershipEntry", rec::field("id", &MembershipEntry::id),
      rec::field("citizenship", &MembershipEntry::citizenship),
      rec::field("label", &MembershipEntry::label), rec::field("hubUrl", &MembershipEntry::hubUrl),
      rec::field("caPath", &MembershipEntry::caPath),
      rec::field("socketPath", &MembershipEntry::socketPath),
      rec::field("stateRoot", &MembershipEntry::stateRoot),
      rec::field("joinedNodeId", &MembershipEntry::joinedNodeId),
      rec::field("joinedAt", &MembershipEntry::joinedAt),
      rec::field("guestProfile", &MembershipEntry::guestProfile),
      rec::field("plaintextNoticeAcceptedAt", &MembershipEntry::plaintextNoticeAcceptedAt));
};

struct MembershipsRegistry {
  std::string schemaVersion;
  std::vector<MembershipEntry> memberships;

  static constexpr auto fields = rec::table<MembershipsRegistry>(
      "MembershipsRegistry",
      rec::field("schemaVersion", &MembershipsRegistry::schemaVersion, rec::defaulted),
      rec::field("memberships", &MembershipsRegistry::memberships, rec::defaulted));
};

// The registry file's path, or nothing when the personal directory cannot be derived.
std::optional<std::filesystem::path> registry_path();

// The registry as the file holds it now; an absent file (or no personal directory) reads as
// an empty registry.
Result<MembershipsRegistry> read_registry();

// The first entry with exactly this id; an unreadable registry counts as holding none.
std::optional<MembershipEntry> membership(std::string_view id);

// Whether an id may be looked up: 1 to 32 bytes, a-z first, then a-z, 0-9 or "-".
bool valid_membership_id(std::string_view id);

// The lookup commands use: the id checked, then the registry read anew.
Result<MembershipEntry> membership_entry(std::string_view id);

// Reads the registry, applies one change, tags it and replaces the file privately. Changes
// within this process are serialised. A registry that exists but cannot be read is not
// overwritten: the change is refused with the reader's words.
Result<std::filesystem::path> write_registry(
    const std::function<void(MembershipsRegistry&)>& change);

// The change the joins make: every entry with the new entry's id is removed, and the new
// entry is appended.
void put_entry(MembershipsRegistry& registry, MembershipEntry entry);

std::optional<std::filesystem::path> membership_root(std::string_view id);
std::optional<std::string> membership_socket_path(std::string_view id);

// The pretty text the registry file holds (without its final newline).
std::string registry_text(const MembershipsRegistry& registry);

// The page's JSON of a guest profile: null when absent; else {label?, tiers{...}}.
json::Value guest_profile_json(const std::optional<GuestProfileView>& profile);

}  // namespace wf::memberships
