#pragma once
// The per-user directory every file of the application lies under:
// $XDG_DATA_HOME/wendlefax when that is valid UTF-8, non-empty and absolute, else
// $HOME/.local/share/wendlefax when HOME is set and non-empty, else none.

#include <filesystem>
#include <optional>

namespace wf {

std::optional<std::filesystem::path> personal_support_directory();

}  // namespace wf
