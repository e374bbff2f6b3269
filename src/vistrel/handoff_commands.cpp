// The file handoff's command table: the file job (prepare, status, cancel), the handoff steps
// against the app gateway (prepare, upload, status, cancel) and the owner's requests to the
// daemon (approve, revoke, owner status). Each handler reads its arguments, takes the
// process-wide gateway client where it needs one, and answers what the step gives.

#include <array>

#include "core/command_args.hpp"
#include "vistrel/app_client.hpp"
#include "vistrel/handoff_commands.hpp"
#include "vistrel/handoff_owner.hpp"
#include "vistrel/handoff_prepare.hpp"
#include "vistrel/handoff_status.hpp"
#include "vistrel/handoff_upload.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel {

namespace {

using enum CommandKind;

struct PrepareArgs {
  std::string destinationDeviceId;
  static constexpr auto fields = rec::table<PrepareArgs>(
      "PrepareArgs", rec::field("destinationDeviceId", &PrepareArgs::destinationDeviceId));
};

// The handler passes acknowledged on as it came and does not itself refuse false; that decision is
// left to owner_approve.
struct ApproveArgs {
  std::string appTokenId;
  std::string requestId;
  std::string cardSha256;
  bool acknowledged = false;
  static constexpr auto fields = rec::table<ApproveArgs>(
      "ApproveArgs", rec::field("appTokenId", &ApproveArgs::appTokenId),
      rec::field("requestId", &ApproveArgs::requestId),
      rec::field("cardSha256", &ApproveArgs::cardSha256),
      rec::field("acknowledged", &ApproveArgs::acknowledged));
};

// Shared by upload and revoke, which both need just the request id; a field added here changes the
// arguments of both commands.
struct RequestArgs {
  std::string requestId;
  static constexpr auto fields =
      rec::table<RequestArgs>("RequestArgs", rec::field("requestId", &RequestArgs::requestId));
};

// The step is a template argument, so each instantiation is a plain function of the signature the
// table stores. Arguments sent by the page are not looked at.
template <Result<json::Value> (*body)()>
void file_command(PageCall&& call) {
  call.reply.answer(body());
}

// Handoff steps that need the gateway client answer its making error first.
template <Result<json::Value> (*step)(VistrelAppClient&)>
void client_command(PageCall&& call) {
  auto client = vistrel_app_client();
  // The step does not run without a client, so the page sees the client's error and not one from
  // the handoff.
  if (!client) return call.reply.error(client.error());
  call.reply.answer(step(**client));
}

// Written out because client_command fits only steps that take the client alone, while this one
// also passes an argument.
void vistrel_handoff_prepare(PageCall&& call, PrepareArgs&& args) {
  auto client = vistrel_app_client();
  if (!client) return call.reply.error(client.error());
  call.reply.answer(handoff::prepare(**client, args.destinationDeviceId));
}

void vistrel_handoff_upload(PageCall&& call, RequestArgs&& args) {
  auto client = vistrel_app_client();
  if (!client) return call.reply.error(client.error());
  call.reply.answer(handoff::start_upload(**client, args.requestId));
}

// The owner's requests go through daemon_link and do not ask for the gateway client, so a client
// that cannot be made does not stop an approval, a revocation or an owner status.
void vistrel_handoff_approve(PageCall&& call, ApproveArgs&& args) {
  call.reply.answer(handoff::owner_approve(handoff::daemon_link(), args.appTokenId,
                                           args.requestId, args.cardSha256, args.acknowledged));
}

void vistrel_handoff_revoke(PageCall&& call, RequestArgs&& args) {
  call.reply.answer(handoff::owner_revoke(handoff::daemon_link(), args.requestId));
}

void vistrel_handoff_owner_status(PageCall&& call) {
  call.reply.answer(handoff::owner_status(handoff::daemon_link()));
}

// The string is the name a page calls. Handlers with an argument record are wrapped in with_args,
// the others stand as they are. A new step that takes only the client needs no handler of its own,
// just a line with client_command.
constexpr auto table = std::to_array<CommandEntry>({
    {"vistrel_file_prepare", async, &file_command<&file::file_prepare>},
    {"vistrel_file_status", async, &file_command<&file::file_status>},
    {"vistrel_file_cancel", async, &file_command<&file::file_cancel>},
    {"vistrel_handoff_prepare", async, with_args<&vistrel_handoff_prepare>},
    {"vistrel_handoff_approve", sync, with_args<&vistrel_handoff_approve>},
    {"vistrel_handoff_revoke", sync, with_args<&vistrel_handoff_revoke>},
    {"vistrel_handoff_owner_status", async, &vistrel_handoff_owner_status},
    {"vistrel_handoff_upload", sync, with_args<&vistrel_handoff_upload>},
    {"vistrel_handoff_status", async, &client_command<&handoff::handoff_status>},
    {"vistrel_handoff_cancel", async, &client_command<&handoff::handoff_cancel>},
});

}  // namespace

// The array has static storage, so what is returned stays valid for the life of the process.
CommandTable handoff_commands() { return table; }

}  // namespace wf::vistrel
