#pragma once
// Crews agents: the record that creates an agent instance, the five families of its ceiling,
// and their checks.

#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::grants {

struct CrewsInstanceCreate {
  std::string connectorType;
  std::string name;
  std::string badge;
  std::optional<std::string> connectionId;
  std::optional<std::string> modelId;
  std::string role;
  std::string adapterId;
  std::string adapterVersion;
  static constexpr auto fields = rec::table<CrewsInstanceCreate>(
      "CrewsInstanceCreate", rec::field("connectorType", &CrewsInstanceCreate::connectorType),
      rec::field("name", &CrewsInstanceCreate::name),
      rec::field("badge", &CrewsInstanceCreate::badge),
      rec::field("connectionId", &CrewsInstanceCreate::connectionId),
      rec::field("modelId", &CrewsInstanceCreate::modelId),
      rec::field("role", &CrewsInstanceCreate::role),
      rec::field("adapterId", &CrewsInstanceCreate::adapterId),
      rec::field("adapterVersion", &CrewsInstanceCreate::adapterVersion));
};

struct CrewsFamilies {
  std::string rooms;
  std::string pool;
  std::string tools;
  std::string storage;
  std::string spend;
  static constexpr auto fields = rec::table<CrewsFamilies>(
      "CrewsFamilies", rec::field("rooms", &CrewsFamilies::rooms),
      rec::field("pool", &CrewsFamilies::pool), rec::field("tools", &CrewsFamilies::tools),
      rec::field("storage", &CrewsFamilies::storage), rec::field("spend", &CrewsFamilies::spend));
};

// The checks of an instance create, in order; the first failure's words.
Status check_instance_create(const CrewsInstanceCreate& request);
// The crews object of "crews-instance-create": every field as given, absent ones null.
json::Value instance_create_object(const CrewsInstanceCreate& request);

// The checks of a ceiling change: identifier, digest when given, families.
Status check_ceiling_set(const std::string& instance_id, const std::optional<std::string>& sha256,
                         const CrewsFamilies& families);
json::Value ceiling_set_object(const std::string& instance_id,
                               const std::optional<std::string>& sha256,
                               const CrewsFamilies& families);

}  // namespace wf::grants
