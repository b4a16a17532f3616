// A small strict JSON reader for the host's tests: enough to check that
// plughost's JSON parses and to look values up. Anything it does not accept
// (trailing commas, bare words, text after the value) fails the parse.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace json {

// One parsed JSON value as a tree: `kind` tells which of the other fields carries data, and the
// rest keep their defaults. A default-constructed Value is JSON null, which the parser relies on
// for `null` and `false`.
struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> members;
  // The map sorts its keys, so the order in the text is kept here; the parser adds each name once.
  std::vector<std::string> order;  // member names as they came

  // A missing name, or a value that is not an object, gives a shared null Value instead of
  // throwing. Lookups can therefore be chained, and `has` tells an absent member from one that is
  // null.
  const Value& operator[](const std::string& name) const {
    static const Value missing;
    const auto found = members.find(name);
    return found == members.end() ? missing : found->second;
  }
  const Value& operator[](std::size_t index) const {
    static const Value missing;
    return index < items.size() ? items[index] : missing;
  }
  bool has(const std::string& name) const { return members.count(name) != 0; }
};

// Recursive descent over one text, with `i_` as the shared cursor: each parse step starts at it
// and leaves it just past what it accepted. Nothing rewinds it, so use one Reader per parse, with
// a fresh Value; after a failure that Value may be partly filled.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  // False with the offset of the fault in `error`.
  bool parse(Value& value, std::string& error) {
    // The value must be followed by nothing but whitespace: `{} x` parses the object, skips to
    // offset 3 and fails there because the size is 4.
    if (!parseValue(value) || (skip(), i_ != s_.size())) {
      error = "bad JSON at offset " + std::to_string(i_);
      return false;
    }
    return true;
  }

 private:
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool literal(const char* word) {
    const std::string w(word);
    // The cursor moves only on a full match, so parseValue can try one word after another. Near
    // the end of the text compare sees a shorter piece, and `tru` simply does not match.
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  bool parseString(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
      // be refused here as control characters.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          char* end = nullptr;
          const std::string hex = s_.substr(i_, 4);
          const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
          if (*end != '\0') return false;
          i_ += 4;
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return false;
      }
    }
    // The loop also ends when the text runs out, which means the closing quote is missing.
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  bool parseNumber(double& out) {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) return false;
    // A leading zero may not be followed by a digit: `01` fails, while `0` and `0.5` pass.
    if (s_[i_] == '0' && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9') return false;
    while (i_ < s_.size() && std::string("0123456789.eE+-").find(s_[i_]) != std::string::npos) ++i_;
    const std::string number = s_.substr(start, i_ - start);
    char* end = nullptr;
    out = std::strtod(number.c_str(), &end);
    // The scan above gathers number characters in any order, so strtod must use them all: for
    // `1.2.3` it stops at the second dot and the parse fails.
    return *end == '\0';
  }
  bool parseValue(Value& v) {
    skip();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      v.kind = Value::kObject;
      ++i_;
      skip();
      // Empty braces are accepted only here. After a comma the loop demands another name, which is
      // what rejects `{"a":1,}`.
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      while (true) {
        skip();
        std::string name;
        // A repeated name in one object is a parse failure, not an overwrite.
        if (!parseString(name) || v.members.count(name)) return false;
        skip();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        Value member;
        if (!parseValue(member)) return false;
        v.members[name] = member;
        v.order.push_back(name);
        skip();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == '}';
      }
    }
    if (c == '[') {
      v.kind = Value::kArray;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      while (true) {
        Value item;
        // In `[1,]` this call meets the bracket, falls through to parseNumber and fails for want
        // of a digit.
        if (!parseValue(item)) return false;
        v.items.push_back(item);
        skip();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == ']';
      }
    }
    if (c == '"') {
      v.kind = Value::kString;
      return parseString(v.text);
    }
    if (literal("true")) {
      v.kind = Value::kBool;
      v.boolean = true;
      return true;
    }
    if (literal("false")) {
      v.kind = Value::kBool;
      return true;
    }
    if (literal("null")) return true;
    // Whatever matched nothing above is tried as a number, so unknown bare words fail in
    // parseNumber.
    v.kind = Value::kNumber;
    return parseNumber(v.number);
  }

  // Held by reference, not copied: the text must outlive the Reader, so do not construct it from a
  // temporary and parse later.
  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace json
