#pragma once
// The stand-in pool's agent executable for the legal verb, so that a run of scripts/try shows
// the "Before you start" card, its documents and an acceptance that holds for the run. The
// application runs the agent executable as
//
//   <agent> legal show --json
//   <agent> legal accept --confirm VERSION --surface SURFACE [--credits VERSION]
//   <agent> legal notice-seen NOTICE --confirm VERSION
//
// and wendlefax-standin-pool answers these when its first argument is "legal". Everything it
// keeps lies in the directory that WENDLEFAX_STANDIN_LEGAL_DIR names (scripts/try points it
// into the run's scratch directory): the four documents in "bundle/", written there on the
// first reading, and the acceptance record in "acceptance.json". Without that variable it
// refuses and writes nothing.
//
// The documents are placeholders of our own that say so; the rules are a plausible agent's,
// not the real one's: an acceptance names the current documents' version, --confirm records
// the licence, the terms and the privacy notice, --credits the Credits Terms.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"

namespace wf::standin {

inline constexpr std::string_view legal_dir_variable = "WENDLEFAX_STANDIN_LEGAL_DIR";
// The version word of the stand-in's documents.
inline constexpr std::string_view legal_documents_version = "standin.1";

// How one legal call ended: the JSON answer to print on standard output (exit status 0), or
// the words for standard error with a non-zero exit status (2 for a call the verb does not
// know, 1 for one it refuses).
struct LegalOutcome {
  int exit_status = 0;
  json::Value answer;
  std::string refusal;
};

// Answers one call, given the arguments that follow "legal" and the stand-in's directory (an
// existing directory; made absolute here). `now` is the UTC time text recorded by an
// acceptance.
LegalOutcome answer_legal(const std::filesystem::path& directory,
                          const std::vector<std::string>& args, const std::string& now);

// The program's legal mode: reads the directory from the environment, answers, prints, and
// gives the exit status.
int legal_main(const std::vector<std::string>& args);

}  // namespace wf::standin
