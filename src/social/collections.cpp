/*
 * Turns collection and teaching calls into daemon requests, apart from the consent, which goes to
 * a local record. The daemon calls share send(), which nests their arguments under one key and
 * passes the link's result back unchanged. Collection requests wait up to 30 s, an app's knowledge
 * choice 5 s. Teaching and consent are separate calls, and collections_teach does not look for a
 * consent entry, so the caller keeps that order.
 */
#include "social/collections.hpp"

#include <algorithm>

#include "core/white_space.hpp"
#include "grants/consent_record.hpp"

namespace wf::social {

namespace {

constexpr agent::Timeout collections_timeout = agent::Timeout::secs(30);
// The handler of app_knowledge_set waits for this one in place, while the 30 s requests are
// reached through run_blocking; a longer value here holds the calling thread longer.
constexpr agent::Timeout app_timeout = agent::Timeout::secs(5);

// The key is read only when nested is given, so a request without arguments carries the verb
// alone.
Result<json::Value> send(std::string_view verb, std::string_view key,
                         std::optional<json::Value> nested, agent::Timeout timeout,
                         const agent::DaemonLink& link) {
  json::Value request = agent::control_request(verb);
  if (nested) request[std::string(key)] = std::move(*nested);
  return link.configured(std::move(request), timeout);
}

// Both ends are included, and lengths are bytes, not characters.
bool within(std::string_view text, std::size_t least, std::size_t most) {
  return text.size() >= least && text.size() <= most;
}

}  // namespace

Result<json::Value> collections_list(const agent::DaemonLink& link) {
  return send("collections-list", "", std::nullopt, collections_timeout, link);
}

Result<json::Value> collections_teach(const CollectionsTeachArgs& args,
                                      const agent::DaemonLink& link) {
  // Trimming serves only the emptiness test: three spaces are refused, but " a " is sent with its
  // spaces. The limit counts bytes, so 128 two-byte letters (256 bytes) are too long.
  if (wf::trim_white_space(args.name).empty() || args.name.size() > document_name_max) {
    return fail("the document's name is empty or longer than 255 bytes");
  }
  json::Value nested = {{"sealedFileId", args.sealedFileId}, {"name", args.name}};
  // An empty id or collection name counts as not given, so the daemon never sees an empty key for
  // it.
  if (args.collectionId && !args.collectionId->empty()) nested["collectionId"] = *args.collectionId;
  if (args.collectionName && !args.collectionName->empty()) {
    nested["collectionName"] = *args.collectionName;
  }
  // Only absence is tested here: a count of 0 is still sent.
  if (args.replicaCount) nested["replicaCount"] = *args.replicaCount;
  return send("collections-teach", "collections", std::move(nested), collections_timeout, link);
}

Result<json::Value> collections_forget(const std::string& collection_id,
                                       const agent::DaemonLink& link) {
  return send("collections-forget", "collections", json::Value{{"collectionId", collection_id}},
              collections_timeout, link);
}

Result<json::Value> teach_consent_accept(const TeachConsentArgs& args) {
  // An empty machine list passes, since all_of holds for no elements.
  bool machines_fit = args.machines.size() <= 64 &&
                      std::ranges::all_of(args.machines,
                                          [](const std::string& m) { return m.size() <= 120; });
  if (!within(args.sealedFileId, 1, 64) || !within(args.collection, 1, 80) || !machines_fit ||
      args.estimate.size() > 600) {
    return fail(std::string(grants::consent_bounds_refusal));
  }
  return grants::append_consent_entry(grants::teach_consent,
                                      json::Value{{"collection", args.collection},
                                                  {"estimate", args.estimate},
                                                  {"machines", args.machines},
                                                  {"sealedFileId", args.sealedFileId}});
}

Result<json::Value> app_knowledge_set(const AppKnowledgeArgs& args, const agent::DaemonLink& link) {
  return send("app-knowledge-set", "app",
              json::Value{{"tokenId", args.tokenId},
                          {"mode", args.mode},
                          {"collectionIds", args.collectionIds}},
              app_timeout, link);
}

}  // namespace wf::social
