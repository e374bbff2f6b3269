#pragma once
// The operator requests every hub command goes through. Each one is self-contained: it
// resolves the hub target, finds this machine's hub home, reads the operator credential,
// builds a fresh client from the pool CA file, sends once and reads the whole answer through
// its bound. Nothing is cached and nothing is retried. The hub's HTTP status is data for the
// page: only missing configuration, transport failures, bounds and non-JSON answers refuse.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_target.hpp"
#include "hub/secret_text.hpp"

namespace wf::hub {

inline constexpr std::string_view operator_views_elsewhere =
    "operator_views_elsewhere: this view lives on the machine that started the pool; this "
    "device joined it and holds no operator credential";

// Answer bounds in use: sends always, GETs of small answers; GETs of lists and pages.
inline constexpr std::size_t small_answer_limit = 262144;
inline constexpr std::size_t large_answer_limit = 4194304;

struct GetAnswer {
  json::Value body;
  std::uint16_t status = 0;
  std::string hub_url;
};

struct SendAnswer {
  std::uint16_t status = 0;
  json::Value body;
};

// What an operator request needs before it sends: the target, the credential of this
// machine's hub home, and a client trusting the target's CA. Requests that build their own
// exchange (the node roster, the bandwidth probe, ...) start from it too.
struct OperatorSession {
  HubTarget target;
  SecretText credential;
  HubClient client;
};

// The target, then the hub home (none: operator_views_elsewhere), then the credential, then
// the client; the first failure is the answer, with its own text.
Result<OperatorSession> operator_session();

// GET path on request_base with the bearer credential; a body over `limit` bytes, or one that
// is not JSON, is refused.
Result<GetAnswer> authenticated_get(std::string_view path, std::size_t limit);

// method (POST, PUT) to path on request_base with the body as compact JSON and the bearer
// credential. An empty answer body reads as null; the answer is bounded at 262,144 bytes.
Result<SendAnswer> authenticated_send(std::string_view method, std::string_view path,
                                      const json::Value& body);

// The pass-through answer {body, httpStatus}; commands add hubUrl, poolId or nodeId where
// theirs carries it.
json::Value pass_through(json::Value body, std::uint16_t status);

// 36 bytes, each a hyphen or a hex digit of either case (where the hyphens stand is not
// looked at); else "the identifier is not a uuid".
Status validate_uuid_public(std::string_view text);

// "sha256:" and 64 lower-case hex digits; else "the model digest is not a sha256 digest".
Status validate_model_digest_public(std::string_view text);

}  // namespace wf::hub
