#pragma once
// Typed records read from and written to JSON.
//
// A record is a struct with one static field table:
//
//   struct ActiveHoursBody {
//     std::string start;
//     std::string end;
//     static constexpr auto fields = wf::rec::table<ActiveHoursBody>("ActiveHoursBody",
//         wf::rec::field("start", &ActiveHoursBody::start),
//         wf::rec::field("end", &ActiveHoursBody::end));
//   };
//
// Reading (wf::rec::decode<T>) follows one set of rules for every record:
//   - an object whose keys are exactly the field names; a foreign key or a repeated key is
//     refused;
//   - a field of type std::optional<...> is optional: absent or null means not given; every
//     other field is required unless declared with wf::rec::defaulted, which leaves the
//     member's default when absent;
//   - the same record is accepted as an array of its values in declared order; trailing
//     optional fields may be left off; a longer array is refused;
//   - refusals use the wording of the JSON reader the page and the daemon know:
//       missing field `k`
//       unknown field `k`, expected one of `a`, `b`, `c`   (two: expected `a` or `b`)
//       duplicate field `k`
//       invalid type: <found>, expected <wanted>
//       invalid value: integer `n`, expected <wanted>
//       invalid length n, expected struct Name with m elements
//       invalid length n, expected fewer elements in array
// Writing (wf::rec::encode) emits the fields in declared order and leaves unset optional
// fields out.
//
// Supported member types: std::string, bool, the fixed-width integers, double,
// nlohmann::json (any value), std::optional<T>, std::vector<T>, nested records, and word
// enumerations declared with WordTable (see words<>).

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::rec {

using json::Ordered;
using json::Value;

// ---------------------------------------------------------------------------------------------
// Describing what was found, in the reader's words.

std::string quoted_debug(std::string_view text);
std::string describe_found(const Value& value);
std::string invalid_type(const Value& found, std::string_view expected);
std::string names_expected(const std::string_view* names, std::size_t count);
std::string unknown_field(std::string_view key, const std::string_view* names, std::size_t count);
std::string unknown_variant(std::string_view word, const std::string_view* names, std::size_t count);
std::string float_text(double value);

// ---------------------------------------------------------------------------------------------
// Codecs for the member types.

template <class T, class = void>
struct Codec;

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static Result<std::string> decode(const Value& v) {
    if (!v.is_string()) return fail(invalid_type(v, expected()));
    return v.get<std::string>();
  }
  static Ordered encode(const std::string& v) { return Ordered(v); }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static Result<bool> decode(const Value& v) {
    if (!v.is_boolean()) return fail(invalid_type(v, expected()));
    return v.get<bool>();
  }
  static Ordered encode(bool v) { return Ordered(v); }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expected() { return std::string(integer_name<T>()); }
  static Result<T> decode(const Value& v) {
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return fail("invalid value: integer `" + std::to_string(n) + "`, expected " + expected());
      }
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) {
          return fail("invalid value: integer `" + std::to_string(n) + "`, expected " + expected());
        }
        if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return fail("invalid value: integer `" + std::to_string(n) + "`, expected " + expected());
        }
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return fail("invalid value: integer `" + std::to_string(n) + "`, expected " + expected());
        }
      }
      return static_cast<T>(n);
    }
    return fail(invalid_type(v, expected()));
  }
  static Ordered encode(T v) { return Ordered(v); }
};

template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static Result<double> decode(const Value& v) {
    if (!v.is_number()) return fail(invalid_type(v, expected()));
    return v.get<double>();
  }
  static Ordered encode(double v) { return Ordered(v); }
};

template <>
struct Codec<Value> {
  static std::string expected() { return "any valid JSON value"; }
  static Result<Value> decode(const Value& v) { return v; }
  static Ordered encode(const Value& v) { return json::to_ordered(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return Codec<T>::expected(); }
  static Result<std::optional<T>> decode(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Codec<T>::decode(v);
    if (!inner) return fail(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
  static Ordered encode(const std::optional<T>& v) {
    return v ? Codec<T>::encode(*v) : Ordered(nullptr);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> decode(const Value& v) {
    if (!v.is_array()) return fail(invalid_type(v, expected()));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto one = Codec<T>::decode(item);
      if (!one) return fail(std::move(one.error()));
      out.push_back(std::move(*one));
    }
    return out;
  }
  static Ordered encode(const std::vector<T>& v) {
    Ordered out = Ordered::array();
    for (const auto& item : v) out.push_back(Codec<T>::encode(item));
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// Word enumerations: an enum whose JSON form is one of a fixed list of words.
//
//   enum class Surface { first_run, re_ask };
//   template <> struct wf::rec::Words<Surface> {
//     static constexpr std::array<std::string_view, 2> names{"first-run", "re-ask"};
//   };
// The enum's values must be 0, 1, 2, ... in the order of the names.

template <class E>
struct Words;

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static std::string expected() { return "a string"; }
  static Result<E> decode(const Value& v) {
    if (!v.is_string()) return fail(invalid_type(v, expected()));
    const auto& text = v.get_ref<const std::string&>();
    const auto& names = Words<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return static_cast<E>(i);
    }
    return fail(unknown_variant(text, names.data(), names.size()));
  }
  static Ordered encode(E v) {
    return Ordered(std::string(Words<E>::names[static_cast<std::size_t>(v)]));
  }
};

// ---------------------------------------------------------------------------------------------
// Field tables.

struct Defaulted {};
inline constexpr Defaulted defaulted{};

template <class Rec, class M>
struct Field {
  std::string_view name;
  M Rec::*member;
  bool has_default;

  using member_type = M;
  bool required() const { return !is_optional_v<M> && !has_default; }
};

template <class Rec, class M>
constexpr Field<Rec, M> field(std::string_view name, M Rec::*member) {
  return {name, member, false};
}

template <class Rec, class M>
constexpr Field<Rec, M> field(std::string_view name, M Rec::*member, Defaulted) {
  return {name, member, true};
}

template <class Rec, class... Fs>
struct Table {
  std::string_view record_name;
  std::tuple<Fs...> fields;
  std::array<std::string_view, sizeof...(Fs)> names;

  static constexpr std::size_t size = sizeof...(Fs);
};

template <class Rec, class... Fs>
constexpr Table<Rec, Fs...> table(std::string_view record_name, Fs... fs) {
  return {record_name, std::tuple<Fs...>(fs...), {fs.name...}};
}

template <class T>
concept Record = requires { T::fields; };

namespace detail {

template <class Rec>
Result<Rec> decode_object(const Value& v) {
  constexpr const auto& tab = Rec::fields;
  Rec out{};
  std::array<bool, tab.size> seen{};
  // First the keys: a foreign key is refused before any value is looked at.
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    std::size_t index = tab.size;
    for (std::size_t i = 0; i < tab.size; ++i) {
      if (tab.names[i] == key) {
        index = i;
        break;
      }
    }
    if (index == tab.size) return fail(unknown_field(key, tab.names.data(), tab.size));
    seen[index] = true;
  }
  // Then the values that are there, in declared order; then the fields that are missing, the
  // first in declared order reported.
  std::string error;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using M = typename std::decay_t<decltype(fd)>::member_type;
          if (error.empty() && seen[i]) {
            auto r = Codec<M>::decode(*v.find(std::string(fd.name)));
            if (!r) {
              error = std::move(r.error());
            } else {
              out.*(fd.member) = std::move(*r);
            }
          }
          ++i;
        };
        (one(f), ...);
      },
      tab.fields);
  if (!error.empty()) return fail(std::move(error));
  i = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (error.empty() && !seen[i] && fd.required()) {
            error = "missing field `" + std::string(fd.name) + "`";
          }
          ++i;
        };
        (one(f), ...);
      },
      tab.fields);
  if (!error.empty()) return fail(std::move(error));
  return out;
}

template <class Rec>
Result<Rec> decode_array(const Value& v) {
  constexpr const auto& tab = Rec::fields;
  Rec out{};
  std::string error;
  std::size_t i = 0;
  const std::size_t len = v.size();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!error.empty()) {
            ++i;
            return;
          }
          using M = typename std::decay_t<decltype(fd)>::member_type;
          if (i >= len) {
            if (fd.required()) {
              error = "invalid length " + std::to_string(len) + ", expected struct " +
                      std::string(tab.record_name) + " with " + std::to_string(tab.size) +
                      (tab.size == 1 ? " element" : " elements");
            }
          } else {
            auto r = Codec<M>::decode(v[i]);
            if (!r) {
              error = std::move(r.error());
            } else {
              out.*(fd.member) = std::move(*r);
            }
          }
          ++i;
        };
        (one(f), ...);
      },
      tab.fields);
  if (!error.empty()) return fail(std::move(error));
  if (len > tab.size) {
    return fail("invalid length " + std::to_string(len) + ", expected fewer elements in array");
  }
  return out;
}

}  // namespace detail

template <Record Rec>
struct Codec<Rec> {
  static std::string expected() { return "struct " + std::string(Rec::fields.record_name); }
  static Result<Rec> decode(const Value& v) {
    if (v.is_object()) return detail::decode_object<Rec>(v);
    if (v.is_array()) return detail::decode_array<Rec>(v);
    return fail(invalid_type(v, expected()));
  }
  static Ordered encode(const Rec& r) {
    Ordered out = Ordered::object();
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            using M = typename std::decay_t<decltype(fd)>::member_type;
            const M& m = r.*(fd.member);
            if constexpr (is_optional_v<M>) {
              if (!m) return;
            }
            out[std::string(fd.name)] = Codec<M>::encode(m);
          };
          (one(f), ...);
        },
        Rec::fields.fields);
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// Entry points.

template <class T>
Result<T> decode(const Value& v) {
  return Codec<T>::decode(v);
}

// Parses text and decodes it; a parse failure gives the parser's words.
template <class T>
Result<T> decode_text(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return fail(std::move(v.error()));
  return Codec<T>::decode(*v);
}

template <class T>
Ordered encode(const T& v) {
  return Codec<T>::encode(v);
}

// The encoded record as a sorted value, for places that build answers from sorted values.
template <class T>
Value encode_sorted(const T& v) {
  return json::from_ordered(Codec<T>::encode(v));
}

}  // namespace wf::rec
