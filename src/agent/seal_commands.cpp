/*
 * Passes the page's sealed-storage commands to the agent functions and answers each call with what
 * they return. The sealed put and the keyring init and recover go through run_blocking; the other
 * handlers call straight through. No handler keeps state between calls or checks an id, name or
 * fingerprint itself.
 */
#include "agent/seal_commands.hpp"

#include <utility>

#include "agent/seal_keyring.hpp"
#include "agent/sealed_files.hpp"
#include "agent/sealed_webdav.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"

namespace wf::agent::handlers {

void control_seal_get(PageCall&& call, SealGetArgs&& args) {
  call.reply.answer(agent::control_seal_get(args.fileId, args.name));
}

// Decodes, writes and syncs up to 64 MiB before the daemon is asked: a task.
void control_seal_put(PageCall&& call, SealPutArgs&& args) {
  // The closure owns the arguments, so nothing in it refers back to args. The lambda is not
  // mutable, which makes its copy const: the texts are passed on, not moved out.
  call.reply.answer(run_blocking("control_seal_put", [a = std::move(args)] {
    return agent::control_seal_put(a.fileName, a.bytesBase64);
  }));
}

void control_sealed_pins_forget(PageCall&& call, PinsForgetArgs&& args) {
  call.reply.answer(agent::control_sealed_pins_forget(args.nodeId));
}

void control_sealed_webdav_status(PageCall&& call) {
  call.reply.answer(agent::control_sealed_webdav_status());
}

void control_sealed_webdav_enable(PageCall&& call, WebdavEnableArgs&& args) {
  call.reply.answer(agent::control_sealed_webdav_enable(args.enabled));
}

void control_sealed_webdav_credential(PageCall&& call, WebdavCredentialArgs&& args) {
  call.reply.answer(agent::control_sealed_webdav_credential(args.appName, args.write));
}

void control_seal_keyring_request(PageCall&& call) {
  call.reply.answer(agent::control_seal_keyring_request());
}

void control_seal_keyring_approve(PageCall&& call, KeyringApproveArgs&& args) {
  call.reply.answer(agent::control_seal_keyring_approve(args.requestId, args.fingerprint));
}

// The ceremonies are a child program with no time limit of ours: tasks.
void seal_keyring_init(PageCall&& call) {
  call.reply.answer(run_blocking("seal_keyring_init", [] { return agent::seal_keyring_init(); }));
}

void seal_keyring_recover(PageCall&& call, KeyringRecoverArgs&& args) {
  // RecoveryCodes matters only while decoding, where it keeps a code sent as a bare string out of
  // the refusal; the task needs just the list.
  call.reply.answer(run_blocking("seal_keyring_recover", [codes = std::move(args.codes.list)] {
    return agent::seal_keyring_recover(codes);
  }));
}

}  // namespace wf::agent::handlers
