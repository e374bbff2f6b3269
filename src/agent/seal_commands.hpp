#pragma once
// Page-command handlers of sealed storage: sealed files, the sealed WebDAV door and the pool
// keyring. Each decodes its arguments, calls the logic in sealed_files, sealed_webdav or
// seal_keyring, and answers the call once before it returns (all are synchronous).

#include "core/page_call.hpp"

namespace wf::agent::handlers {

void control_seal_get(PageCall&& call);
void control_seal_put(PageCall&& call);
void control_sealed_pins_forget(PageCall&& call);

void control_sealed_webdav_status(PageCall&& call);
void control_sealed_webdav_enable(PageCall&& call);
void control_sealed_webdav_credential(PageCall&& call);

void control_seal_keyring_request(PageCall&& call);
void control_seal_keyring_approve(PageCall&& call);
void seal_keyring_init(PageCall&& call);
void seal_keyring_recover(PageCall&& call);

}  // namespace wf::agent::handlers
