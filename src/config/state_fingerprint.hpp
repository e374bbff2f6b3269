#pragma once
// Identity state files and their fingerprints: the bytes of a small regular file (links
// followed), and the SHA-256 of those bytes as 64 lowercase hexadecimal digits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wf::config {

std::string sha256_hex(std::string_view bytes);

// The whole file when it is a regular file (links followed) of at most limit bytes and can be
// read; nothing otherwise. The size is checked before anything is read.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

// Whether the path is a regular file (links followed) of non-zero size.
bool non_empty_regular_file(const std::filesystem::path& path);

// Whether the path is a regular file (links followed).
bool regular_file(const std::filesystem::path& path);

}  // namespace wf::config
