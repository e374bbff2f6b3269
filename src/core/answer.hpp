#pragma once
// What a command answers the page: either a value the native side built, whose objects are
// written with their keys in ascending byte order, or a typed record, written in its declared
// order. The two are kept apart all the way to the text, so that a record is never sorted on
// its way out.

#include <string>
#include <utility>
#include <variant>

#include "core/json_text.hpp"

namespace wf::json {

class Answer {
 public:
  Answer(Value value) : m_held(std::move(value)) {}     // NOLINT(google-explicit-constructor)
  Answer(Ordered record) : m_held(std::move(record)) {}  // NOLINT(google-explicit-constructor)

  bool is_record() const { return m_held.index() == 1; }
  // The compact text the page reads.
  std::string text() const;
  // The answer as a value, for readers that compare values: a record's keys come out sorted.
  Value value() const&;
  Value value() &&;

 private:
  std::variant<Value, Ordered> m_held;
};

}  // namespace wf::json
