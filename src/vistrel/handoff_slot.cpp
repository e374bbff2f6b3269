/*
 * Holds the process's single handoff slot, the changes made to it under its lock, the text checks
 * and the JSON views shared by the handoff steps. A step locks current(), tests whether the slot
 * is filled and compares ids before changing anything, because the handoff may have been replaced
 * since it last looked. The checks and views touch no shared state.
 */
#include "vistrel/handoff_slot.hpp"

#include <charconv>

namespace wf::vistrel::handoff {

namespace {

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// One to three digits, no leading zero (a lone 0 is allowed), at most 255.
std::optional<unsigned> octet(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // With three digits at most, the value cannot exceed 999 before this test, so the sum above
  // cannot overflow.
  if (value > 255) return std::nullopt;
  return value;
}

}  // namespace

PoisonLock<Slot>& current() {
  static PoisonLock<Slot> slot;
  return slot;
}

// Test and store happen under one lock, so two prepares cannot both install. A filled slot is a
// normal result, not an error, and leaves the stored handoff unchanged.
Result<Installed> install_active(Active active) {
  auto slot = current().lock();
  if (!slot) return fail("vistrel_handoff_unavailable");
  if (**slot) return Installed::occupied;
  **slot = std::move(active);
  return Installed::installed;
}

// Lets a late failure reach its own handoff alone: with another id, an empty slot or a failed lock
// it does nothing.
void fail_if_current(std::string_view request_id, std::string code) {
  auto slot = current().lock();
  if (!slot || !**slot || (**slot)->requestId != request_id) return;
  (**slot)->phase = phase::Failed{std::move(code)};
}

void mark_cancel_pending(Active& active) {
  // The cancel handle lives inside the Uploading phase, so it has to be signalled before the
  // assignment below destroys that phase.
  if (auto* uploading = std::get_if<phase::Uploading>(&active.phase)) {
    if (uploading->cancel) uploading->cancel->cancel();
  }
  active.phase = phase::Failed{"vistrel_handoff_cancel_pending"};
}

bool uuid_shape(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !lower_hex(text[i])) return false;
  }
  return true;
}

bool private_gateway_origin(std::string_view text) {
  constexpr std::string_view scheme = "http://";
  if (text.size() < scheme.size() || !text.starts_with(scheme)) return false;
  std::string_view rest = text.substr(scheme.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = rest.substr(0, colon);
  if (host.size() > 15) return false;
  unsigned parts[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto dot = host.find('.');
    // The first three rounds need a dot and the fourth must not find one, so 10.0.1 and 10.0.0.1.2
    // both fail.
    if ((i < 3) != (dot != std::string_view::npos)) return false;
    auto value = octet(i < 3 ? host.substr(0, dot) : host);
    if (!value) return false;
    parts[i] = *value;
    if (i < 3) host.remove_prefix(dot + 1);
  }
  const bool private_range = parts[0] == 10 || parts[0] == 127 ||
                             (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
                             (parts[0] == 192 && parts[1] == 168);
  if (!private_range) return false;
  std::string_view port = rest.substr(colon + 1);
  if (port.starts_with('+')) port.remove_prefix(1);
  if (port.empty()) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps the value below 655,360, so a long run of digits cannot
    // overflow it.
    if (value > 65535) return false;
  }
  return value != 0;
}

bool prefixed_sha256(std::string_view text) {
  // 71 is the 7 bytes of the prefix plus 64 hexadecimal digits.
  if (text.size() != 71 || !text.starts_with("sha256:")) return false;
  for (char c : text.substr(7)) {
    if (!lower_hex(c)) return false;
  }
  return true;
}

json::Value native_idle() { return {{"schemaVersion", native_schema}, {"status", "idle"}}; }

json::Value native_failed(const std::string& request_id, const std::string& code) {
  return {{"code", code},
          {"requestId", request_id},
          {"schemaVersion", native_schema},
          {"status", "failed"}};
}

json::Value native_progress(const std::string& request_id, std::uint64_t next_offset,
                            std::uint64_t total_bytes) {
  return {{"nextOffset", next_offset},
          {"requestId", request_id},
          {"schemaVersion", native_schema},
          {"status", "uploading"},
          {"totalBytes", total_bytes}};
}

json::Value native_cancelled(const std::string& request_id) {
  return {{"requestId", request_id}, {"schemaVersion", native_schema}, {"status", "cancelled"}};
}

}  // namespace wf::vistrel::handoff
