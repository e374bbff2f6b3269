/*
 * Answers the page's model commands by running each hub request through run_blocking and replying
 * with its result.
 */
#include "hub/model_commands.hpp"

#include <string>

#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "hub/models.hpp"

namespace wf::hub::handlers {

void hub_models(PageCall&& call) {
  call.reply.answer(run_blocking("hub_models", [] { return hub::hub_models(); }));
}

void hub_model_catalog(PageCall&& call) {
  call.reply.answer(run_blocking("hub_model_catalog", [] { return hub::hub_model_catalog(); }));
}

void hub_model_install(PageCall&& call, ModelInstallArgs&& args) {
  // The id moves into the closure, which keeps the text alive while hub_model_install reads it as
  // a view.
  call.reply.answer(run_blocking(
      "hub_model_install", [id = std::move(args.catalogId), accept = args.acceptLicense] {
        return hub::hub_model_install(id, accept);
      }));
}

}  // namespace wf::hub::handlers
