#pragma once
// The operator credential of a hub home: the bearer token that only the machine running the
// pool's hub holds, in <hub home>/secrets/operator-credential.json. The file is a secret, so
// before a byte of it is believed the reader proves that its path is absolute and free of
// symbolic links, that its directory belongs to this user and nobody else may write there,
// and that the file itself is a single-link regular file of this user's that nobody else may
// touch, of bounded size. It is read afresh for every request and never cached, logged or
// answered to the page.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "hub/secret_text.hpp"

namespace wf::hub {

inline constexpr std::string_view operator_credential_schema = "zelph.operator-credential/1";
inline constexpr std::size_t credential_limit = 16384;

// What the checks learn from the system. The defaults ask the system itself; a test replaces
// a part to stand in for what it cannot arrange (a directory or file of another user when the
// suite runs as root, or as a user who may not give files away).
struct CredentialSystem {
  // The running user, as current_uid() tells it; nothing when it cannot be determined.
  std::function<std::optional<std::uint32_t>()> running_uid;
  // The directory's own metadata (lstat: a link is not followed).
  std::function<int(const char* path, struct stat* out)> directory_status;
  // The metadata of the opened file.
  std::function<int(int fd, struct stat* out)> file_status;

  static CredentialSystem real();
};

// The credential text of <home>/secrets/operator-credential.json after every check, or the
// check's own sentence. No text ever carries any part of the file's content.
Result<SecretText> operator_credential(const std::filesystem::path& home);
Result<SecretText> operator_credential(const std::filesystem::path& home,
                                       const CredentialSystem& system);

// The credential of a record file's bytes, or why the bytes are not a usable record.
Result<SecretText> credential_record(std::string_view bytes);

}  // namespace wf::hub
