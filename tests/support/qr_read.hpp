#pragma once
// Reads a QR picture ({"modules": [...], "width": n}) back with zbarimg (zbar-tools): the
// picture is drawn as a PGM file, 8 pixels a module with a quiet zone of 4 modules, and the
// decoded bytes are returned as they stand in the symbol.

#include <filesystem>
#include <optional>
#include <string>

#include "core/json_text.hpp"

namespace wf::test {

bool zbar_available();

// The symbol's data, or nothing when zbarimg found no symbol. The file is written in dir.
std::optional<std::string> zbar_read(const json::Value& qr, const std::filesystem::path& dir);

}  // namespace wf::test
