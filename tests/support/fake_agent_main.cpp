// wf-fake-agent: the fake agent daemon as a program of its own, for tests that run a whole
// program (wendlefax-invoke) against it.
//
//   wf-fake-agent SOCKET SCRIPT [LOG]
//
// SCRIPT is a JSON file {"answers": {verb: answer}, "sequences": {verb: [answer...]},
// "otherwise": answer}, each answer as answer_from_script reads it. Every request line is
// appended to LOG (one line each) as it arrives. Prints "ready" once it listens and runs
// until SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "support/fake_agent.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: wf-fake-agent SOCKET SCRIPT [LOG]\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  auto script = wf::json::parse(text.str());
  if (!in || !script) {
    std::cerr << "wf-fake-agent: the script is not JSON: " << (script ? "" : script.error())
              << "\n";
    return 2;
  }

  // The signals are taken by sigwait below, not by a handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  wf::test::FakeAgent agent(argv[1]);
  if (auto loaded = agent.load_script(*script); !loaded) {
    std::cerr << "wf-fake-agent: " << loaded.error() << "\n";
    return 2;
  }
  std::mutex log_lock;
  std::ofstream log;
  if (argc == 4) {
    log.open(argv[3], std::ios::app);
    agent.on_request([&](const wf::test::AgentRequest& request) {
      std::lock_guard g(log_lock);
      log << request.raw << "\n";
      log.flush();
    });
  }
  std::cout << "ready" << std::endl;

  int sig = 0;
  sigwait(&stop_signals, &sig);
  agent.stop();
  return 0;
}
