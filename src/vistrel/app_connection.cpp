// The connection's moves: the connect request, the poll that follows it until the owner
// decides and then keeps checking the daemon's app registry, and the disconnect.

#include "vistrel/app_client.hpp"

namespace wf::vistrel {

namespace {

using namespace connection;

// The result points into the given object, so it is valid only while that object lives unchanged.
// A value that is not an object gives null, so nested lookups need no type check first.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// Null stands for three cases alike: no object, no such key, or a value that is not a string.
const std::string* text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// policy.effectiveAppConnections: true, false, or nothing when it cannot be read.
std::optional<bool> app_connections_on(const json::Value& status) {
  const json::Value* policy = member(status, "policy");
  const json::Value* on = policy != nullptr ? member(*policy, "effectiveAppConnections") : nullptr;
  // A missing policy, a missing flag and a flag of another type all end as nothing, which
  // app_connections_refusal reports under a different code than a plain false.
  if (on == nullptr || !on->is_boolean()) return std::nullopt;
  return on->get<bool>();
}

// The refusal the app connections check leaves, if any.
std::optional<PublicRefusal> app_connections_refusal(const json::Value& status) {
  auto on = app_connections_on(status);
  if (!on) return PublicRefusal::make("vistrel_app_control_invalid");
  if (!*on) return PublicRefusal::make("app_connections_disabled");
  return std::nullopt;
}

// The size check and the two flags together rule out extras and repeats in either order: ["jobs",
// "jobs"] has two entries but leaves llm false. The caller must pass an array.
bool exactly_vistrel_scopes(const json::Value& scopes) {
  if (scopes.size() != 2) return false;
  bool jobs = false;
  bool llm = false;
  for (const json::Value& scope : scopes) {
    jobs = jobs || scope == "jobs";
    llm = llm || scope == "llm";
  }
  return jobs && llm;
}

// check_registry reads tokenId, appName, scopes and revoked without testing them again, so it
// relies on each row having passed here.
bool registry_row_shape(const json::Value& row) {
  const std::string* token_id = text_member(row, "tokenId");
  const json::Value* scopes = member(row, "scopes");
  const json::Value* revoked = member(row, "revoked");
  if (token_id == nullptr || !uuid_shape(*token_id) || text_member(row, "appName") == nullptr ||
      scopes == nullptr || !scopes->is_array() || revoked == nullptr || !revoked->is_boolean()) {
    return false;
  }
  for (const json::Value& scope : *scopes) {
    if (!scope.is_string()) return false;
  }
  return true;
}

// The connect answer: "pending" with a request id and a poll secret of their shapes.
std::optional<Pending> read_connect(const json::Value& envelope) {
  const std::string* connect = text_member(envelope, "connect");
  if (connect == nullptr || *connect != "pending") return std::nullopt;
  const std::string* request_id = text_member(envelope, "requestId");
  if (request_id == nullptr || !uuid_shape(*request_id)) return std::nullopt;
  const std::string* poll_secret = text_member(envelope, "pollSecret");
  if (poll_secret == nullptr || !secret_shape(*poll_secret)) return std::nullopt;
  return Pending{*request_id, *poll_secret};
}

// The refusal carries meaning only for failed, and the two token fields only for delivered; the
// other kinds leave them empty.
struct PollOutcome {
  enum Kind { failed, pending, denied, delivered } kind = failed;
  PublicRefusal refusal;
  std::string token_id;
  std::string token;
};

// An unknown word, or a delivery whose token does not fit its token id, counts as failed with the
// poll_invalid code. poll() then puts the Pending state back, so the same ask can be polled again.
PollOutcome read_poll(Refusable<json::Value> answer) {
  if (!answer) return {PollOutcome::failed, std::move(answer.error()), {}, {}};
  const PublicRefusal invalid = PublicRefusal::make("vistrel_app_poll_invalid");
  const std::string* connect = text_member(*answer, "connect");
  if (connect == nullptr) return {PollOutcome::failed, invalid, {}, {}};
  if (*connect == "pending") return {PollOutcome::pending, {}, {}, {}};
  if (*connect == "denied") return {PollOutcome::denied, {}, {}, {}};
  if (*connect == "delivered") {
    const std::string* token_id = text_member(*answer, "tokenId");
    const std::string* token = text_member(*answer, "token");
    if (token_id != nullptr && uuid_shape(*token_id) && token != nullptr &&
        app_token_shape(*token, *token_id)) {
      return {PollOutcome::delivered, {}, *token_id, *token};
    }
  }
  return {PollOutcome::failed, invalid, {}, {}};
}

}  // namespace

Result<json::Value> VistrelAppClient::request() {
  {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    const Connection& now = (*state)->connection;
    // Only from these three states may a new ask start. While one is running, waiting for the
    // owner or already granted, the call changes nothing and answers the view.
    const bool settled = std::holds_alternative<Idle>(now) || std::holds_alternative<Denied>(now) ||
                         std::holds_alternative<Revoked>(now);
    if (!settled) {
      state->unlock();
      return view();
    }
    // The status read is made under the lock, so nothing else moves the connection meanwhile.
    auto status = control_status();
    // Both refusals below are stored for the page and also returned as the error. They leave the
    // connection as it was, so a Denied one stays Denied.
    if (!status) {
      (*state)->last_refusal = status.error();
      return fail(std::move(status.error().code));
    }
    if (auto refusal = app_connections_refusal(*status)) {
      (*state)->last_refusal = *refusal;
      return fail(std::move(refusal->code));
    }
    (*state)->connection = Requesting{};
    (*state)->last_refusal.reset();
  }

  // Requesting was set before the lock was released, so a second request() arriving during this
  // exchange finds an unsettled connection and sends nothing, and disconnect() declines to act.
  const json::Value body{{"appName", "Vistrel"}, {"scopes", {"jobs", "llm"}}};
  auto answer = m_peer.verified_json("POST", "/v1/app/connect", body);
  // This starting refusal stands when an answer arrives but read_connect rejects it; a failed
  // exchange replaces it with its own refusal.
  Refusable<Pending> outcome = refuse("vistrel_app_connect_invalid");
  if (!answer) {
    outcome = std::unexpected(std::move(answer.error()));
  } else if (auto pending = read_connect(*answer)) {
    outcome = std::move(*pending);
  }

  {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    // The outcome is applied only if Requesting is still in place. A failure ends in Idle, even
    // when the ask started from Denied or Revoked.
    if (std::holds_alternative<Requesting>((*state)->connection)) {
      if (outcome) {
        (*state)->connection = std::move(*outcome);
        (*state)->last_refusal.reset();
      } else {
        (*state)->connection = Idle{};
        (*state)->last_refusal = std::move(outcome.error());
      }
    }
  }
  return view();
}

// The caller must hold the lock and have seen a Connected state, since std::get throws on any
// other. The method compares the held token with the daemon's list and either confirms it, marks
// it unconfirmed or turns the connection into Revoked.
void VistrelAppClient::check_registry(State& state, const json::Value& status) {
  auto& held = std::get<Connected>(state.connection);
  const json::Value* apps = member(status, "apps");
  const json::Value* error = apps != nullptr ? member(*apps, "registryError") : nullptr;
  const json::Value* rows = apps != nullptr ? member(*apps, "connected") : nullptr;
  // registryError must be present and null; an absent member counts as unreadable, not as "no
  // error".
  bool readable = error != nullptr && error->is_null() && rows != nullptr && rows->is_array();
  if (readable) {
    // One malformed row makes the whole list unreadable. Skipping it could make the held token
    // look absent and so end the connection wrongly.
    for (const json::Value& row : *rows) readable = readable && registry_row_shape(row);
  }
  // An unreadable list proves nothing about the token, so it is kept but unconfirmed. A later poll
  // with a readable, matching list confirms it again.
  if (!readable) {
    held.registry_confirmed = false;
    state.last_refusal = PublicRefusal::make("vistrel_app_registry_unavailable");
    return;
  }
  const json::Value* mine = nullptr;
  for (const json::Value& row : *rows) {
    if (row["tokenId"] == held.token_id) {
      mine = &row;
      break;
    }
  }
  if (mine == nullptr) {
    // Assigning the new state destroys the Connected that held refers to, so the id is copied
    // first and held is not used afterwards. The token is dropped with it.
    std::string token_id = held.token_id;
    state.connection = Revoked{std::move(token_id)};
    state.last_refusal = PublicRefusal::make("app_token_invalid",
                                             "the daemon no longer lists Vistrel's session token");
    return;
  }
  // This is provisional: the mismatch branch below takes it back. The revoked flag is judged
  // before name and scopes, so a revoked row ends the connection even if it also mismatches.
  held.registry_confirmed = true;
  if ((*mine)["revoked"].get<bool>()) {
    std::string token_id = held.token_id;
    state.connection = Revoked{std::move(token_id)};
    state.last_refusal = PublicRefusal::make("app_token_invalid", "the owner revoked Vistrel");
  } else if ((*mine)["appName"] == "Vistrel" && exactly_vistrel_scopes((*mine)["scopes"])) {
    state.last_refusal.reset();
  } else {
    held.registry_confirmed = false;
    state.last_refusal = PublicRefusal::make(
        "vistrel_app_registry_mismatch", "the connected row does not exactly match Vistrel's grant");
  }
}

// The daemon's status is read first, without the lock. A Connected state is then only checked
// against the registry, a Pending one leads to one gateway poll, and the others just answer the
// view. The call itself fails only when the state cannot be locked; other troubles go into
// last_refusal.
Result<json::Value> VistrelAppClient::poll() {
  auto status = control_status();
  if (!status) {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    // Without a status the token cannot be checked, so it stays held but unconfirmed. A Pending
    // ask is left untouched.
    if (auto* held = std::get_if<Connected>(&(*state)->connection)) held->registry_confirmed = false;
    (*state)->last_refusal = std::move(status.error());
    state->unlock();
    return view();
  }

  // Polling stores only the request id, so this copy is what keeps the poll secret during the
  // exchange and lets Pending be restored.
  Pending kept;
  {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    if (std::holds_alternative<Connected>((*state)->connection)) {
      check_registry(**state, *status);
      state->unlock();
      // This comes after the registry check, so a switched-off or unreadable policy replaces
      // whatever refusal that check left. The first guard is released beforehand because
      // std::mutex cannot be taken twice by one thread.
      if (auto refusal = app_connections_refusal(*status)) {
        auto again = lock();
        if (!again) return fail(std::move(again.error()));
        (*again)->last_refusal = std::move(*refusal);
      }
      return view();
    }
  }
  // With app connections off or unreadable, no gateway poll is sent and a Pending ask stays in
  // place for a later one.
  if (auto refusal = app_connections_refusal(*status)) {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    (*state)->last_refusal = std::move(*refusal);
    state->unlock();
    return view();
  }
  {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    // The lock was free since the Connected check, so the state is examined afresh. Of two polls
    // running together, the first turns Pending into Polling and the second finds no Pending and
    // sends nothing.
    auto* pending = std::get_if<Pending>(&(*state)->connection);
    if (pending == nullptr) {
      state->unlock();
      return view();
    }
    kept = *pending;
    (*state)->connection = Polling{kept.request_id};
  }

  const json::Value body{{"pollSecret", kept.poll_secret}, {"requestId", kept.request_id}};
  PollOutcome outcome = read_poll(m_peer.verified_json("POST", "/v1/app/connect/poll", body));

  {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    const auto* polling = std::get_if<Polling>(&(*state)->connection);
    // The outcome counts only for the ask it was sent for; if the connection has moved on, it is
    // dropped.
    if (polling != nullptr && polling->request_id == kept.request_id) {
      switch (outcome.kind) {
        // Pending returns with its secret, so the next poll repeats the question. The pending case
        // does the same but clears the refusal.
        case PollOutcome::failed:
          (*state)->connection = std::move(kept);
          (*state)->last_refusal = std::move(outcome.refusal);
          break;
        case PollOutcome::pending:
          (*state)->connection = std::move(kept);
          (*state)->last_refusal.reset();
          break;
        case PollOutcome::denied:
          (*state)->connection = Denied{kept.request_id};
          (*state)->last_refusal =
              PublicRefusal::make("app_connect_denied", "the owner denied Vistrel");
          break;
        // The token is taken as confirmed on delivery, before any registry list has shown it; the
        // next poll makes that check.
        case PollOutcome::delivered:
          (*state)->connection = Connected{std::move(outcome.token_id), std::move(outcome.token), true};
          (*state)->last_refusal.reset();
          break;
      }
    }
  }
  return view();
}

// The lock is held across the daemon request, so the id sent and the state changed afterwards
// belong to the same connection.
Result<json::Value> VistrelAppClient::disconnect() {
  {
    auto state = lock();
    if (!state) return fail(std::move(state.error()));
    Connection& now = (*state)->connection;
    // A gateway answer is still due in these states, so only a refusal is recorded and the
    // connection is left for that answer to settle.
    if (std::holds_alternative<Requesting>(now) || std::holds_alternative<Polling>(now)) {
      (*state)->last_refusal =
          PublicRefusal::make("vistrel_app_operation_in_flight",
                              "wait for the current request to settle, then disconnect");
    } else if (auto* pending = std::get_if<Pending>(&now)) {
      json::Value deny = agent::control_request("app-deny");
      deny["app"] = json::Value{{"requestId", pending->request_id}};
      auto answer = control(std::move(deny));
      // With no answer from the daemon, the connection and last_refusal both stay as they were,
      // and the caller may try again.
      if (!answer) return fail("vistrel_app_control_unavailable");
      if (control_succeeded(*answer, "denied")) {
        // pending points into now, so the id is copied before the assignment destroys it.
        std::string request_id = pending->request_id;
        now = Denied{std::move(request_id)};
        (*state)->last_refusal.reset();
      } else {
        auto code = control_refusal_code(*answer);
        // The ask may have been approved already, so Pending is kept: a later poll can still
        // collect the token, and a disconnect after that can revoke it.
        if (code == "app_request_unknown" || code == "app_request_already_decided") {
          (*state)->last_refusal = PublicRefusal::make(
              "vistrel_app_disconnect_incomplete",
              "the ask may already be approved; retry polling before disconnecting");
        } else {
          (*state)->last_refusal = control_refusal(*answer);
        }
      }
    } else if (auto* held = std::get_if<Connected>(&now)) {
      json::Value revoke = agent::control_request("app-revoke");
      revoke["app"] = json::Value{{"tokenId", held->token_id}};
      auto answer = control(std::move(revoke));
      if (!answer) return fail("vistrel_app_control_unavailable");
      // A token the daemon does not know leaves nothing to revoke, so that refusal counts as
      // success. After any other refusal the token is kept and the disconnect can be repeated.
      if (control_succeeded(*answer, "revoked") ||
          control_refusal_code(*answer) == "app_token_unknown") {
        std::string token_id = held->token_id;
        now = Revoked{std::move(token_id)};
        (*state)->last_refusal.reset();
      } else {
        (*state)->last_refusal = control_refusal(*answer);
      }
    } else {
      // Idle, Denied and Revoked all end here. Disconnecting a Connected app thus gives Revoked
      // first, and a second disconnect gives Idle.
      now = Idle{};
      (*state)->last_refusal.reset();
    }
  }
  return view();
}

}  // namespace wf::vistrel
