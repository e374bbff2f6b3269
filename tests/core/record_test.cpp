// The record layer's reading rules and refusal texts, checked as one table per record shape.

#include <gtest/gtest.h>

#include "core/json_text.hpp"
#include "core/page_call.hpp"
#include "core/record.hpp"

namespace {

using wf::json::Value;

// Both members are plain strings, so both are required. The order in the table is also the order
// of the elements when the record is given as an array.
struct Hours {
  std::string start;
  std::string end;
  static constexpr auto fields = wf::rec::table<Hours>(
      "ActiveHoursBody", wf::rec::field("start", &Hours::start), wf::rec::field("end", &Hours::end));
};

// With every field optional, an empty object is a valid record. The type sets the only bound: 0 to
// 255 is accepted, so 150 passes although the names speak of percent.
struct Ceilings {
  std::optional<std::uint8_t> gpuPercent;
  std::optional<std::uint8_t> cpuPercent;
  std::optional<std::uint8_t> ramPercent;
  std::optional<std::uint8_t> diskPercent;
  static constexpr auto fields = wf::rec::table<Ceilings>(
      "ShareCeilingsBody", wf::rec::field("gpuPercent", &Ceilings::gpuPercent),
      wf::rec::field("cpuPercent", &Ceilings::cpuPercent),
      wf::rec::field("ramPercent", &Ceilings::ramPercent),
      wf::rec::field("diskPercent", &Ceilings::diskPercent));
};

// A table with a single field, for the wording of messages that list one expected name or one
// element.
struct One {
  bool on = false;
  static constexpr auto fields = wf::rec::table<One>("One", wf::rec::field("on", &One::on));
};

enum class Ask { first_run, re_ask };

// One field of each kind the reader handles. Plain members are required, optional ones may be
// absent or null, and the table order decides both which missing field is reported first and the
// order in which encode writes.
struct Mixed {
  bool enabled = false;
  std::uint64_t idleSeconds = 0;
  std::string label;
  std::optional<Hours> activeHours;
  std::optional<Ceilings> shareCeilings;
  std::optional<std::vector<std::string>> tags;
  std::optional<Ask> ask;
  std::optional<double> ratio;
  std::optional<std::int64_t> offset;
  std::optional<Value> extra;
  // Marked as defaulted in the table: when the key is absent, this initial value stays and no
  // missing field is reported.
  std::string version = "keep";
  static constexpr auto fields = wf::rec::table<Mixed>(
      "Mixed", wf::rec::field("enabled", &Mixed::enabled),
      wf::rec::field("idleSeconds", &Mixed::idleSeconds), wf::rec::field("label", &Mixed::label),
      wf::rec::field("activeHours", &Mixed::activeHours),
      wf::rec::field("shareCeilings", &Mixed::shareCeilings), wf::rec::field("tags", &Mixed::tags),
      wf::rec::field("ask", &Mixed::ask), wf::rec::field("ratio", &Mixed::ratio),
      wf::rec::field("offset", &Mixed::offset), wf::rec::field("extra", &Mixed::extra),
      wf::rec::field("version", &Mixed::version, wf::rec::defaulted));
};

}  // namespace

// A specialisation has to stand outside the unnamed namespace, which is therefore closed and
// opened again around it. It must also come before the first use that decodes or encodes Mixed.
template <>
struct wf::rec::Words<Ask> {
  // The words follow the order of the enumerators, so index 0 is first_run and index 1 is re_ask.
  // A new enumerator needs its word at the same position and a larger array size.
  static constexpr std::array<std::string_view, 2> names{"first-run", "re-ask"};
};

namespace {

// Turns both outcomes into text, so that accepted and refused inputs can share one table of cases.
template <class T>
std::string refusal(std::string_view text) {
  auto r = wf::rec::decode_text<T>(text);
  if (r) return "<accepted>";
  return r.error();
}

struct Case {
  const char* text;
  const char* expected;
};

TEST(RecordRefusals, TwoFieldRecord) {
  const Case cases[] = {
      {R"({"start":"a"})", "missing field `end`"},
      {R"({"start":"a","end":"b","x":1})", "unknown field `x`, expected `start` or `end`"},
      {R"({"start":"a","start":"b","end":"c"})", "duplicate field `start`"},
      {R"({"start":1,"end":"b"})", "invalid type: integer `1`, expected a string"},
      {R"({"start":null,"end":"b"})", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct ActiveHoursBody with 2 elements"},
      {R"([])", "invalid length 0, expected struct ActiveHoursBody with 2 elements"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {R"("text")", "invalid type: string \"text\", expected struct ActiveHoursBody"},
      {R"(true)", "invalid type: boolean `true`, expected struct ActiveHoursBody"},
      {R"(null)", "invalid type: null, expected struct ActiveHoursBody"},
      {R"(4.5)", "invalid type: floating point `4.5`, expected struct ActiveHoursBody"},
  };
  // The input is added to the failure message because many rows share the same expected text
  // pattern.
  for (const auto& c : cases) EXPECT_EQ(refusal<Hours>(c.text), c.expected) << c.text;
}

TEST(RecordRefusals, OneAndManyExpectedNames) {
  // The list of expected names changes its form with the count: one name stands alone, two are
  // joined by "or" as in the Hours cases, and more are introduced by "one of".
  EXPECT_EQ(refusal<One>(R"({"off":true})"), "unknown field `off`, expected `on`");
  EXPECT_EQ(refusal<Ceilings>(R"({"netPercent":1})"),
            "unknown field `netPercent`, expected one of `gpuPercent`, `cpuPercent`, "
            "`ramPercent`, `diskPercent`");
  // A record may also be given as an array with its fields by position, even when it has only one.
  EXPECT_EQ(refusal<One>(R"([true])"), "<accepted>");
  EXPECT_EQ(refusal<One>(R"([])"), "invalid length 0, expected struct One with 1 element");
}

TEST(RecordRefusals, IntegerBoundsAndKinds) {
  // The kind of a number comes from how it is written, not from its value: 1.0 and 1e2 are whole
  // but count as floating point and are refused as a wrong type. A whole number outside 0 to 255
  // is the right type with a wrong value, so its message begins differently. The three-element
  // array is accepted because the fourth field is optional, while a fifth element has no field to
  // go to.
  const Case cases[] = {
      {R"({"cpuPercent":256})", "invalid value: integer `256`, expected u8"},
      {R"({"cpuPercent":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"cpuPercent":50.5})", "invalid type: floating point `50.5`, expected u8"},
      {R"({"cpuPercent":1.0})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"cpuPercent":1e2})", "invalid type: floating point `100.0`, expected u8"},
      {R"({"cpuPercent":"5"})", "invalid type: string \"5\", expected u8"},
      {R"({"cpuPercent":[5]})", "invalid type: sequence, expected u8"},
      {R"({"cpuPercent":{}})", "invalid type: map, expected u8"},
      {R"({"cpuPercent":150})", "<accepted>"},
      {R"([40,null,60])", "<accepted>"},
      {R"([1,2,3,4,5])", "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<Ceilings>(c.text), c.expected) << c.text;

  // This is the largest 64-bit unsigned number, 2^64 - 1. It must be read as an integer, since a
  // detour through double would lose its last digits.
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":true,"idleSeconds":18446744073709551615,"label":""})"),
            "<accepted>");
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":true,"idleSeconds":-3,"label":""})"),
            "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":"yes","idleSeconds":1,"label":""})"),
            "invalid type: string \"yes\", expected a boolean");
  // An unknown word is answered with the list from Words<Ask>, joined in the same way as field
  // names.
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":true,"idleSeconds":1,"label":"","ask":"later"})"),
            "unknown variant `later`, expected `first-run` or `re-ask`");
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":true,"idleSeconds":1,"label":"","tags":"a"})"),
            "invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":true,"idleSeconds":1,"label":"","offset":1.5})"),
            "invalid type: floating point `1.5`, expected i64");
  // The backslashes sit in a raw string, so they reach the parser as JSON escapes for a quote and
  // a line break.
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":true,"idleSeconds":1,"label":"a\"b\n"})"), "<accepted>");
  // Both label and ask are wrong, but only the first problem is reported: reading stops at label.
  EXPECT_EQ(refusal<Mixed>(R"({"enabled":true,"idleSeconds":1,"label":1,"ask":"no"})"),
            "invalid type: integer `1`, expected a string");
}

TEST(RecordRefusals, FirstMissingInDeclaredOrderAfterBadValues) {
  // Both enabled and idleSeconds are absent; the one declared first is named.
  EXPECT_EQ(refusal<Mixed>(R"({"label":""})"), "missing field `enabled`");
  // The same two fields are missing here, yet the bad label is reported, because missing fields
  // are looked for only after the values present have been read.
  EXPECT_EQ(refusal<Mixed>(R"({"label":2})"), "invalid type: integer `2`, expected a string");
  // An error inside a nested record comes out with its own text, without the name of the outer
  // field.
  EXPECT_EQ(refusal<Mixed>(R"({"activeHours":{"start":"9"},"enabled":true,"idleSeconds":0,"label":""})"),
            "missing field `end`");
}

TEST(RecordReading, OptionalAbsentNullAndDefaults) {
  auto m = wf::rec::decode_text<Mixed>(
      R"({"enabled":true,"idleSeconds":7,"label":"x","activeHours":["9","17"],"shareCeilings":{},"ratio":2,"extra":{"z":[1]},"ask":"re-ask","tags":null})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(m->enabled);
  EXPECT_EQ(m->idleSeconds, 7u);
  // Here activeHours was given as an array, so "17" reached end by its position as the second
  // element.
  ASSERT_TRUE(m->activeHours);
  EXPECT_EQ(m->activeHours->end, "17");
  ASSERT_TRUE(m->shareCeilings);
  // An empty object still sets the outer optional; only the fields inside it remain unset.
  EXPECT_FALSE(m->shareCeilings->gpuPercent);
  // An explicit null reads the same as an absent key for an optional field.
  EXPECT_FALSE(m->tags);
  EXPECT_EQ(m->ask, Ask::re_ask);
  // A whole number is accepted for a double, although a floating point number is refused for an
  // integer field.
  EXPECT_DOUBLE_EQ(*m->ratio, 2.0);
  EXPECT_EQ(m->version, "keep");
  EXPECT_EQ((*m->extra)["z"][0], 1);
}

TEST(RecordWriting, DeclaredOrderAndUnsetLeftOut) {
  Mixed m;
  m.enabled = true;
  m.idleSeconds = 3;
  m.label = "l";
  // The values go to the members in order, so only gpuPercent and ramPercent are set, and the two
  // unset ones must not appear in the text as null.
  m.shareCeilings = Ceilings{40, std::nullopt, 60, std::nullopt};
  m.ask = Ask::first_run;
  EXPECT_EQ(wf::json::compact(wf::rec::encode(m)),
            R"({"enabled":true,"idleSeconds":3,"label":"l","shareCeilings":{"gpuPercent":40,"ramPercent":60},"ask":"first-run","version":"keep"})");
  // A round trip through the reader gives the same text.
  auto back = wf::rec::decode<Mixed>(wf::rec::encode_sorted(m));
  ASSERT_TRUE(back) << back.error();
  // encode_sorted gave the reader its keys in another order, so equal texts show that reading does
  // not depend on key order and that encode restores the declared one.
  EXPECT_EQ(wf::json::compact(wf::rec::encode(*back)), wf::json::compact(wf::rec::encode(m)));
}

TEST(JsonText, ParserRules) {
  // The parser takes exactly one complete value: text after it, no value at all and a trailing
  // comma are each refused.
  EXPECT_FALSE(wf::json::parse("{} x"));
  EXPECT_FALSE(wf::json::parse(""));
  EXPECT_FALSE(wf::json::parse("{\"a\":1,}"));
  // Keys must be unique within one object only. The next line repeats "a" in nested and
  // neighbouring objects, which is accepted.
  EXPECT_EQ(wf::json::parse(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_TRUE(wf::json::parse(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})"));
  EXPECT_TRUE(wf::json::parse(" [1] \n"));

  // Builds arrays nested to the given depth, so nest(2) is "[[]]". The two calls below pin the
  // limit: 127 levels pass and 128 do not.
  auto nest = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(wf::json::parse(nest(127)));
  EXPECT_FALSE(wf::json::parse(nest(128)));

  auto one = wf::json::parse("[1, 1.0, -1, 18446744073709551615]");
  ASSERT_TRUE(one);
  EXPECT_TRUE((*one)[0].is_number_unsigned());
  EXPECT_TRUE((*one)[1].is_number_float());
  // In this JSON library is_number_integer is true for signed and unsigned integers alike, so for
  // -1 it shows only that the number is not floating point.
  EXPECT_TRUE((*one)[2].is_number_integer());
  EXPECT_FALSE(wf::json::same((*one)[0], (*one)[1]));  // 1 is not 1.0 where readings are compared
  // Signed and unsigned storage of the same whole number count as the same; the difference between
  // whole and floating point is what matters, also inside objects as the next line shows.
  EXPECT_TRUE(wf::json::same((*one)[0], Value(std::int64_t{1})));
  EXPECT_FALSE(wf::json::same(Value{{"a", 1}}, Value{{"a", 1.0}}));
  EXPECT_TRUE(wf::json::same(Value{{"a", {1, "x"}}}, *wf::json::parse(R"({"a":[1,"x"]})")));
  EXPECT_EQ((*one)[3].get<std::uint64_t>(), 18446744073709551615ull);
}

TEST(JsonText, SortedKeysAndPrettyForm) {
  // The keys are inserted out of order, and the sorted output comes from Value itself. Empty
  // containers stay on one line in both the compact and the pretty form.
  Value v = {{"verb", "status"}, {"schemaVersion", "x"}, {"door", Value::object()}, {"list", Value::array()}};
  EXPECT_EQ(wf::json::compact(v), R"({"door":{},"list":[],"schemaVersion":"x","verb":"status"})");
  EXPECT_EQ(wf::json::pretty(Value{{"a", 1}, {"b", Value::object()}}), "{\n  \"a\": 1,\n  \"b\": {}\n}");
}

// The bridge's per-key rule for command arguments.
struct Probe {
  std::string peerEndpointId;
  std::optional<bool> anyway;
  static constexpr auto fields = wf::rec::table<Probe>(
      "Probe", wf::rec::field("peerEndpointId", &Probe::peerEndpointId),
      wf::rec::field("anyway", &Probe::anyway));
};

TEST(CommandArguments, BridgeRule) {
  // Every call carries bytes, so it is args alone that decides the outcome: an object without the
  // key gives the missing key text, and no args at all gives the bytes payload text.
  auto call = [](std::optional<Value> args) {
    wf::PageCall c;
    c.name = "control_lan_bandwidth_test";
    c.args = std::move(args);
    c.bytes = "raw";
    return c;
  };
  EXPECT_EQ(wf::args_of<Probe>(call(Value::object())).error(),
            "invalid args `peerEndpointId` for command `control_lan_bandwidth_test`: command "
            "control_lan_bandwidth_test missing required key peerEndpointId");
  EXPECT_EQ(wf::args_of<Probe>(call(std::nullopt)).error(),
            "invalid args `peerEndpointId` for command `control_lan_bandwidth_test`: command "
            "control_lan_bandwidth_test expected a value for key peerEndpointId but the IPC call "
            "used a bytes payload");
  // When the key is present but its value is wrong, the reader's own message follows the common
  // prefix unchanged.
  EXPECT_EQ(wf::args_of<Probe>(call(Value{{"peerEndpointId", 5}})).error(),
            "invalid args `peerEndpointId` for command `control_lan_bandwidth_test`: invalid "
            "type: integer `5`, expected a string");
  // The extra key "other" is ignored here, whereas decode_text refuses unknown fields. A null for
  // the optional argument leaves it unset.
  auto ok = wf::args_of<Probe>(call(Value{{"peerEndpointId", "p"}, {"anyway", nullptr}, {"other", 1}}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->peerEndpointId, "p");
  EXPECT_FALSE(ok->anyway);
}

}  // namespace
