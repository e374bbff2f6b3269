/*
 * Gives a join its private directory and runs the agent's join in it. prepare_membership_root
 * comes first, and the root it returns is what run_membership_join builds the child's environment
 * from. Neither removes anything when it fails, so the caller must call discard_membership_root
 * once a prepared join cannot be finished. No turn is taken here: callers must hold
 * membership_ceremonies across the whole sequence.
 */
#include "memberships/membership_join.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "config/app_config.hpp"
#include "memberships/join_code.hpp"
#include "memberships/membership_tool.hpp"
#include "config/memberships_registry.hpp"

namespace wf::memberships {

namespace {

namespace fs = std::filesystem;

// Every missing directory down to `root` is made with mode 0700; an existing one is accepted.
Status create_private_directories(const fs::path& root) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Walks up from the root to the nearest existing path, so the list runs deepest first and is
  // made in reverse. With only /a existing, /a/b/c collects c then b, and mkdir makes b before c.
  for (fs::path at = root; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
    missing.push_back(at);
    // The top of an absolute path is its own parent; without this stop a failing lookup there
    // would loop forever.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("could not create the membership root: " + std::string(std::strerror(errno)));
    }
  }
  // EEXIST above also lets through a plain file or a dangling link in the root's place; this check
  // refuses both.
  if (!fs::is_directory(root, ec)) {
    return fail("could not create the membership root: " +
                std::make_error_code(std::errc::not_a_directory).message());
  }
  return {};
}

}  // namespace

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(std::string(key));
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Result<MembershipPlace> prepare_membership_root(std::string_view id) {
  // Both paths are derived before anything is made, so a failure here leaves the disk untouched.
  auto root = membership_root(id);
  if (!root) return fail("the personal support directory could not be derived");
  auto socket = membership_socket_path(id);
  if (!socket) return fail("the membership socket path could not be derived");
  if (auto dirs = app_config::ensure_personal_directories(); !dirs) {
    return fail(std::move(dirs.error()));
  }
  if (auto made = create_private_directories(*root); !made) return fail(std::move(made.error()));
  // Any entry at all counts, links followed; a lookup that fails counts as no identity.
  struct stat st {};
  if (::stat((*root / "identity.json").c_str(), &st) == 0) {
    return fail("the membership root already holds an identity; leave first");
  }
  return MembershipPlace{*root, std::move(*socket)};
}

Result<json::Value> run_membership_join(const fs::path& root, std::string_view citizenship,
                                        std::string_view code, std::string_view refused_prefix) {
  EnvList env = membership_environment(root);
  for (auto& pair : citizenship_environment(citizenship)) env.push_back(std::move(pair));
  ChildSpec child = child_with_environment(app_config::agent_executable(), {"join"}, env);
  // The code goes through standard input rather than the arguments, which other processes can
  // list.
  child.stdin_data = std::string(code) + "\n";
  auto run = run_child(child);
  if (!run) return fail("could not start the join ceremony: " + run.error());
  if (!run->success()) {
    return fail(std::string(refused_prefix) + without_secret(refusal_words(run->err), code));
  }
  auto receipt = read_receipt(run->out);
  if (!receipt) return fail(std::string(no_join_receipt));
  return std::move(*receipt);
}

void discard_membership_root(const fs::path& root) {
  std::error_code ec;
  // A root that is already gone is no error, and the error_code form reports a failed deletion
  // without throwing over the join's own failure.
  fs::remove_all(root, ec);
  if (ec) {
    g_log("wendlefax", G_LOG_LEVEL_WARNING, "a failed join could not remove %s: %s",
          root.c_str(), ec.message().c_str());
  }
}

}  // namespace wf::memberships
