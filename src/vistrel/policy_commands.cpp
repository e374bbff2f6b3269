// The policy commands: each decodes its arguments in their reading order, hands the policy
// work to the blocking pool through vistrel_policy_task, and answers the value or the bare
// code word of the refusal (the message stays here).

#include "vistrel/policy_commands.hpp"

#include <glib.h>

#include <array>

#include "core/page_call.hpp"
#include "core/record.hpp"
#include "core/task_runtime.hpp"
#include "vistrel_policy/policy_operations.hpp"
#include "vistrel_policy/recovery.hpp"

namespace wf::rec {

// The choices as the page sends them, read with the policy library's own rules.
template <>
struct Codec<vistrel_policy::PolicyInput> {
  static std::string expected() { return "struct PolicyInput"; }
  static Result<vistrel_policy::PolicyInput> decode(const Value& v) {
    // A refusal by read_policy becomes the decode error, so bad choices end the command before any
    // work goes to the pool.
    auto read = vistrel_policy::read_policy(v);
    if (!read) return fail(std::move(read.error()));
    return std::move(*read);
  }
};

// The spellings from which the damage member of ExpectedObservation is read.
template <>
struct Words<vistrel_policy::RecoveryDamage> {
  static constexpr std::array<std::string_view, 2> names{"initializedPolicyMissing",
                                                         "invalidPrivateRecord"};
};

}  // namespace wf::rec

namespace wf::vistrel {

namespace {

namespace vp = vistrel_policy;
using enum CommandKind;

// The version the page believes is current. It is declared to the record reader as
// "PolicyVersion", not under its own name, and version_of turns it into the library's type.
struct ExpectedVersion {
  std::uint64_t revision = 0;
  std::string fileSha256;
  static constexpr auto fields = rec::table<ExpectedVersion>(
      "PolicyVersion", rec::field("revision", &ExpectedVersion::revision),
      rec::field("fileSha256", &ExpectedVersion::fileSha256));
};

// The recovery's counterpart of ExpectedVersion: a kind of damage stands in place of the revision
// number. The commit handler turns it into a RecoveryObservation.
struct ExpectedObservation {
  vp::RecoveryDamage damage = vp::RecoveryDamage::initializedPolicyMissing;
  std::string fileSha256;
  static constexpr auto fields = rec::table<ExpectedObservation>(
      "RecoveryObservation", rec::field("damage", &ExpectedObservation::damage),
      rec::field("fileSha256", &ExpectedObservation::fileSha256));
};

struct PreviewArgs {
  ExpectedVersion expected;
  vp::PolicyInput proposed;
  static constexpr auto fields =
      rec::table<PreviewArgs>("PreviewArgs", rec::field("expected", &PreviewArgs::expected),
                              rec::field("proposed", &PreviewArgs::proposed));
};

// The preview's two members plus the card's hash and the acknowledgement. Both extras are handed
// to commit_policy unjudged; no rule about them is applied here.
struct CommitArgs {
  ExpectedVersion expected;
  vp::PolicyInput proposed;
  std::string cardSha256;
  // Starts false, so a record that was not filled in does not count as acknowledged.
  bool acknowledged = false;
  static constexpr auto fields = rec::table<CommitArgs>(
      "CommitArgs", rec::field("expected", &CommitArgs::expected),
      rec::field("proposed", &CommitArgs::proposed),
      rec::field("cardSha256", &CommitArgs::cardSha256),
      rec::field("acknowledged", &CommitArgs::acknowledged));
};

struct RecoveryCommitArgs {
  ExpectedObservation expected;
  // Kept as text here and parsed in the handler, so that a malformed id is answered with the
  // recovery's own code and not as a decode error.
  std::string recoveryReviewId;
  std::string cardSha256;
  bool acknowledged = false;
  static constexpr auto fields = rec::table<RecoveryCommitArgs>(
      "RecoveryCommitArgs", rec::field("expected", &RecoveryCommitArgs::expected),
      rec::field("recoveryReviewId", &RecoveryCommitArgs::recoveryReviewId),
      rec::field("cardSha256", &RecoveryCommitArgs::cardSha256),
      rec::field("acknowledged", &RecoveryCommitArgs::acknowledged));
};

vp::PolicyVersion version_of(const ExpectedVersion& expected) {
  return {expected.revision, expected.fileSha256};
}

// Runs one policy operation on the blocking pool and turns its outcome into the answer: the
// written record (its members in their declared order), the refusal's code alone, or
// "vistrel_policy_unavailable" when the operation did not finish.
template <class Operation>
Result<json::Ordered> vistrel_policy_task(std::string_view command, Operation operation) {
  // Two results are nested: the outer one says whether the work ran to its end, the inner one is
  // the policy library's answer. The lambda is mutable so that an operation may move its captured
  // arguments onward.
  auto joined = run_blocking(command, [operation = std::move(operation)]() mutable {
    return operation();
  });
  if (!joined) {
    // The name is printed with its length, as a string_view need not end in a zero byte. The cause
    // goes to the log while the page gets the bare code.
    g_log("wendlefax", G_LOG_LEVEL_WARNING, "%.*s: the policy work did not finish: %s",
          static_cast<int>(command.size()), command.data(), joined.error().c_str());
    return fail(std::string(vp::code::unavailable));
  }
  auto& outcome = *joined;
  // Moves out the code and leaves the message behind.
  if (!outcome) return fail(std::move(outcome.error().code));
  return std::move(*outcome);
}

// Applies the writer to a success and hands a refusal on untouched. The handlers call it inside
// their operation, so the record is also written on the pool thread, and vistrel_policy_task sees
// one result type whatever the operation returned.
template <class T, class Writer>
vp::PolicyResult<json::Ordered> written(vp::PolicyResult<T> result, Writer write) {
  if (!result) return std::unexpected(std::move(result.error()));
  return write(*result);
}

// Takes no arguments and does not look at what the page sent along.
void vistrel_policy_read(PageCall&& call) {
  call.reply.answer(vistrel_policy_task(call.name, [] {
    return written(vp::read_current_policy(), vp::write_view);
  }));
}

void vistrel_policy_preview(PageCall&& call) {
  auto args = args_of<PreviewArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // The arguments are moved into the operation, which owns them while it runs; the proposed
  // choices are then moved on, so the operation is good for a single run.
  call.reply.answer(vistrel_policy_task(call.name, [a = std::move(*args)]() mutable {
    return written(vp::preview_policy(version_of(a.expected), std::move(a.proposed)),
                   vp::write_preview);
  }));
}

// Answers with the same kind of view as vistrel_policy_read, so the page receives the policy after
// the commit without a second call.
void vistrel_policy_commit(PageCall&& call) {
  auto args = args_of<CommitArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(vistrel_policy_task(call.name, [a = std::move(*args)]() mutable {
    return written(vp::commit_policy(version_of(a.expected), std::move(a.proposed), a.cardSha256,
                                     a.acknowledged),
                   vp::write_view);
  }));
}

// Needs no expected state from the page; what it finds is answered, and the later commit has to
// name the damage and file hash it expects.
void vistrel_policy_recovery_preview(PageCall&& call) {
  call.reply.answer(vistrel_policy_task(call.name, [] {
    return written(vp::preview_recovery(), vp::write_recovery_preview);
  }));
}

void vistrel_policy_recovery_commit(PageCall&& call) {
  auto args = args_of<RecoveryCommitArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // Parsed before the pool is involved. Text that is no UUID cannot name a review, so it gets the
  // code for a stale recovery.
  auto review_id = vp::parse_uuid(args->recoveryReviewId);
  if (!review_id) return call.reply.error(std::string(vp::code::recovery_stale));
  // The parsed id is copied in beside the arguments; nothing is moved out of them, so this
  // operation need not be mutable.
  call.reply.answer(vistrel_policy_task(call.name, [a = std::move(*args), id = *review_id] {
    const vp::RecoveryObservation expected{a.expected.damage, a.expected.fileSha256};
    return written(vp::commit_recovery(expected, id, a.cardSha256, a.acknowledged), vp::write_view);
  }));
}

// The names by which the page calls the handlers; a handler without a row here is not offered by
// policy_commands.
constexpr auto table = std::to_array<CommandEntry>({
    {"vistrel_policy_read", async, &vistrel_policy_read},
    {"vistrel_policy_preview", async, &vistrel_policy_preview},
    {"vistrel_policy_commit", async, &vistrel_policy_commit},
    {"vistrel_policy_recovery_preview", async, &vistrel_policy_recovery_preview},
    {"vistrel_policy_recovery_commit", async, &vistrel_policy_recovery_commit},
});

}  // namespace

// The table has static storage, so its entries stay in place for the life of the program.
CommandTable policy_commands() { return table; }

}  // namespace wf::vistrel
