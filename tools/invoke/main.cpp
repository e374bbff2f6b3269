// wendlefax-invoke: sends page calls through the application's own gate and dispatcher, in a
// process with a GLib main loop and the task runtime, and prints one line per answer:
// {"ok":VALUE} or {"error":"TEXT"}. Exits 0 whatever the answers, 2 on a usage error.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_lock.hpp"
#include "core/json_text.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "invoke_session.hpp"
#include "test_commands.hpp"

namespace {

constexpr std::string_view usage_text =
    R"(usage: wendlefax-invoke COMMAND [ARGS_JSON] [--args-file FILE] [--label LABEL] [--bytes]
                        [--lock]
       wendlefax-invoke --script FILE|- [--lock]
       wendlefax-invoke --list

Sends page calls through the application's command gate and dispatcher and prints one line
per answer: {"ok":VALUE} or {"error":"TEXT"}. Exits 0 whatever the answers, 2 on a usage
error.

  ARGS_JSON         the call's arguments as one JSON value (default {})
  --args-file FILE  read the arguments from FILE instead
  --label LABEL     the label of the calling web view (default "main")
  --bytes           send the argument text as a raw bytes payload, not as JSON
  --lock            claim the one-app lock as the application does, so that the pool ceremony
                    guard behaves as in the application
  --list            print the application's command table, one "NAME KIND" line per command
                    (KIND is sync or async), ordered by name, and send nothing
  --script FILE     several calls in one process, one JSON object per line ("-" reads standard
                    input): {"command", "args", "label", "bytes", "id", "nowait"}, only
                    "command" required; "bytes" is true (send the args' text as bytes) or a
                    string (the payload). A call waits for its answer before the next line is
                    read unless "nowait" is true; answers carry the line's "id" when given.

Testing only:
  --test-table      also register the test_* commands of the tool's own test table (used by
                    the test suites; never part of the application)
)";

// The parsed command line. Once parse_options succeeds, exactly one of list, script and command is
// set, and args_text and args_file are never set together.
struct Options {
  std::optional<std::string> command;
  std::optional<std::string> args_text;
  std::optional<std::string> args_file;
  std::optional<std::string> script;
  std::string label = "main";
  bool bytes = false;
  bool lock = false;
  bool test_table = false;
  bool list = false;
};

int usage_error(std::string_view why) {
  std::cerr << "wendlefax-invoke: " << why << "\n\n" << usage_text;
  return 2;
}

// Parses the command line; a text is a usage error.
std::variant<Options, std::string> parse_options(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Takes the next word whatever it looks like: "--label --bytes" sets the label to "--bytes"
    // and leaves bytes off. False means that the command line ended right after the option.
    auto value = [&](std::optional<std::string>& into) -> bool {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--args-file") {
      if (!value(o.args_file)) return std::string("--args-file needs a file");
    } else if (a == "--label") {
      std::optional<std::string> label;
      if (!value(label)) return std::string("--label needs a label");
      o.label = *label;
    } else if (a == "--script") {
      if (!value(o.script)) return std::string("--script needs a file or -");
    } else if (a == "--bytes") {
      o.bytes = true;
    } else if (a == "--lock") {
      o.lock = true;
    } else if (a == "--test-table") {
      o.test_table = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--") {
      // All that follows "--" is positional, so a command or its arguments may begin with a dash.
      for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
    } else if (a.size() > 1 && a.starts_with("-")) {
      return "unknown option " + std::string(a);
    } else {
      // A lone "-" also lands here, because an option needs more than one character.
      positional.emplace_back(a);
    }
  }
  if (o.list) {
    // The label has no mark of having been given, so it is compared with its default; an explicit
    // "--label main" therefore passes.
    if (!positional.empty() || o.script || o.args_file || o.bytes || o.lock ||
        o.label != "main") {
      return std::string("--list takes no command, script or call options");
    }
    return o;
  }
  if (o.script) {
    if (!positional.empty() || o.args_file || o.bytes || o.label != "main") {
      return std::string("--script takes no command, arguments, --label or --bytes");
    }
    return o;
  }
  if (positional.empty()) return std::string("no command given");
  if (positional.size() > 2) return std::string("too many arguments");
  o.command = positional[0];
  // In COMMAND {"a":1} the second word is the argument text. It is kept unparsed here, since
  // --bytes decides later whether it has to be JSON.
  if (positional.size() == 2) o.args_text = positional[1];
  if (o.args_text && o.args_file) return std::string("give ARGS_JSON or --args-file, not both");
  return o;
}

std::optional<std::string> read_file(const std::string& path) {
  // Binary mode hands over the bytes as the file holds them, which matters when they become a raw
  // payload.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Claims the one-app lock the way the application's start does, and keeps it for the
// process's life.
void claim_app_lock() {
  namespace app_lock = wf::app_lock;
  // The claim ends in one of three ways: the lock is held, claiming failed with an error, or
  // another copy has it. The last two only print a note and the calls still run.
  app_lock::Claim claim = app_lock::claim(app_lock::lock_path(), 2);
  if (auto* held = std::get_if<app_lock::Held>(&claim)) {
    // The claim is local to this function, so the held lock is moved into HELD, under its mutex,
    // to outlast the return.
    std::lock_guard lock(app_lock::HELD.mutex);
    app_lock::HELD.lock = std::move(*held);
  } else if (auto* error = std::get_if<app_lock::ClaimError>(&claim)) {
    std::cerr << "Wendlefax runs without its one-app guard: " << error->text << "\n";
  } else {
    std::cerr << "wendlefax-invoke: another copy holds the one-app lock; running without it\n";
  }
}

// The table by name, one "name kind" line per command.
void print_command_list(wf::CommandTable table, std::ostream& out) {
  // The sort works on a copy, so the table itself keeps its order.
  std::vector<wf::CommandEntry> entries(table.begin(), table.end());
  std::sort(entries.begin(), entries.end(),
            [](const wf::CommandEntry& a, const wf::CommandEntry& b) { return a.name < b.name; });
  for (const wf::CommandEntry& entry : entries) {
    out << entry.name << ' ' << (entry.kind == wf::CommandKind::async ? "async" : "sync") << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before any parsing, so it wins over every error on the same command line
  // and is found even after "--" or in the place of an option's value.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << usage_text;
      return 0;
    }
  }
  auto parsed = parse_options(argc, argv);
  if (auto* why = std::get_if<std::string>(&parsed)) return usage_error(*why);
  Options& o = std::get<Options>(parsed);
  // Listing returns before the lock, the dispatcher or the session comes into play.
  if (o.list) {
    print_command_list(wf::dispatch::app_commands(), std::cout);
    return 0;
  }

  // Everything the one call needs is read before anything runs, so that a usage error
  // leaves no trace.
  std::optional<wf::invoke::ScriptCall> single;
  if (o.command) {
    wf::invoke::ScriptCall call;
    call.command = *o.command;
    call.label = o.label;
    // An empty text is not JSON, so a JSON call without arguments starts from "{}", while a bytes
    // call without them sends an empty payload.
    std::string text = o.args_text.value_or(o.bytes ? "" : "{}");
    // ARGS_JSON and a file were refused together, so the file's text replaces nothing but the
    // default.
    if (o.args_file) {
      auto content = read_file(*o.args_file);
      if (!content) return usage_error("cannot read " + *o.args_file);
      text = std::move(*content);
    }
    if (o.bytes) {
      call.bytes = std::move(text);
    } else {
      // Parsing here rather than in the session lets malformed arguments end with status 2 before
      // the lock is claimed or a call is sent.
      auto args = wf::json::parse(text);
      if (!args) return usage_error("the arguments are not JSON: " + args.error());
      call.args = std::move(*args);
    }
    single = std::move(call);
  }

  // Points at std::cin or at script_file, which is declared at this level so that it stays open
  // while run_script reads from it.
  std::istream* script_in = nullptr;
  std::ifstream script_file;
  if (o.script) {
    if (*o.script == "-") {
      script_in = &std::cin;
    } else {
      script_file.open(*o.script, std::ios::binary);
      if (!script_file) return usage_error("cannot read " + *o.script);
      script_in = &script_file;
    }
  }

  // Claimed only after the arguments are parsed and the script file is open, so those errors leave
  // the lock alone. A malformed script line is found later, while the script runs.
  if (o.lock) claim_app_lock();

  // Both tables are gathered in one vector, declared ahead of the dispatcher so that it is
  // destroyed after it.
  std::vector<wf::CommandEntry> entries;
  wf::CommandTable app = wf::dispatch::app_commands();
  entries.assign(app.begin(), app.end());
  if (o.test_table) {
    wf::CommandTable tests = wf::invoke::test_commands();
    entries.insert(entries.end(), tests.begin(), tests.end());
  }
  // Locals are destroyed in reverse order: session, dispatcher, starter, entries. The session
  // holds a reference to the dispatcher, so it must stay declared after it.
  wf::dispatch::RuntimeStarter starter(wf::TaskRuntime::shared());
  wf::dispatch::Dispatcher dispatcher(entries, starter);

  wf::invoke::Session session(dispatcher);
  // With --list already handled, the options hold either a command or a script, so script_in is
  // set whenever single is empty. A single call ends with status 0 even when its answer is an
  // error; a script ends with 2 when a line is refused.
  if (single) return session.run_one(std::move(*single));
  return session.run_script(*script_in);
}
