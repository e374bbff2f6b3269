/*
 * Parses JSON text under stricter rules than the library's own, and writes, compares and converts
 * the resulting values. The parser sends events to a builder that keeps a stack of open
 * containers: a finished value goes into the container on top, or becomes the root when none is
 * open. A handler that returns false stops the parse, and its reason becomes the refusal.
 * Comparison and the two conversions recurse through the tree, so their call depth grows with its
 * nesting.
 */
#include "core/json_text.hpp"

#include <vector>

namespace wf::json {
namespace {

// The parser's words without the tag the library puts in front of them
// ("[json.exception.parse_error.101] parse error at line 1, ..."): a person reads the words, and
// the tag names nothing of theirs.
std::string without_library_tag(std::string_view what) {
  // Both the prefix and a closing "] " must be found; otherwise the text is returned whole.
  if (what.starts_with("[json.exception.")) {
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// A SAX handler that builds the value itself, so that duplicate keys and the nesting depth
// are seen while parsing rather than after nlohmann has already merged a repeated key.
class StrictBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Value(v)); }
  bool string(string_t& v) { return put(Value(std::move(v))); }
  bool binary(binary_t&) { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(string_t& k) {
    Frame& top = m_stack.back();
    // The object under construction already holds every key seen so far.
    if (top.value.contains(k)) return refuse("duplicate field `" + k + "`");
    top.pending_key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // A reason already set by refuse() is kept over the parser's own.
    if (m_error.empty()) m_error = without_library_tag(ex.what());
    return false;
  }

  Value take() { return std::move(m_root); }
  const std::string& error() const { return m_error; }

 private:
  // One open container. In an object the key waits here until its value is complete, which may be
  // after a whole nested container; in an array it stays empty.
  struct Frame {
    Value value;
    std::string pending_key;
  };

  bool refuse(std::string why) {
    m_error = std::move(why);
    return false;
  }
  bool open(Value container) {
    // The new container is counted too: with 126 open, 127 is below 128 and it opens; with 127
    // open, the next one is refused.
    if (static_cast<int>(m_stack.size()) + 1 >= max_depth) {
      return refuse("recursion limit exceeded");
    }
    m_stack.push_back(Frame{std::move(container), {}});
    return true;
  }
  bool close() {
    // The finished container leaves the stack before it is stored, so that put() finds its parent
    // on top and not the container itself.
    Frame done = std::move(m_stack.back());
    m_stack.pop_back();
    return put(std::move(done.value));
  }
  bool put(Value v) {
    if (m_stack.empty()) {
      m_root = std::move(v);
      return true;
    }
    Frame& top = m_stack.back();
    if (top.value.is_object()) {
      // emplace() would leave an existing entry unchanged, but key() has already refused repeats,
      // so the value is stored.
      top.value.get_ref<Value::object_t&>().emplace(std::move(top.pending_key), std::move(v));
    } else {
      top.value.push_back(std::move(v));
    }
    return true;
  }

  std::vector<Frame> m_stack;
  Value m_root;
  std::string m_error;
};

template <class J>
std::string dump(const J& value, int indent) {
  // The false leaves non-ASCII characters unescaped; the replace handler writes U+FFFD for invalid
  // UTF-8, where the default one would throw.
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

Result<Value> parse(std::string_view text) {
  StrictBuilder builder;
  // The last argument makes the parser demand the end of the input after the value, so "1 2" is
  // refused.
  bool ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    return fail(builder.error().empty() ? std::string("malformed JSON") : builder.error());
  }
  return builder.take();
}

std::string compact(const Value& value) { return dump(value, -1); }
std::string compact(const Ordered& value) { return dump(value, -1); }
std::string pretty(const Value& value) { return dump(value, 2); }
std::string pretty(const Ordered& value) { return dump(value, 2); }

bool same(const Value& a, const Value& b) {
  const bool a_int = a.is_number_integer();  // true for signed and unsigned
  const bool b_int = b.is_number_integer();
  if (a_int && b_int) {
    if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
    const Value& s = a.is_number_unsigned() ? b : a;  // the signed one
    const Value& u = a.is_number_unsigned() ? a : b;
    // The sign is tested before the cast: -1 would otherwise become 18446744073709551615 and equal
    // that unsigned number.
    return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
  }
  // An integer against a value of another kind ends here; the library's own == would call 1 and
  // 1.0 equal.
  if (a_int || b_int) return false;
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    // Walking both in step works because Value keeps its keys sorted, so equal objects have the
    // same key at each position.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

Ordered to_ordered(const Value& value) {
  switch (value.type()) {
    case Value::value_t::object: {
      Ordered out = Ordered::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = to_ordered(it.value());
      return out;
    }
    case Value::value_t::array: {
      Ordered out = Ordered::array();
      for (const auto& item : value) out.push_back(to_ordered(item));
      return out;
    }
    case Value::value_t::string: return Ordered(value.get_ref<const std::string&>());
    case Value::value_t::boolean: return Ordered(value.get<bool>());
    case Value::value_t::number_integer: return Ordered(value.get<std::int64_t>());
    case Value::value_t::number_unsigned: return Ordered(value.get<std::uint64_t>());
    case Value::value_t::number_float: return Ordered(value.get<double>());
    // Null ends here, and so would a binary value.
    default: return Ordered(nullptr);
  }
}

Value from_ordered(const Ordered& value) {
  switch (value.type()) {
    case Ordered::value_t::object: {
      Value out = Value::object();
      // Value sorts its keys, so the order the record declared is lost here.
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = from_ordered(it.value());
      return out;
    }
    case Ordered::value_t::array: {
      Value out = Value::array();
      for (const auto& item : value) out.push_back(from_ordered(item));
      return out;
    }
    case Ordered::value_t::string: return Value(value.get_ref<const std::string&>());
    case Ordered::value_t::boolean: return Value(value.get<bool>());
    case Ordered::value_t::number_integer: return Value(value.get<std::int64_t>());
    case Ordered::value_t::number_unsigned: return Value(value.get<std::uint64_t>());
    case Ordered::value_t::number_float: return Value(value.get<double>());
    default: return Value(nullptr);
  }
}

}  // namespace wf::json
