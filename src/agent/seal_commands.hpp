#pragma once
// Page-command handlers of sealed storage: sealed files, the sealed WebDAV door and the pool
// keyring. Each takes its decoded arguments, calls the logic in sealed_files, sealed_webdav or
// seal_keyring, and answers the call once before it returns (all are synchronous).

#include <optional>
#include <string>
#include <vector>

#include "core/page_call.hpp"

namespace wf::agent {

// Recovery codes. The reader's refusal quotes a text it finds where a list belongs; here that
// text may be a recovery code, so that one refusal names the type alone. Every other refusal
// names types only and is left to the reader.
struct RecoveryCodes {
  std::vector<std::string> list;
};

}  // namespace wf::agent

template <>
struct wf::rec::Codec<wf::agent::RecoveryCodes> {
  static std::string expected() { return Codec<std::vector<std::string>>::expected(); }
  static Result<wf::agent::RecoveryCodes> decode(const Value& v) {
    if (v.is_string()) return fail("invalid type: string, expected " + expected());
    auto list = Codec<std::vector<std::string>>::decode(v);
    if (!list) return fail(std::move(list.error()));
    return wf::agent::RecoveryCodes{std::move(*list)};
  }
};

namespace wf::agent::handlers {

struct SealGetArgs {
  std::string fileId;
  std::optional<std::string> name;
  static constexpr auto fields =
      rec::table<SealGetArgs>("SealGetArgs", rec::field("fileId", &SealGetArgs::fileId),
                              rec::field("name", &SealGetArgs::name));
};

struct SealPutArgs {
  std::string fileName;
  std::string bytesBase64;
  static constexpr auto fields =
      rec::table<SealPutArgs>("SealPutArgs", rec::field("fileName", &SealPutArgs::fileName),
                              rec::field("bytesBase64", &SealPutArgs::bytesBase64));
};

struct PinsForgetArgs {
  std::string nodeId;
  static constexpr auto fields =
      rec::table<PinsForgetArgs>("PinsForgetArgs", rec::field("nodeId", &PinsForgetArgs::nodeId));
};

struct WebdavEnableArgs {
  bool enabled = false;
  static constexpr auto fields = rec::table<WebdavEnableArgs>(
      "WebdavEnableArgs", rec::field("enabled", &WebdavEnableArgs::enabled));
};

struct WebdavCredentialArgs {
  std::string appName;
  bool write = false;
  static constexpr auto fields = rec::table<WebdavCredentialArgs>(
      "WebdavCredentialArgs", rec::field("appName", &WebdavCredentialArgs::appName),
      rec::field("write", &WebdavCredentialArgs::write));
};

struct KeyringApproveArgs {
  std::string requestId;
  std::string fingerprint;
  static constexpr auto fields = rec::table<KeyringApproveArgs>(
      "KeyringApproveArgs", rec::field("requestId", &KeyringApproveArgs::requestId),
      rec::field("fingerprint", &KeyringApproveArgs::fingerprint));
};

struct KeyringRecoverArgs {
  RecoveryCodes codes;
  static constexpr auto fields = rec::table<KeyringRecoverArgs>(
      "KeyringRecoverArgs", rec::field("codes", &KeyringRecoverArgs::codes));
};

void control_seal_get(PageCall&& call, SealGetArgs&& args);
void control_seal_put(PageCall&& call, SealPutArgs&& args);
void control_sealed_pins_forget(PageCall&& call, PinsForgetArgs&& args);

void control_sealed_webdav_status(PageCall&& call);
void control_sealed_webdav_enable(PageCall&& call, WebdavEnableArgs&& args);
void control_sealed_webdav_credential(PageCall&& call, WebdavCredentialArgs&& args);

void control_seal_keyring_request(PageCall&& call);
void control_seal_keyring_approve(PageCall&& call, KeyringApproveArgs&& args);
void seal_keyring_init(PageCall&& call);
void seal_keyring_recover(PageCall&& call, KeyringRecoverArgs&& args);

}  // namespace wf::agent::handlers
