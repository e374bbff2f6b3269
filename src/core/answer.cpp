/*
 * Renders or converts whichever alternative the answer holds.
 */
#include "core/answer.hpp"

namespace wf::json {

std::string Answer::text() const {
  return std::visit([](const auto& held) { return compact(held); }, m_held);
}

Value Answer::value() const& {
  if (const auto* record = std::get_if<Ordered>(&m_held)) return from_ordered(*record);
  return std::get<Value>(m_held);
}

// On an expiring answer a held Value is moved out, while a record is still converted by
// from_ordered.
Value Answer::value() && {
  if (auto* record = std::get_if<Ordered>(&m_held)) return from_ordered(*record);
  return std::move(std::get<Value>(m_held));
}

}  // namespace wf::json
