#pragma once
// Hub homes in a test's temporary HOME, laid out as the application expects to find them: a
// directory with config.json ("zelph.hub-config/1"), pki/ca.pem and
// secrets/operator-credential.json (secrets mode 0700, the credential mode 0600), reached
// either through ZELPH_HUB_HOME or through the personal pool record hub/pool.json; and the
// app config of a device that only joined a pool.
//
//   wf::test::HubKit kit;                          // TempHome, pool CA, fake hub, hub home
//   kit.hub.on("GET", "/health/ready", HubAnswer::json(200, {{"status", "ready"}}));
//   ... run hub commands: they reach kit.hub with kit.credential ...
//
//   wf::test::HubKit on_created(HubHomeVia::pool_record);  // found through hub/pool.json

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/fake_hub.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace wf::test {

inline constexpr std::string_view test_credential = "opc_test-operator-credential-7f3a";
inline constexpr std::string_view test_pool_id = "0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40";

enum class HubHomeVia {
  variable,     // ZELPH_HUB_HOME names the home
  pool_record,  // the personal pool record names it; ZELPH_HUB_HOME is unset
};

struct HubHomeLayout {
  std::string control_plane_url;
  std::string ca_pem;
  std::optional<std::string> pool_id = std::string(test_pool_id);
  std::optional<std::string> workload_id;
  // Written as the operator credential file when given.
  std::optional<std::string> credential = std::string(test_credential);
};

// Writes a hub home at home.root()/"hub-home" (its canonical path, so that no symbolic link
// of the temporary directory's own lies on it), points the application at it and returns
// its path.
std::filesystem::path write_hub_home(TempHome& home, const HubHomeLayout& layout, HubHomeVia via);

// <hub home>/secrets (mode 0700) and the credential record in it (mode 0600).
void write_operator_credential(const std::filesystem::path& hub_home, std::string_view credential);

// The record text of a credential file.
std::string credential_record_text(std::string_view credential);

// The app config of a device that joined a pool: hubUrl, caPath (the CA is written to
// home.root()/"joined-ca.pem") and poolId; ZELPH_HUB_HOME is unset and no pool record
// exists, so the device holds no hub home.
void write_joined_device(TempHome& home, const std::string& hub_url, const std::string& ca_pem,
                         const std::optional<std::string>& pool_id);

// A temporary HOME, a pool CA, a fake hub serving a certificate of that CA, and a hub home
// pointing at the hub (its URL "https://localhost:<port>/" through ZELPH_HUB_HOME, or
// "https://127.0.0.1:<port>" in the pool record, which the application reaches as localhost).
// Proxy variables are cleared so that requests go straight to the hub.
struct HubKit {
  explicit HubKit(HubHomeVia via = HubHomeVia::variable);

  TempHome home;
  TestCa ca;
  FakeHub hub;
  std::filesystem::path hub_home;
  // The URL in the hub home's config.json.
  std::string configured_url;
};

}  // namespace wf::test
