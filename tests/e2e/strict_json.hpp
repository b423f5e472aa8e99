// A strict JSON reader for the tests (RFC 8259): one value, nothing but whitespace around it,
// no trailing commas, numbers only in the grammar's form (so no NaN, Infinity, leading '+' or
// leading zeros), strings with their escapes and no raw control characters. Written here so
// that the tests check the host's JSON against the grammar, not against the host's own writer.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Only the fields that belong to type are filled; the others keep their defaults. Members are
// sorted by name, so the order in the text is lost.
struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;                          // a string, or a number as written
  std::vector<JsonValue> items;              // array elements
  std::map<std::string, JsonValue> members;  // object members (a repeated name is an error)

  bool has(const std::string& key) const { return type == Type::Object && members.count(key) != 0; }
  // Throws std::out_of_range when the name is absent, and also when the value is not an object,
  // whose members are then empty.
  const JsonValue& at(const std::string& key) const { return members.at(key); }
};

// A recursive-descent reader with one cursor that only moves forward. Each reader starts on the
// first character of its construct and leaves the cursor just past it; the first false ends the
// whole parse.
class StrictJson {
 public:
  // The value of text, or nullopt with error set.
  static std::optional<JsonValue> parse(std::string_view text, std::string& error) {
    StrictJson p(text);
    JsonValue v;
    if (!p.value(v, 0)) {
      // The offset is where the cursor stopped: "[1,]" fails at 3, on the bracket, but a bad
      // character inside a string is already consumed, so the offset is one past it.
      error = p.error_ + " at offset " + std::to_string(p.pos_);
      return std::nullopt;
    }
    p.space();
    if (p.pos_ != text.size()) {
      error = "text after the value at offset " + std::to_string(p.pos_);
      return std::nullopt;
    }
    return v;
  }

 private:
  explicit StrictJson(std::string_view t) : t_(t) {}

  bool fail(const char* why) {
    error_ = why;
    return false;
  }
  bool more() const { return pos_ < t_.size(); }
  // The '\0' at the end of the text matches no expected character, so truncated input falls into
  // the callers' error branches without bounds checks of their own.
  char peek() const { return more() ? t_[pos_] : '\0'; }
  void space() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the text, so "tru" simply compares unequal. What follows the word
    // is left to the caller: "truex" fails as text after the value at offset 4.
    if (t_.substr(pos_, word.size()) != word) return fail("bad literal");
    pos_ += word.size();
    return true;
  }

  bool value(JsonValue& v, int depth) {
    // Bounds the recursion. The outermost value has depth 0, so 65 nested arrays pass and a 66th
    // is refused.
    if (depth > 64) return fail("nested too deep");
    space();
    switch (peek()) {
      case '{': return object(v, depth);
      case '[': return array(v, depth);
      case '"': v.type = JsonValue::Type::String; return string(v.text);
      case 't': v.type = JsonValue::Type::Bool; v.boolean = true; return literal("true");
      case 'f': v.type = JsonValue::Type::Bool; v.boolean = false; return literal("false");
      case 'n': v.type = JsonValue::Type::Null; return literal("null");
      // Also takes the end of the text and stray characters, which number() reports as "value
      // expected".
      default: return number(v);
    }
  }

  bool object(JsonValue& v, int depth) {
    v.type = JsonValue::Type::Object;
    ++pos_;
    space();
    // The empty object is accepted only here; after a comma the loop insists on a name, which is
    // what refuses {"a":1,}.
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      space();
      if (peek() != '"') return fail("member name expected");
      std::string key;
      if (!string(key)) return false;
      space();
      if (peek() != ':') return fail("':' expected");
      ++pos_;
      JsonValue member;
      if (!value(member, depth + 1)) return false;
      // emplace inserts nothing when the name is already there, and its false result exposes the
      // repeat.
      if (!v.members.emplace(key, std::move(member)).second) return fail("repeated member name");
      space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      return fail("',' or '}' expected");
    }
  }

  bool array(JsonValue& v, int depth) {
    v.type = JsonValue::Type::Array;
    ++pos_;
    space();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      // Must be new on each pass, because string() appends to the text it is given.
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return fail("',' or ']' expected");
    }
  }

  static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  // Keeps escapes other than \" and \\ as written: the tests compare plain text.
  bool string(std::string& out) {
    ++pos_;
    while (true) {
      if (!more()) return fail("unterminated string");
      const char c = t_[pos_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("raw control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (!more()) return fail("unterminated escape");
      const char e = t_[pos_++];
      // These three lose their backslash, so "a\/b" gives a/b, while "\n" stays two characters.
      if (e == '"' || e == '\\' || e == '/') {
        out += e;
      } else if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        out += '\\';
        out += e;
      } else if (e == 'u') {
        // Checked before the loop because indexing t_ is unchecked.
        if (pos_ + 4 > t_.size()) return fail("short \\u escape");
        for (int i = 0; i < 4; ++i)
          if (!hex(t_[pos_ + i])) return fail("bad \\u escape");
        out += "\\u";
        out += t_.substr(pos_, 4);
        pos_ += 4;
      } else {
        return fail("bad escape");
      }
    }
  }

  // Sets no error itself; the caller words the message.
  bool digits() {
    const std::size_t start = pos_;
    while (more() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  // number = [ "-" ] ( "0" / 1-9 *DIGIT ) [ "." 1*DIGIT ] [ ( "e" / "E" ) [ "+" / "-" ] 1*DIGIT ]
  bool number(JsonValue& v) {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    // Nothing but a fraction or exponent may follow a leading 0, so "01" ends after the 0 and the
    // caller rejects the 1.
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return fail("value expected");
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return fail("digits expected after '.'");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return fail("digits expected in the exponent");
    }
    v.type = JsonValue::Type::Number;
    v.text = std::string(t_.substr(start, pos_ - start));
    // strtod needs a terminated string, which a view does not promise, so it reads the copy. An
    // overflowing "1e999" fits the grammar and gives infinity.
    v.number = std::strtod(v.text.c_str(), nullptr);
    return true;
  }

  // Not owned: the caller's text must outlive the parse, while the returned value holds copies.
  std::string_view t_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace e2e
