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

void hub_model_install(PageCall&& call) {
  auto catalog_id = arg<std::string>(call, "catalogId");
  if (!catalog_id) return call.reply.error(std::move(catalog_id.error()));
  auto accept_license = arg<bool>(call, "acceptLicense");
  if (!accept_license) return call.reply.error(std::move(accept_license.error()));
  call.reply.answer(run_blocking(
      "hub_model_install", [id = std::move(*catalog_id), accept = *accept_license] {
        return hub::hub_model_install(id, accept);
      }));
}

}  // namespace wf::hub::handlers
