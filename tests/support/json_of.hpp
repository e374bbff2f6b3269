#pragma once
// A JSON text a test writes out by hand, as a value; a text that does not parse fails the test
// and gives null.

#include <gtest/gtest.h>

#include <string_view>

#include "core/json_text.hpp"

namespace wf::test {

inline json::Value json_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

}  // namespace wf::test
