#pragma once
// Texts that must not travel inside a control request (a message, a bot token) are handed
// to the daemon as a private file: created new in a staging directory of their own under the
// personal directory's config/, mode 0600, synced, and only the path goes in the request.
// The text's bytes are never logged and never put into an error text.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace wf::social {

// "<stem>-<nanoseconds since the epoch>-<process id>.txt"; the clock before the epoch counts
// as 0.
std::string staged_file_name(std::string_view stem);

struct StageTexts {
  std::string_view directory;  // "could not create the message outbox: "
  std::string_view file;       // "could not stage the message: "
};

struct StagedFile {
  std::filesystem::path path;
  std::string path_text;
};

// Makes sure the personal directories and config/<dir_name> (0700) exist, then creates
// <stem>-….txt exclusively (never following a link), writes the bytes and syncs them. When
// `remove_on_failure` is set, a file whose write or sync failed is removed again.
Result<StagedFile> stage_private_text(std::string_view dir_name, std::string_view stem,
                                      std::string_view bytes, const StageTexts& texts,
                                      bool remove_on_failure);

}  // namespace wf::social
