#pragma once
// UUIDs as the policy store and the recovery write and read them.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wf::vistrel_policy {

using Uuid = std::array<unsigned char, 16>;

// Reads 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in braces, or that
// form after "urn:uuid:"; digits of either case.
std::optional<Uuid> parse_uuid(std::string_view text);
// The 36-character lower-case hyphenated form.
std::string format_uuid(const Uuid& uuid);
// Version 4 with the RFC 4122 variant.
bool version4(const Uuid& uuid);
// 16 bytes of the system's random source made a version-4 UUID; the error number on failure.
std::expected<Uuid, int> random_uuid();

}  // namespace wf::vistrel_policy
