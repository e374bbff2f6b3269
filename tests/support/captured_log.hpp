#pragma once
// Catches the messages of the program's GLib log domain for as long as it lives, instead of
// letting GLib print them, so that a test can read them (and a test of what the program prints
// sees only that).

#include <glib.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/failure_log.hpp"

namespace wf::test {

class CapturedLog {
 public:
  CapturedLog()
      : m_handler(g_log_set_handler(program_log_domain,
                                    static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL |
                                                                G_LOG_FLAG_RECURSION),
                                    &CapturedLog::handler_cb, this)) {}
  ~CapturedLog() { g_log_remove_handler(program_log_domain, m_handler); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard lock(m_lock);
    return m_messages;
  }

 private:
  static void handler_cb(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                         gpointer data) {
    auto* self = static_cast<CapturedLog*>(data);
    std::lock_guard lock(self->m_lock);
    self->m_messages.emplace_back(message != nullptr ? message : "");
  }

  mutable std::mutex m_lock;
  std::vector<std::string> m_messages;
  guint m_handler;
};

}  // namespace wf::test
