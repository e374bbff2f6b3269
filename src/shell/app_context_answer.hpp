#pragma once
// The answer of the app_context command: the facts about the application's own setting that
// no daemon answers (control socket, agent executable, configured hub) and the build signature
// reading (build_signature.hpp). Every source may fail without failing the answer.

#include "core/json_text.hpp"
#include "core/programs.hpp"

namespace wf::shell {

// {agentExecutable, build, controlSocketPath, hubConfigured, hubUrl, poolId}, keys in sorted
// order: the socket path is null when it cannot be derived; hubUrl and poolId are null
// without a resolvable hub (poolId also when the hub names no pool). Reads the environment
// and small files only.
json::Value app_context_answer(json::Value build, const Programs& programs = Programs::system());

}  // namespace wf::shell
