#pragma once
// Page-command handlers of the pool's models: the registered models, the catalog and an
// install. Each is the body of a task on the runtime; its request runs on the blocking pool.

#include <string>

#include "core/page_call.hpp"

namespace wf::hub::handlers {

struct ModelInstallArgs {
  std::string catalogId;
  bool acceptLicense = false;
  static constexpr auto fields = rec::table<ModelInstallArgs>(
      "ModelInstallArgs", rec::field("catalogId", &ModelInstallArgs::catalogId),
      rec::field("acceptLicense", &ModelInstallArgs::acceptLicense));
};

void hub_models(PageCall&& call);
void hub_model_catalog(PageCall&& call);
void hub_model_install(PageCall&& call, ModelInstallArgs&& args);

}  // namespace wf::hub::handlers
