/*
 * Imitates systemctl --user with a shell script that keeps each unit's state in files named after
 * the unit. The setters and queries here work on those same files, so a test can prepare a state,
 * let the code under test change it, and read the result. Empty marker files switch on failures
 * and waits.
 */
#include "support/fake_systemd.hpp"

#include <fstream>
#include <system_error>

#include "support/temp_home.hpp"

namespace wf::test {

namespace {

// The unit is the fourth argument of show, after one option, but the third of an action. An action
// is logged before it waits, so a test can see it is pending, and the failure file is checked only
// after release. A failed action leaves state and invocation as they were. The counter is shared
// by all units, so successive starts give fresh-1, fresh-2 and so on, whichever units they
// concern.
constexpr std::string_view systemd_script_body = R"sh(#!/bin/sh
state=@STATE@
echo "$*" >> "$state/calls"
[ "$1" = "--user" ] || { echo "the fake systemctl serves only --user" >&2; exit 64; }
action="$2"
case "$action" in
  show)
    unit="$4"
    [ -f "$state/$unit.show-fails" ] && { echo "Failed to connect to bus" >&2; exit 1; }
    active=inactive
    [ -f "$state/$unit.active" ] && active=$(cat "$state/$unit.active")
    invocation=
    [ -f "$state/$unit.invocation" ] && invocation=$(cat "$state/$unit.invocation")
    printf 'ActiveState=%s\nInvocationID=%s\n' "$active" "$invocation"
    exit 0 ;;
  stop|start|restart)
    unit="$3"
    if [ -n "$FAKE_SYSTEMCTL_BY_PACKAGE" ]; then
      echo "$action $unit" >> "$state/package-actions"
    else
      echo "$action $unit" >> "$state/actions"
    fi
    # A held action waits until the test releases it (or its temporary directory goes).
    while [ -f "$state/$unit.$action.hold" ]; do sleep 0.02; done
    if [ -f "$state/$unit.$action.fail" ]; then
      cat "$state/$unit.$action.fail" >&2
      exit 1
    fi
    if [ "$action" = stop ]; then
      echo inactive > "$state/$unit.active"
      : > "$state/$unit.invocation"
    else
      count=$(cat "$state/counter" 2>/dev/null || echo 0)
      count=$((count + 1))
      echo "$count" > "$state/counter"
      echo active > "$state/$unit.active"
      echo "fresh-$count" > "$state/$unit.invocation"
    fi
    exit 0 ;;
esac
echo "the fake systemctl does not know $action" >&2
exit 64
)sh";

std::string first_line(const std::filesystem::path& path) {
  auto lines = read_lines(path);
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace

// A single quote cannot be escaped inside single quotes, so each one closes the text, adds \' and
// reopens it: a'b becomes 'a'\''b'. Empty text gives '', which is still one shell word.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A last line without a line feed is still returned, and an empty file gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

FakeSystemd::FakeSystemd(const std::filesystem::path& bin_dir, std::filesystem::path state_dir)
    : m_state(std::move(state_dir)) {
  std::filesystem::create_directories(m_state);
  std::string body(systemd_script_body);
  body.replace(body.find("@STATE@"), 7, shell_quote(m_state.string()));
  m_program = write_script(bin_dir, "systemctl", body);
}

void FakeSystemd::set_unit(std::string_view unit, bool active, std::string_view invocation) const {
  const std::string name(unit);
  // Writes the state directly, without running the script, so nothing appears in actions() or
  // calls().
  write_file(m_state / (name + ".active"), active ? "active\n" : "inactive\n");
  write_file(m_state / (name + ".invocation"), std::string(invocation) + "\n");
}

void FakeSystemd::fail_show(std::string_view unit) const {
  write_file(m_state / (std::string(unit) + ".show-fails"), "");
}

void FakeSystemd::fail_action(std::string_view unit, std::string_view action,
                              std::string_view err) const {
  // The file's presence causes the failure and its content is the error text, so an empty err
  // still fails. For start on x.service the name is x.service.start.fail.
  write_file(m_state / (std::string(unit) + "." + std::string(action) + ".fail"), err);
}

void FakeSystemd::hold_action(std::string_view unit, std::string_view action) const {
  write_file(m_state / (std::string(unit) + "." + std::string(action) + ".hold"), "");
}

void FakeSystemd::release_action(std::string_view unit, std::string_view action) const {
  std::error_code ec;
  // The error_code overload keeps this from throwing when the action was not held.
  std::filesystem::remove(m_state / (std::string(unit) + "." + std::string(action) + ".hold"),
                          ec);
}

bool FakeSystemd::active(std::string_view unit) const {
  return first_line(m_state / (std::string(unit) + ".active")) == "active";
}

std::string FakeSystemd::invocation(std::string_view unit) const {
  // Empty after a stop, since the script truncates the file, and also for a unit that was never
  // set or started.
  return first_line(m_state / (std::string(unit) + ".invocation"));
}

std::vector<std::string> FakeSystemd::actions() const { return read_lines(m_state / "actions"); }

std::vector<std::string> FakeSystemd::package_actions() const {
  return read_lines(m_state / "package-actions");
}

std::vector<std::string> FakeSystemd::calls() const { return read_lines(m_state / "calls"); }

}  // namespace wf::test
