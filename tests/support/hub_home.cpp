/*
 * Writes the files and environment through which the application finds a hub, all under a test's
 * temporary home. write_hub_home() builds the directory and then makes it reachable by one route,
 * the variable or the pool record, clearing the variable for the second. write_joined_device()
 * sets up the opposite case, a device with neither route. HubKit ties these together with a
 * running fake hub, whose port must be known before the configuration can be written.
 */
#include "support/hub_home.hpp"

#include <sys/stat.h>

#include <stdexcept>

#include "core/json_text.hpp"

namespace wf::test {
namespace {

namespace fs = std::filesystem;

// The mode given to a new directory is subject to the umask, and an existing directory keeps its
// own, so 0700 is set explicitly afterwards.
void make_private_dir(const fs::path& dir) {
  fs::create_directories(dir);
  if (::chmod(dir.c_str(), 0700) != 0) throw std::runtime_error("chmod " + dir.string());
}

// Removing the old file first means its mode and contents cannot carry over; a missing file is no
// error. The chmod then fixes the mode whatever the umask was.
void write_private(const fs::path& path, std::string_view text) {
  fs::remove(path);
  write_file(path, text, 0600);
  if (::chmod(path.c_str(), 0600) != 0) throw std::runtime_error("chmod " + path.string());
}

// Keeps the key in the record with a null value, instead of leaving it out, when there is no text.
json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

std::string credential_record_text(std::string_view credential) {
  return json::compact(json::Value{{"schemaVersion", "zelph.operator-credential/1"},
                                   {"credential", std::string(credential)}});
}

// Can also be called on a finished hub home to replace the credential, since the directory may
// exist and the old file is removed.
void write_operator_credential(const fs::path& hub_home, std::string_view credential) {
  make_private_dir(hub_home / "secrets");
  write_private(hub_home / "secrets" / "operator-credential.json",
                credential_record_text(credential));
}

fs::path write_hub_home(TempHome& home, const HubHomeLayout& layout, HubHomeVia via) {
  // canonical() fails on a path that does not exist, so the temporary root must already be there.
  const fs::path dir = fs::canonical(home.root()) / "hub-home";
  make_private_dir(dir);
  make_private_dir(dir / "pki");
  json::Value config{{"schemaVersion", "zelph.hub-config/1"},
                     {"controlPlaneUrl", layout.control_plane_url},
                     {"poolId", text_or_null(layout.pool_id)},
                     {"workloadId", text_or_null(layout.workload_id)}};
  write_file(dir / "config.json", json::pretty(config));
  write_file(dir / "pki" / "ca.pem", layout.ca_pem);
  // Without a credential the secrets directory is not created either.
  if (layout.credential) write_operator_credential(dir, *layout.credential);

  if (via == HubHomeVia::variable) {
    home.set_env("ZELPH_HUB_HOME", dir.string());
  } else {
    // The variable is cleared so that the record is the only pointer to this hub home.
    home.unset_env("ZELPH_HUB_HOME");
    fs::create_directories(home.personal_dir() / "hub");
    json::Value record{{"schemaVersion", "zelph.personal-pool/1"},
                       {"hubHome", dir.string()},
                       {"controlPlaneUrl", layout.control_plane_url},
                       {"poolId", text_or_null(layout.pool_id)},
                       {"hubPort", nullptr},
                       {"createdAt", "2025-01-01T00:00:00Z"}};
    write_file(home.personal_dir() / "hub" / "pool.json", json::pretty(record));
  }
  return dir;
}

void write_joined_device(TempHome& home, const std::string& hub_url, const std::string& ca_pem,
                         const std::optional<std::string>& pool_id) {
  // Undoes both routes that write_hub_home() can set up, so this may follow it in the same
  // temporary home.
  home.unset_env("ZELPH_HUB_HOME");
  fs::remove(home.personal_dir() / "hub" / "pool.json");
  const fs::path ca = home.root() / "joined-ca.pem";
  write_file(ca, ca_pem);
  json::Value config{
      {"schemaVersion", "zelph.app-config/1"}, {"hubUrl", hub_url}, {"caPath", ca.string()}};
  // Here a missing pool id leaves the key out, unlike the null written by write_hub_home().
  if (pool_id) config["poolId"] = *pool_id;
  fs::create_directories(home.personal_dir() / "config");
  write_file(home.personal_dir() / "config" / "app.json", json::pretty(config));
}

// The hub takes its certificate from ca, which works because ca is declared before hub and members
// are built in that order.
HubKit::HubKit(HubHomeVia via) : hub(ca) {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    home.unset_env(name);
  }
  // The pool record names the address the hub gives other machines; the application reaches
  // a pool created here on the loopback name instead.
  configured_url =
      via == HubHomeVia::variable ? hub.url() : "https://127.0.0.1:" + std::to_string(hub.port());
  // Fields not set here keep their defaults, so the home gets the test pool id and the test
  // credential but a null workload id.
  HubHomeLayout layout;
  layout.control_plane_url = configured_url;
  layout.ca_pem = ca.pem();
  hub_home = write_hub_home(home, layout, via);
}

}  // namespace wf::test
