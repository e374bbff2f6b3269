#pragma once
// The person's small on/off settings are empty marker files (mode 0600) under the personal
// directory's config directory; their existence is the setting.

#include <filesystem>

#include "core/result.hpp"

namespace wf::shell {

// Creates (or truncates) an empty marker file with mode 0600. The last path component is
// never followed: a symbolic link planted there, even one to a file this person may write,
// is refused with "{path}: a symbolic link is in the way; Wendlefax does not write through
// one", and its target stays as it was. Other failures read "{path}: {system error}".
Status create_marker_file(const std::filesystem::path& path);

// Removes a marker; a missing one counts as removed. A symbolic link at the path is removed
// itself (its target is untouched); a directory is refused with the system's words.
Status remove_marker_file(const std::filesystem::path& path);

}  // namespace wf::shell
