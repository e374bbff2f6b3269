#pragma once
// Knowledge collections: indexes the pool builds from sealed documents, kept on the machines
// whose Teach door is on. Listing, teaching and forgetting ask the daemon (30 s); teaching is
// preceded by the person's consent, recorded in teach-consent.json (the newest 256 entries);
// a connected app's knowledge choice is one more daemon request (5 s).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::social {

inline constexpr std::size_t document_name_max = 255;

struct CollectionsTeachArgs {
  std::string sealedFileId;
  std::string name;
  std::optional<std::string> collectionId;
  std::optional<std::string> collectionName;
  std::optional<std::uint32_t> replicaCount;
  static constexpr auto fields = rec::table<CollectionsTeachArgs>(
      "CollectionsTeachArgs", rec::field("sealedFileId", &CollectionsTeachArgs::sealedFileId),
      rec::field("name", &CollectionsTeachArgs::name),
      rec::field("collectionId", &CollectionsTeachArgs::collectionId),
      rec::field("collectionName", &CollectionsTeachArgs::collectionName),
      rec::field("replicaCount", &CollectionsTeachArgs::replicaCount));
};

struct TeachConsentArgs {
  std::string sealedFileId;
  std::string collection;
  std::vector<std::string> machines;
  std::string estimate;
  static constexpr auto fields = rec::table<TeachConsentArgs>(
      "TeachConsentArgs", rec::field("sealedFileId", &TeachConsentArgs::sealedFileId),
      rec::field("collection", &TeachConsentArgs::collection),
      rec::field("machines", &TeachConsentArgs::machines),
      rec::field("estimate", &TeachConsentArgs::estimate));
};

struct AppKnowledgeArgs {
  std::string tokenId;
  std::string mode;
  std::vector<std::string> collectionIds;
  static constexpr auto fields = rec::table<AppKnowledgeArgs>(
      "AppKnowledgeArgs", rec::field("tokenId", &AppKnowledgeArgs::tokenId),
      rec::field("mode", &AppKnowledgeArgs::mode),
      rec::field("collectionIds", &AppKnowledgeArgs::collectionIds));
};

Result<json::Value> collections_list(const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> collections_teach(const CollectionsTeachArgs& args,
                                      const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> collections_forget(const std::string& collection_id,
                                       const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> teach_consent_accept(const TeachConsentArgs& args);
Result<json::Value> app_knowledge_set(const AppKnowledgeArgs& args,
                                      const agent::DaemonLink& link = agent::DaemonLink::live());

}  // namespace wf::social
