/*
 * Each handler here passes one job to run_blocking and gives what comes back to the call's reply.
 * The jobs capture their arguments by value, moved out of args, so none of them refers to the
 * handler's parameters.
 */
#include "hub/work_commands.hpp"

#include <utility>

#include "core/task_runtime.hpp"
#include "hub/job_group_results.hpp"
#include "hub/wasm_submit.hpp"

namespace wf::hub::handlers {

void hub_wasm_submit(PageCall&& call, WasmSubmitArgs&& args) {
  std::vector<WasmInput> inputs;
  inputs.reserve(args.inputs.size());
  for (auto& input : args.inputs) {
    // The page's input type and the hub's are distinct, so the strings are moved across one by
    // one, which spares a copy of the base64 text.
    inputs.push_back({std::move(input.name), std::move(input.dataBase64)});
  }
  call.reply.answer(run_blocking(
      "hub_wasm_submit", [module = std::move(args.moduleBase64), inputs = std::move(inputs),
                          name = std::move(args.name)] {
        return hub::wasm_submit(module, inputs, name);
      }));
}

void hub_run_test_job(PageCall&& call) {
  call.reply.answer(run_blocking("hub_run_test_job", [] { return hub::run_test_job(); }));
}

void hub_job_group_results(PageCall&& call, JobGroupArgs&& args) {
  call.reply.answer(run_blocking("hub_job_group_results", [id = std::move(args.groupId)] {
    return hub::job_group_results(id);
  }));
}

}  // namespace wf::hub::handlers
