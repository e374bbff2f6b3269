#pragma once
// Reading the words applications show through the accessibility bus, as a screen reader
// does: the page's headings, buttons and texts in the main window, by name and role. Each
// reading runs wf-a11y-dump (built beside the tests) on the test's display and session bus.
//
//   wf::test::AccessibilityBus a11y;       // at-spi-bus-launcher, before the application starts
//   auto seen = wf::test::read_accessibles("wendlefax");
//   wf::test::shows(seen, "push button", "Stop everything now");

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_run.hpp"

namespace wf::test {

// The accessibility bus of the test's session bus and display, started by the test (nothing
// is started through bus activation) and ended with it.
class AccessibilityBus {
 public:
  // Starts at-spi-bus-launcher and waits until it owns org.a11y.Bus; check with problem().
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // Why the bus is not there; empty when it is.
  const std::string& problem() const { return m_problem; }

 private:
  std::filesystem::path m_runtime_dir;
  std::unique_ptr<ProgramRun> m_launcher;
  std::string m_problem;
};

struct Accessible {
  std::string application;
  int depth = 0;
  std::string role;  // "push button", "heading", "toggle button", ...
  std::string name;
  std::string states;  // "showing+visible+sensitive+focused", ...
  std::string text;
  // Where it is drawn on the screen (0 for each when the bus tells nothing).
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Every accessible of the application (all applications when empty) as the bus tells it now;
// empty when nothing could be read.
std::vector<Accessible> read_accessibles(const std::string& application);

// Only the accessibles holding the keyboard focus (the window, the view, the element), read
// quickly enough to follow each key a walk presses.
std::vector<Accessible> read_focused(const std::string& application);

// The words of the application's shown tables (cells, headers and what they hold) that a line
// break cuts in two, each as "word — the cell's text"; empty when none is.
std::vector<std::string> broken_table_words(const std::string& application);

// One reading that answers both of the above: every accessible of the application and the
// words its shown tables cut ("(the accessibility bus could not be read)" when it failed).
struct PageReading {
  std::vector<Accessible> accessibles;
  std::vector<std::string> broken_words;
};
PageReading read_with_broken_words(const std::string& application);

// Whether an accessible of that role shows (its "showing" state) with exactly that name.
bool shows(const std::vector<Accessible>& seen, std::string_view role, std::string_view name);

// Whether the accessible of that role (any role when empty) and name has the keyboard focus.
bool focused(const std::vector<Accessible>& seen, std::string_view role, std::string_view name);

// Moves the keyboard focus with `press` (a Tab) until the application's accessible of that
// role and name has it. Each press is confirmed by the focus moving before the next one, so
// a key the application did not take yet (a window still taking the keyboard) is pressed
// again rather than counted; false after `limit` presses.
bool move_focus_to(const std::string& application, const std::function<void()>& press,
                   std::string_view role, std::string_view name, int limit = 40);

// Whether a shown accessible's name or text holds the words.
bool shows_words(const std::vector<Accessible>& seen, std::string_view words);

// The names of the shown accessibles of that role, one per line, for a failing test's message.
std::string names_of(const std::vector<Accessible>& seen, std::string_view role);

}  // namespace wf::test
