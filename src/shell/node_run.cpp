#include "shell/node_run.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "core/white_space.hpp"
#include "core/child_process.hpp"
#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf::shell {

namespace {

// A little more than the text keeps, so that cutting the captured bytes never changes what
// bounded_output makes of them.
constexpr std::size_t run_capture = bounded_output_limit + 16;

bool valid_run_path(std::string_view path) {
  return !path.empty() && path.size() <= run_path_limit &&
         path.find('\0') == std::string_view::npos;
}

// A variable that is set and holds UTF-8 text.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<json::Value> submit_run(const std::string& module_path, const std::string& input_path,
                               const std::string& out_path) {
  if (!valid_run_path(module_path)) return fail("the module path is invalid");
  if (!valid_run_path(input_path)) return fail("the input path is invalid");
  if (!valid_run_path(out_path)) return fail("the output path is invalid");

  ChildSpec child_spec;
  child_spec.program = env_text("ZELPH_TRAY_NODE_EXECUTABLE").value_or("node");
  auto entry = env_text("ZELPH_TRAY_CONSUME_ENTRY");
  if (!entry) return fail("ZELPH_TRAY_CONSUME_ENTRY is not set for the tray");
  child_spec.args = {std::move(*entry), "run",      "wasm",  module_path,
               "--input",         input_path, "--out", out_path};
  child_spec.capture_limit = run_capture;

  auto run = run_child(child_spec);
  if (!run) return fail("could not start the consume run: " + run.error());
  if (!run->success()) return fail("the run did not complete: " + bounded_output(run->err));
  const std::string out = bounded_output(run->out);
  auto receipt = json::parse(trim_white_space(out));
  // The reader's own words say nothing useful to the caller and are dropped.
  if (!receipt) return fail("the run printed no receipt");
  return std::move(*receipt);
}

}  // namespace wf::shell
