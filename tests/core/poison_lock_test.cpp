// A lock whose holder failed is never used again: neither through lock() nor with(), and the
// failure is logged once with where it happened.

#include "core/poison_lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/captured_log.hpp"

namespace {

TEST(PoisonLock, AFailedHolderPoisonsItForEveryLaterHolder) {
  wf::test::CapturedLog log;
  wf::PoisonLock<std::string> text(std::string("before"));
  EXPECT_EQ(text.with([](std::string& value) { return value.size(); }), 6u);
  EXPECT_EQ(text.with([](std::string& value) { value = "after"; }), true);

  // The holder changes the value half-way and fails.
  const auto failed = text.with(
      [](std::string& value) -> int {
        value = "half";
        throw std::runtime_error("the disk is full");
      },
      "writing: the text");
  EXPECT_FALSE(failed.has_value());
  EXPECT_FALSE(text.with([](std::string& value) { return value; }).has_value());
  EXPECT_FALSE(text.lock().has_value());
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("writing: the text"), std::string::npos) << log.messages()[0];
}

TEST(PoisonLock, AGuardLeftByAnExceptionPoisonsIt) {
  wf::PoisonLock<int> number(1);
  try {
    auto held = number.lock();
    ASSERT_TRUE(held.has_value());
    **held = 2;
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(number.lock().has_value());
  EXPECT_FALSE(number.with([](int& value) { return value; }).has_value());
}

}  // namespace
