#pragma once
// Reply sinks for suites that hand a command's entry its call themselves: one that keeps the
// answer for the test to read once the handler returns, and one that hands it over through a
// future, for handlers that answer from another thread.

#include <future>
#include <optional>
#include <utility>

#include "core/json_text.hpp"
#include "core/page_call.hpp"
#include "core/result.hpp"

namespace wf::test {

class CapturedAnswer final : public ReplySink {
 public:
  void deliver(Result<json::Value> answer) override { got = std::move(answer); }
  std::optional<Result<json::Value>> got;
};

class FutureAnswer final : public ReplySink {
 public:
  void deliver(Result<json::Value> answer) override { m_promise.set_value(std::move(answer)); }
  std::future<Result<json::Value>> future() { return m_promise.get_future(); }

 private:
  std::promise<Result<json::Value>> m_promise;
};

}  // namespace wf::test
