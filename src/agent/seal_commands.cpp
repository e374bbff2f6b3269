#include "agent/seal_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "agent/seal_keyring.hpp"
#include "agent/sealed_files.hpp"
#include "agent/sealed_webdav.hpp"
#include "core/page_call.hpp"

namespace wf::agent::handlers {

void control_seal_get(PageCall&& call) {
  auto file_id = arg<std::string>(call, "fileId");
  if (!file_id) return call.reply.error(std::move(file_id.error()));
  auto name = arg<std::optional<std::string>>(call, "name");
  if (!name) return call.reply.error(std::move(name.error()));
  call.reply.answer(agent::control_seal_get(*file_id, *name));
}

void control_seal_put(PageCall&& call) {
  auto file_name = arg<std::string>(call, "fileName");
  if (!file_name) return call.reply.error(std::move(file_name.error()));
  auto bytes = arg<std::string>(call, "bytesBase64");
  if (!bytes) return call.reply.error(std::move(bytes.error()));
  call.reply.answer(agent::control_seal_put(*file_name, *bytes));
}

void control_sealed_pins_forget(PageCall&& call) {
  auto node_id = arg<std::string>(call, "nodeId");
  if (!node_id) return call.reply.error(std::move(node_id.error()));
  call.reply.answer(agent::control_sealed_pins_forget(*node_id));
}

void control_sealed_webdav_status(PageCall&& call) {
  call.reply.answer(agent::control_sealed_webdav_status());
}

void control_sealed_webdav_enable(PageCall&& call) {
  auto enabled = arg<bool>(call, "enabled");
  if (!enabled) return call.reply.error(std::move(enabled.error()));
  call.reply.answer(agent::control_sealed_webdav_enable(*enabled));
}

void control_sealed_webdav_credential(PageCall&& call) {
  auto app_name = arg<std::string>(call, "appName");
  if (!app_name) return call.reply.error(std::move(app_name.error()));
  auto write = arg<bool>(call, "write");
  if (!write) return call.reply.error(std::move(write.error()));
  call.reply.answer(agent::control_sealed_webdav_credential(*app_name, *write));
}

void control_seal_keyring_request(PageCall&& call) {
  call.reply.answer(agent::control_seal_keyring_request());
}

void control_seal_keyring_approve(PageCall&& call) {
  auto request_id = arg<std::string>(call, "requestId");
  if (!request_id) return call.reply.error(std::move(request_id.error()));
  auto fingerprint = arg<std::string>(call, "fingerprint");
  if (!fingerprint) return call.reply.error(std::move(fingerprint.error()));
  call.reply.answer(agent::control_seal_keyring_approve(*request_id, *fingerprint));
}

void seal_keyring_init(PageCall&& call) { call.reply.answer(agent::seal_keyring_init()); }

void seal_keyring_recover(PageCall&& call) {
  // The reader's refusal quotes a text it finds where a list belongs; here that text may be a
  // recovery code, so that one refusal names the type alone. Every other refusal of this
  // argument names types only and is left to the reader.
  if (!call.is_bytes() && call.args->is_object()) {
    auto found = call.args->find("codes");
    if (found != call.args->end() && found->is_string()) {
      return call.reply.error(
          invalid_args("codes", call.name, "invalid type: string, expected a sequence"));
    }
  }
  auto codes = arg<std::vector<std::string>>(call, "codes");
  if (!codes) return call.reply.error(std::move(codes.error()));
  call.reply.answer(agent::seal_keyring_recover(*codes));
}

}  // namespace wf::agent::handlers
