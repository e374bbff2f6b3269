#pragma once
// The stand-in hub's language models: a catalog of two chat models with an install lane, an
// install that runs through its states in a few seconds and then registers the model, the
// registered models list, the streamed pool ask on chat completions and language-model runs
// followed by polling. What the model says is a fixed, plainly labelled stand-in answer.
// Before a model is registered, an ask is refused in the stream as the hub refuses one.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace wf::standin {

class StandinModels {
 public:
  // `stopping` tells a stream still being written that the hub is going away.
  explicit StandinModels(std::function<bool()> stopping);

  // Answers the request when it is one of the routes served here; false leaves it alone.
  bool serve(const httplib::Request& req, httplib::Response& res);

 private:
  using Clock = std::chrono::steady_clock;

  void models(httplib::Response& res);
  void catalog(httplib::Response& res);
  void install(const httplib::Request& req, httplib::Response& res);
  void chat(const httplib::Request& req, httplib::Response& res);
  void run_start(const httplib::Request& req, httplib::Response& res);
  bool run_read(const httplib::Request& req, httplib::Response& res);

  // Whether the entry's install has run its course: registered from then on.
  bool registered(const std::string& id) const;

  std::function<bool()> m_stopping;
  mutable std::mutex m_mutex;
  // When each catalog entry's install was asked for.
  std::map<std::string, Clock::time_point> m_installs;
  // Each run's start and its question.
  struct Run {
    Clock::time_point started;
    std::string prompt;
  };
  std::map<std::string, Run> m_runs;
  unsigned m_run_count = 0;
};

}  // namespace wf::standin
