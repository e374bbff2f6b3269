// wendlefax-standin-pool: a plausible agent daemon of a machine that joined a pool, served on
// a Unix control socket, so that the application shows a living window on a machine without
// the real daemon (scripts/try starts it when no daemon answers).
//
//   wendlefax-standin-pool --socket PATH [--log FILE] [--seed] [--hub-home DIR]
//                          [--node-id ID] [--pool-id ID] [--hub-url URL]
//
// --seed writes the application's configuration (config/app.json in the personal directory
// that XDG_DATA_HOME or HOME names) and an identity state file beside the socket, naming this
// stand-in's node, pool and hub, as joining a pool would; the application can then build its
// setup and policy targets and change the stand-in's policy.
//
// --hub-home DIR also serves the pool's hub (standin_hub.hpp) over HTTPS on 127.0.0.1, as if
// this machine had created the pool: a CA and a server certificate made at start, the hub
// home written in DIR (an absolute canonical path) and the personal pool record naming it
// (standin_hub_home.hpp). The daemon then names that hub's URL, so --hub-url does not go with
// it. Neither a hub home nor a pool record already there is ever written over.
//
// Every request line (and every hub request's method, path and status) is appended to the
// log when one is given. Prints "ready" once it listens; runs until SIGTERM or SIGINT, or
// until it is told "shutdown", and removes its socket when it ends.
//
// --first-run starts a machine in no pool yet: nothing is seeded, the hub (with --hub-home) is
// written but no pool record names it, and until the agent's identity appears at --state FILE
// (a join or a creation writes it there) the daemon reports no node and the hub refuses every
// connection, so no hub reading, machine, credit or pool shows before there is a pool.
//
//   wendlefax-standin-pool legal | join | join-nearby | leave | nearby-host | activate | deactivate ...
//
// The same program stands in for the agent executable's legal verb (standin_legal.hpp) and its
// join sub-commands, and for the activation and deactivation tools (standin_ceremonies.hpp), so
// that scripts/try can name it for all of them; any other verb is refused.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "core/json_text.hpp"
#include "app_gateway_server.hpp"
#include "standin_ceremonies.hpp"
#include "standin_nearby.hpp"
#include "standin_daemon.hpp"
#include "standin_hub.hpp"
#include "standin_hub_home.hpp"
#include "standin_legal.hpp"
#include "tls/run_time_ca.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view usage =
    "usage: wendlefax-standin-pool --socket PATH [--log FILE] [--seed] [--hub-home DIR]\n"
    "                              [--node-id ID] [--pool-id ID] [--hub-url URL]\n"
    "                              [--first-run --state FILE]\n"
    "       wendlefax-standin-pool legal ...\n";
constexpr std::size_t request_limit = 1024 * 1024;

struct Options {
  fs::path socket;
  std::optional<fs::path> log;
  bool seed = false;
  std::optional<fs::path> hub_home;
  bool hub_url_given = false;
  bool first_run = false;
  std::optional<fs::path> state;
  wf::standin::MachineIdentity identity;
};

std::optional<Options> read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--seed") {
      options.seed = true;
    } else if (arg == "--first-run") {
      options.first_run = true;
    } else if (arg == "--state" && (v = value())) {
      options.state = fs::path(v);
    } else if (arg == "--socket" && (v = value())) {
      options.socket = v;
    } else if (arg == "--log" && (v = value())) {
      options.log = fs::path(v);
    } else if (arg == "--node-id" && (v = value())) {
      options.identity.node_id = v;
    } else if (arg == "--pool-id" && (v = value())) {
      options.identity.pool_id = v;
    } else if (arg == "--hub-url" && (v = value())) {
      options.identity.hub_url = v;
      options.hub_url_given = true;
    } else if (arg == "--hub-home" && (v = value())) {
      options.hub_home = fs::path(v);
    } else {
      return std::nullopt;
    }
  }
  if (options.socket.empty()) return std::nullopt;
  // A served hub has a URL of its own, which the daemon then names.
  if (options.hub_home && options.hub_url_given) return std::nullopt;
  // A first run has nothing seeded, and learns of its join from the identity file.
  if (options.first_run && (options.seed || !options.state)) return std::nullopt;
  return options;
}

// What joining the stand-in's pool would have left behind: the configuration naming its hub
// (and the pool CA, when the stand-in serves the hub), pool and node, and the agent's identity
// state that the application fingerprints.
wf::Status seed(const Options& options, const std::optional<fs::path>& ca_path) {
  const fs::path state = options.socket.parent_path() / "identity.json";
  std::error_code made;
  // The daemon's run directory is private to its user (the app gateway's discovery lies there).
  if (fs::create_directories(options.socket.parent_path(), made)) {
    ::chmod(options.socket.parent_path().c_str(), 0700);
  }
  const wf::json::Value identity{{"schemaVersion", "zelph.agent-identity/1"},
                                 {"nodeId", options.identity.node_id},
                                 {"poolId", options.identity.pool_id}};
  {
    std::ofstream out(state, std::ios::trunc);
    out << wf::json::compact(identity) << "\n";
    if (!out) return wf::fail("could not write " + state.string());
  }
  ::chmod(state.c_str(), 0600);
  auto written = wf::app_config::write_app_config([&](wf::app_config::AppConfig& config) {
    wf::app_config::set_join(config, options.identity.hub_url,
                             ca_path ? std::optional<std::string>(ca_path->string()) : std::nullopt,
                             options.identity.pool_id, options.identity.node_id);
    config.controlSocketPath = options.socket.string();
    config.agentStatePath = state.string();
  });
  if (!written) return wf::fail(written.error());
  return {};
}

int listen_at(const fs::path& path) {
  std::error_code ignored;
  if (fs::create_directories(path.parent_path(), ignored)) ::chmod(path.parent_path().c_str(), 0700);
  fs::remove(path, ignored);
  sockaddr_un address{};
  if (path.native().size() >= sizeof(address.sun_path)) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 || ::chmod(path.c_str(), 0600) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The request log, written by the daemon's connection threads and the hub's alike.
struct RequestLog {
  std::mutex lock;
  std::ofstream out;

  void line(std::string_view text) {
    if (!out.is_open()) return;
    std::lock_guard hold(lock);
    out << text << "\n";
    out.flush();
  }
};

struct Server {
  wf::standin::StandinDaemon daemon;
  RequestLog& log;
  std::atomic<int> connections{0};
};

// The pool's hub, serving and written into its home; the CA's path in that home.
struct ServedHub {
  std::unique_ptr<wf::standin::StandinHub> hub;
  fs::path ca_path;
};

// Serves the hub and writes its home into `dir`, which check_hub_home accepted.
// A first run's hub is not there until a pool is created or joined (`open` answers true).
wf::Result<ServedHub> serve_hub(const fs::path& dir, const std::string& pool_id,
                                const std::string& node_id, RequestLog& log, bool pool_record,
                                std::function<bool()> open) {
  ServedHub served;
  wf::standin::HubHome home;
  std::string credential;
  try {
    const wf::tls::RunTimeCa ca("Wendlefax stand-in pool CA");
    credential = wf::standin::new_operator_credential();
    served.hub = std::make_unique<wf::standin::StandinHub>(
        wf::standin::HubSettings{.pool_id = pool_id,
                                 .node_id = node_id,
                                 .credential = credential,
                                 .ca_pem = ca.pem(),
                                 .log = [&log](std::string_view line) { log.line(line); },
                                 .open = std::move(open)},
        ca.issue_server());
    home.ca_pem = ca.pem();
  } catch (const std::exception& e) {
    return wf::fail(std::string("cannot serve the hub: ") + e.what());
  }
  home.dir = dir;
  home.url = served.hub->url();
  home.port = served.hub->port();
  home.pool_id = pool_id;
  if (auto written = wf::standin::write_hub_home(home, credential); !written) {
    return wf::fail(std::move(written.error()));
  }
  if (pool_record) {
    if (auto written = wf::standin::write_pool_record(home); !written) {
      return wf::fail(std::move(written.error()));
    }
  }
  served.ca_path = wf::standin::hub_home_ca(home.dir);
  return served;
}

// One connection: one request line in, one answer line out.
void serve(Server& server, int fd) {
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos && line.size() < request_limit) {
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  server.log.line(line);
  auto request = wf::json::parse(line);
  wf::json::Value answer =
      request ? server.daemon.answer(*request)
              : wf::standin::refusal("malformed_control_request", "the request is not JSON");
  std::string text = wf::json::compact(answer) + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // Started as the agent executable: the first argument is a verb, never an option.
  if (argc > 1 && argv[1][0] != '-') {
    const std::vector<std::string> rest(argv + 2, argv + argc);
    const std::string verb = argv[1];
    if (verb == "legal") return wf::standin::legal_main(rest);
    if (verb == "join" || verb == "join-nearby") return wf::standin::join_main(verb);
    if (verb == "leave") return wf::standin::leave_main();
    if (verb == "nearby-host") return wf::standin::nearby_host_main();
    if (verb == "activate" || verb == "deactivate") return wf::standin::tool_main(verb, rest);
    std::cerr << "wendlefax-standin-pool: the stand-in agent does not answer the verb "
              << wf::json::compact(wf::json::Value(argv[1])) << "\n";
    return 2;
  }
  auto options = read_options(argc, argv);
  if (!options) {
    std::cerr << usage;
    return 2;
  }
  // The stop signals are blocked before any thread starts, so that every thread (the hub's
  // included) inherits the mask and the signals reach only the descriptor read below. A
  // client that goes away mid-answer must not end the program either: writes to its closed
  // connection fail with EPIPE instead.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  int signals = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);

  // A hub home that cannot be written is refused before anything at all is written.
  std::optional<fs::path> hub_dir;
  if (options->hub_home) {
    auto checked = wf::standin::check_hub_home(*options->hub_home);
    if (!checked) {
      std::cerr << "wendlefax-standin-pool: " << checked.error() << "\n";
      return 1;
    }
    hub_dir = std::move(*checked);
  }

  RequestLog log;
  if (options->log) {
    std::error_code ignored;
    fs::create_directories(options->log->parent_path(), ignored);
    log.out.open(*options->log, std::ios::app);
  }

  std::optional<ServedHub> hub;
  if (hub_dir) {
    // A machine in no pool yet has no hub to ask: the one served here answers no one until
    // a creation or a join writes the agent's identity.
    std::function<bool()> open;
    if (options->first_run) {
      open = [state = *options->state] {
        std::error_code ignored;
        return fs::exists(state, ignored);
      };
    }
    auto served = serve_hub(*hub_dir, options->identity.pool_id, options->identity.node_id, log,
                            !options->first_run, std::move(open));
    if (!served) {
      std::cerr << "wendlefax-standin-pool: " << served.error() << "\n";
      return 1;
    }
    hub = std::move(*served);
    options->identity.hub_url = hub->hub->url();
  }
  if (options->seed) {
    if (auto seeded = seed(*options, hub ? std::optional(hub->ca_path) : std::nullopt); !seeded) {
      std::cerr << "wendlefax-standin-pool: " << seeded.error() << "\n";
      return 1;
    }
  }

  int listener = listen_at(options->socket);
  if (listener < 0 || signals < 0) {
    std::cerr << "wendlefax-standin-pool: cannot listen at " << options->socket << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  Server server{wf::standin::StandinDaemon(options->identity), log};
  if (options->first_run) server.daemon.joined_when_present(*options->state);
  // The daemon's app gateway, announced beside the control socket as the real one is.
  wf::standin::AppRegistry apps;
  std::unique_ptr<wf::standin::StandinAppGateway> gateway;
  try {
    gateway = std::make_unique<wf::standin::StandinAppGateway>(
        apps, wf::standin::AppGatewaySettings{
                  .discovery = options->socket.parent_path() / "app-gateway.json",
                  .log = [&log](std::string_view line) { log.line(line); },
                  .scripted = {}});
    server.daemon.attach_apps(&apps);
    // One enrolled owner device, so that the handoff panel has a destination to offer.
    gateway->handoffs().add_destination("5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c", "Stand-in headset");
    server.daemon.attach_handoffs(&gateway->handoffs());
  } catch (const std::exception& e) {
    std::cerr << "wendlefax-standin-pool: the app gateway is not served: " << e.what() << "\n";
  }
  std::cout << "ready" << std::endl;

  while (!server.daemon.shut_down()) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
    // The wait is cut short now and then so that a "shutdown" answered on a connection thread
    // ends the loop soon after.
    int n = ::poll(fds, 2, 200);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    server.connections++;
    std::thread([&server, fd] {
      serve(server, fd);
      server.connections--;
    }).detach();
  }
  ::close(listener);
  std::error_code ignored;
  fs::remove(options->socket, ignored);
  // Let connections in flight finish their answers before the process goes.
  for (int i = 0; i < 50 && server.connections.load() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (hub) hub->hub->stop();
  return 0;
}
