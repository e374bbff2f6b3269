#pragma once
// submit_run: a direct run of a WebAssembly module by the local node tool, outside any pool.
// The page never calls it; it is there for the person's own scripts. The tool and its entry
// script are named by the environment (ZELPH_TRAY_NODE_EXECUTABLE, else "node" on PATH;
// ZELPH_TRAY_CONSUME_ENTRY), and the run's receipt is the one JSON value it prints.

#include <string>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::shell {

inline constexpr std::size_t run_path_limit = 4096;

// Checks the three paths in order (1 to 4,096 bytes, no zero byte), then runs
// `<node> <entry> run wasm <module> --input <input> --out <out>` with empty standard input and
// waits for it to end, however long it takes.
Result<json::Value> submit_run(const std::string& module_path, const std::string& input_path,
                               const std::string& out_path);

}  // namespace wf::shell
