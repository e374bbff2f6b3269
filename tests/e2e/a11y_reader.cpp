#include "a11y_reader.hpp"

#include <gio/gio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "e2e_kit.hpp"

namespace wf::test {

namespace {

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

bool showing(const Accessible& accessible) {
  return accessible.states.find("showing") != std::string::npos;
}

// Whether a program owns org.a11y.Bus on the session bus now. Asking whether it has an owner
// starts nothing, where asking the name itself would have the session bus start a launcher.
bool a11y_bus_owned() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (session == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
  g_clear_error(&error);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(session);
  return owned == TRUE;
}

}  // namespace

AccessibilityBus::AccessibilityBus() {
  const std::filesystem::path launcher = "/usr/libexec/at-spi-bus-launcher";
  if (!std::filesystem::exists(launcher)) {
    m_problem = "at-spi-bus-launcher is not installed";
    return;
  }
  // The launcher makes its bus's socket under the runtime directory, and without one under
  // ~/.cache: a path every test of this user shares, so a test ending beside another would
  // remove the other's socket and its program could not reach the bus. Each bus gets a
  // directory of its own.
  char runtime[] = "/tmp/wf-a11y-XXXXXX";
  if (::mkdtemp(runtime) == nullptr) {
    m_problem = "no runtime directory for the accessibility bus";
    return;
  }
  m_runtime_dir = runtime;
  m_launcher = std::make_unique<ProgramRun>(
      launcher, std::vector<std::string>{"--launch-immediately"},
      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", m_runtime_dir.string()}});
  // The launcher owns the bus's name before anything reads: a reading made earlier would have
  // the session bus start a second launcher, and the two would race for the name while the
  // application registers with one of their buses.
  if (!eventually([&] { return a11y_bus_owned(); })) {
    m_problem = "at-spi-bus-launcher did not take org.a11y.Bus: " + m_launcher->error_output();
    return;
  }
  // The bus answers once a reading finds the desktop (an empty one is still a reading).
  const bool up = eventually([&] {
    ProgramRun probe(build_dir() / "wf-a11y-dump", {"--"});
    return probe.wait() == 0;
  });
  if (!up) m_problem = "the accessibility bus did not come up: " + m_launcher->error_output();
}

AccessibilityBus::~AccessibilityBus() {
  if (m_launcher) m_launcher->terminate(std::chrono::seconds(5));
  m_launcher.reset();
  std::error_code ignored;
  if (!m_runtime_dir.empty()) std::filesystem::remove_all(m_runtime_dir, ignored);
}

namespace {

// Runs one reading; false when it could not be made.
bool dump(const std::vector<std::string>& args, PageReading& reading) {
  ProgramRun run(build_dir() / "wf-a11y-dump", args);
  if (run.wait() != 0) return false;
  std::istringstream lines(run.output());
  for (std::string line; std::getline(lines, line);) {
    const auto fields = fields_of(line);
    if (fields.size() >= 3 && fields[0] == "broken") {
      reading.broken_words.push_back(fields[1] + " — " + fields[2]);
      continue;
    }
    if (fields.size() < 7) continue;
    Accessible accessible;
    accessible.application = fields[0];
    accessible.depth = std::atoi(fields[1].c_str());
    accessible.role = fields[2];
    accessible.name = fields[3];
    accessible.states = fields[5];
    accessible.text = fields[6];
    std::sscanf(fields[4].c_str(), "%d,%d,%d,%d", &accessible.x, &accessible.y,
                &accessible.width, &accessible.height);
    reading.accessibles.push_back(std::move(accessible));
  }
  return true;
}

std::vector<Accessible> read_dump(const std::string& application, bool focused_only) {
  std::vector<std::string> args;
  if (focused_only) args.push_back("--focused");
  if (!application.empty()) args.push_back(application);
  PageReading reading;
  if (!dump(args, reading)) return {};
  return std::move(reading.accessibles);
}

}  // namespace

std::vector<std::string> broken_table_words(const std::string& application) {
  PageReading reading;
  if (!dump({"--broken-words", application}, reading)) {
    return {"(the accessibility bus could not be read)"};
  }
  return std::move(reading.broken_words);
}

PageReading read_with_broken_words(const std::string& application) {
  PageReading reading;
  if (!dump({"--with-broken-words", application}, reading)) {
    return {{}, {"(the accessibility bus could not be read)"}};
  }
  return reading;
}

std::vector<Accessible> read_accessibles(const std::string& application) {
  return read_dump(application, false);
}

std::vector<Accessible> read_focused(const std::string& application) {
  return read_dump(application, true);
}

bool shows(const std::vector<Accessible>& seen, std::string_view role, std::string_view name) {
  for (const Accessible& accessible : seen) {
    if (accessible.role == role && accessible.name == name && showing(accessible)) return true;
  }
  return false;
}

bool focused(const std::vector<Accessible>& seen, std::string_view role, std::string_view name) {
  for (const Accessible& accessible : seen) {
    if ((role.empty() || accessible.role == role) && accessible.name == name &&
        accessible.states.find("focused") != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool move_focus_to(const std::string& application, const std::function<void()>& press,
                   std::string_view role, std::string_view name, int limit) {
  // Every accessible holding the focus (the view and the element in it), as one text.
  auto focus_of = [](const std::vector<Accessible>& seen) {
    std::string out;
    for (const Accessible& accessible : seen) {
      if (accessible.states.find("focused") == std::string::npos) continue;
      out += std::to_string(accessible.depth) + " " + accessible.role + " " + accessible.name + "\n";
    }
    return out;
  };
  std::vector<Accessible> seen = read_focused(application);
  // Where each press left the focus, told when the walk does not arrive.
  std::string walked;
  for (int presses = 0;; ++presses) {
    if (focused(seen, role, name)) return true;
    if (presses == limit) {
      std::fprintf(stderr, "the focus walk to %.*s \"%.*s\" did not arrive; after each press:\n%s",
                   static_cast<int>(role.size()), role.data(), static_cast<int>(name.size()),
                   name.data(), walked.c_str());
      return false;
    }
    const std::string before = focus_of(seen);
    press();
    // The reading that shows the focus moved, and the same again in the reading after it, is
    // the one the next press starts from: while the focus passes from one element to the next
    // a reading can catch the view holding it alone, and a press from there would skip the
    // element the focus was on its way to. A reading that could not be made tells nothing of
    // the focus and is not kept. Each reading takes its own while, so the next follows after
    // a short pause.
    std::string last;
    eventually(
        [&] {
          PageReading reading;
          if (!dump({"--focused", application}, reading)) return false;
          std::string now = focus_of(reading.accessibles);
          const bool settled = now != before && now == last;
          last = std::move(now);
          seen = std::move(reading.accessibles);
          return settled;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(10));
    std::string line = last;
    std::replace(line.begin(), line.end(), '\n', '|');
    walked += std::to_string(presses + 1) + (last == before ? " (no move seen)" : "") + ": " + line + "\n";
  }
}

bool shows_words(const std::vector<Accessible>& seen, std::string_view words) {
  for (const Accessible& accessible : seen) {
    if (!showing(accessible)) continue;
    if (accessible.name.find(words) != std::string::npos ||
        accessible.text.find(words) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string names_of(const std::vector<Accessible>& seen, std::string_view role) {
  std::string out;
  for (const Accessible& accessible : seen) {
    if (accessible.role == role && showing(accessible)) out += accessible.name + "\n";
  }
  return out.empty() ? "(none)" : out;
}

}  // namespace wf::test
