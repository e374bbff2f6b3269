#pragma once
// AppServices that keep every event emitted to the main window, for tests of code that talks
// to the page through events.
//
//   wf::test::RecordingServices page;
//   ... run code with `page` as its services ...
//   ASSERT_TRUE(page.wait_for("pool-availability", 3, 5s));
//   page.payloads("pool-availability");

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_services.hpp"
#include "core/json_text.hpp"

namespace wf::test {

class RecordingServices : public AppServices {
 public:
  void emit_to_main(std::string_view event, const json::Value& payload) override {
    std::lock_guard guard(m_lock);
    m_events.emplace_back(std::string(event), payload);
    m_changed.notify_all();
  }

  std::vector<json::Value> payloads(std::string_view event) const {
    std::lock_guard guard(m_lock);
    std::vector<json::Value> out;
    for (const auto& [name, payload] : m_events) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }

  std::size_t count() const {
    std::lock_guard guard(m_lock);
    return m_events.size();
  }

  // Waits until at least n events of that name came or the limit ran out; true when they did.
  bool wait_for(std::string_view event, std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, limit, [&] {
      std::size_t seen = 0;
      for (const auto& entry : m_events) seen += entry.first == event ? 1 : 0;
      return seen >= n;
    });
  }

 private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<std::pair<std::string, json::Value>> m_events;
};

}  // namespace wf::test
