// The crews text checks: a person's words, an agent's adapter, keys, model ids and
// repositories, each judged exactly as typed.

#include <gtest/gtest.h>

#include <string>

#include "grants/crews_text.hpp"

namespace {

using namespace wf::grants;
using wf::trim_white_space;

std::string times(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

struct WordsCase {
  std::string text;
  std::size_t max;
  bool valid;
};

TEST(CrewsWords, CountCharactersRefuseHiddenOnesAndKeyShapes) {
  const WordsCase cases[] = {
      {times("a", 80), 80, true},
      {times("a", 81), 80, false},
      {"", 80, false},
      {times("\xF0\x9F\x98\x80", 80), 80, true},  // four bytes each, counted as characters
      {" kitchen", 80, false},
      {"kitchen ", 80, false},
      {"\xC2\xA0kitchen", 80, false},
      {"my kitchen", 80, true},
      {"my\xC2\xA0kitchen", 80, true},
      {"my\tkitchen", 80, false},
      {"a\xE2\x80\x8D" "b", 80, false},  // zero-width joiner
      {"a\xE2\x81\xA5" "b", 80, true},   // U+2065 is not refused
      {"sk", 80, true},
      {"sk-live", 80, false},
      {"sk_live", 80, false},
      {"xoxb", 80, true},
      {"xoxb-1", 80, false},
      {"my sk-live", 80, true},
      {"gh", 80, true},
      {"ghp_abc", 80, false},
      {"github_pat_x", 80, false},
      {"eyJhbGci", 80, false},
      {"AKIAXYZ", 80, false},
      {"zelph_", 80, true},
      {"zelph_app_v1_x", 80, false},
      {"zelph_app_v_x", 80, true},
      {"zelph_app_v1", 80, true},
      {"zelph-account-recover-v1.abc", 80, false},
      {"zelph-account-recover-v2.abc", 80, true},
      {"Bea", 4, true},
      {"Beata", 4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crews_words_valid(c.text, c.max), c.valid) << c.text;
  }
}

TEST(CrewsAdapter, IdAndVersionShapes) {
  struct Case {
    std::string id, version;
    bool valid;
  };
  const Case cases[] = {
      {"anthropic-messages", "2023-06-01", true},
      {"a", "1", false},
      {"a-", "1", true},
      {"1a", "1", false},
      {"a" + times("b", 40), "1", false},
      {"a" + times("b", 39), "1", true},
      {"ab", "v1.2-beta+3", true},
      {"ab", "+1", false},
      {"ab", "1 2", false},
      {"ab", times("1", 65), false},
      {"ab", times("1", 64), true},
      {"Ab", "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crews_adapter_valid(c.id, c.version), c.valid) << c.id << " " << c.version;
  }
}

TEST(CrewsKeysModelsRepositories, Shapes) {
  EXPECT_TRUE(crews_key_valid("sk-ant-123"));
  EXPECT_FALSE(crews_key_valid(""));
  EXPECT_FALSE(crews_key_valid("a b"));
  EXPECT_TRUE(crews_key_valid(times("k", 512)));
  EXPECT_FALSE(crews_key_valid(times("k", 513)));
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 key\t\n"), "key");

  EXPECT_TRUE(crews_model_id_valid(times("m", 120)));
  EXPECT_FALSE(crews_model_id_valid(times("m", 121)));
  EXPECT_FALSE(crews_model_id_valid("-model"));
  EXPECT_FALSE(crews_model_id_valid("a model"));
  EXPECT_FALSE(crews_model_id_valid(""));
  EXPECT_TRUE(crews_model_id_valid("m+-./:_1"));

  EXPECT_TRUE(crews_repository_valid("owner-1/name.git_x"));
  EXPECT_FALSE(crews_repository_valid("owner/name/extra"));
  EXPECT_FALSE(crews_repository_valid("/name"));
  EXPECT_FALSE(crews_repository_valid("owner/"));
  EXPECT_FALSE(crews_repository_valid("./name"));
  EXPECT_FALSE(crews_repository_valid("owner/.."));
  EXPECT_FALSE(crews_repository_valid("ownername"));
  EXPECT_TRUE(crews_repository_valid(times("o", 100) + "/n"));
  EXPECT_FALSE(crews_repository_valid(times("o", 101) + "/n"));
}

}  // namespace
