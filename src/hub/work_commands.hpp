#pragma once
// Page-command handlers that put work on the pool and fetch what it made: a WebAssembly run,
// the connect-and-test job and a group's results. Each is the body of a task on the runtime;
// its requests and file writes run on the blocking pool.

#include <optional>
#include <string>
#include <vector>

#include "core/page_call.hpp"
#include "hub/job_group_commands.hpp"

namespace wf::hub::handlers {

// One input file as the page sends it: [file name, bytes in base64].
struct WasmInputArg {
  std::string name;
  std::string dataBase64;
  static constexpr auto fields =
      rec::table<WasmInputArg>("WasmInput", rec::field("name", &WasmInputArg::name),
                               rec::field("dataBase64", &WasmInputArg::dataBase64));
};

struct WasmSubmitArgs {
  std::string moduleBase64;
  std::vector<WasmInputArg> inputs;
  std::optional<std::string> name;
  static constexpr auto fields = rec::table<WasmSubmitArgs>(
      "WasmSubmitArgs", rec::field("moduleBase64", &WasmSubmitArgs::moduleBase64),
      rec::field("inputs", &WasmSubmitArgs::inputs), rec::field("name", &WasmSubmitArgs::name));
};

void hub_wasm_submit(PageCall&& call, WasmSubmitArgs&& args);
void hub_run_test_job(PageCall&& call);
void hub_job_group_results(PageCall&& call, JobGroupArgs&& args);

}  // namespace wf::hub::handlers
