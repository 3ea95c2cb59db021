// Template lines laid out straight into the caller's string: its room is made once for the
// longest line the template can give, and each field is written in place.
#include "support/field_template.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "support/number_text.h"

namespace vozudo::support {

namespace {

// The most a DigitField's text can grow beyond its positions: "%", a sign and 20 digits.
constexpr size_t kLongestOverflow = 2 + 20;

char* PutTextField(char* out, size_t width, std::string_view text) {
  size_t kept = std::min(text.size(), width);
  std::memcpy(out, text.data(), kept);
  std::memset(out + kept, ' ', width - kept);
  return out + width;
}

char* PutDigitField(char* out, size_t positions, int64_t value) {
  char text[kLongestOverflow];
  char* end = text + sizeof text;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* start = WriteDigitsBefore(end, magnitude);
  if (value < 0) *--start = '-';
  size_t needed = static_cast<size_t>(end - start);
  if (needed <= positions) {
    std::memset(out, ' ', positions - needed);
    out += positions - needed;
  } else {
    *out++ = '%';
  }
  std::memcpy(out, start, needed);
  return out + needed;
}

std::string TextOf(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return std::string(*text);
  return std::to_string(std::get<int64_t>(value));
}

// A text's number: an optional "-", then the digits up to the first other character. One past
// the 64-bit range stops at the range's end, as strtoll does: every text inside the range keeps
// its value (leading zeros however many), and a longer one still overflows its field with "%".
int64_t NumberOf(const FieldValue& value) {
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  const auto& text = std::get<std::string_view>(value);
  bool negative = !text.empty() && text.front() == '-';
  // Counted as a magnitude, which below zero reaches one further than above it.
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
  uint64_t magnitude = 0;
  for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

void AppendTextField(std::string& out, size_t width, std::string_view text) {
  size_t at = out.size();
  out.resize(at + width);
  PutTextField(out.data() + at, width, text);
}

void AppendDigitField(std::string& out, size_t positions, int64_t value) {
  size_t at = out.size();
  out.resize(at + positions + kLongestOverflow);
  char* end = PutDigitField(out.data() + at, positions, value);
  out.resize(static_cast<size_t>(end - out.data()));
}

FieldTemplate::FieldTemplate(std::string_view tmpl) : text_(tmpl) {
  auto add = [this](Piece::Kind kind, size_t offset, size_t width) {
    if (kind == Piece::Kind::Literal && !pieces_.empty() && pieces_.back().kind == Piece::Kind::Literal) {
      pieces_.back().width += width;  // one run of literal characters
    } else {
      pieces_.push_back(Piece{kind, offset, width});
    }
  };
  size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] == '\\') {
      size_t close = tmpl.find('\\', i + 1);
      if (close == std::string_view::npos) {  // a lone backslash is a literal
        add(Piece::Kind::Literal, i, 1);
        ++i;
        continue;
      }
      add(Piece::Kind::Text, i, close - i + 1);
      i = close + 1;
    } else if (tmpl[i] == '#') {
      size_t end = i;
      while (end < tmpl.size() && tmpl[end] == '#') ++end;
      add(Piece::Kind::Digits, i, end - i);
      i = end;
    } else {
      add(Piece::Kind::Literal, i, 1);
      ++i;
    }
  }
}

// Laid out in a buffer on the stack when the line is sure to fit it, so that the caller's string
// takes the line in one piece.
void FieldTemplate::AppendTo(std::string& out, std::initializer_list<FieldValue> values) const {
  char line[512];
  size_t longest = text_.size() + kLongestOverflow * values.size();
  if (longest <= sizeof line) {
    out.append(line, static_cast<size_t>(Lay(line, values) - line));
    return;
  }
  size_t at = out.size();
  out.resize(at + longest);
  out.resize(static_cast<size_t>(Lay(out.data() + at, values) - out.data()));
}

char* FieldTemplate::Lay(char* put, std::initializer_list<FieldValue> values) const {
  const FieldValue* next = values.begin();
  for (const Piece& piece : pieces_) {
    const char* as_written = text_.data() + piece.offset;
    if (piece.kind == Piece::Kind::Literal || next == values.end()) {  // a field without a value stays as written
      for (size_t i = 0; i < piece.width; ++i) put[i] = as_written[i];
      put += piece.width;
    } else if (piece.kind == Piece::Kind::Text) {
      const auto* text = std::get_if<std::string_view>(next);
      put = text != nullptr ? PutTextField(put, piece.width, *text) : PutTextField(put, piece.width, TextOf(*next));
      ++next;
    } else {
      put = PutDigitField(put, piece.width, NumberOf(*next++));
    }
  }
  return put;
}

void AppendFormatted(std::string& out, std::string_view tmpl, std::initializer_list<FieldValue> values) {
  FieldTemplate(tmpl).AppendTo(out, values);
}

std::string FormatTemplate(std::string_view tmpl, std::initializer_list<FieldValue> values) {
  std::string out;
  AppendFormatted(out, tmpl, values);
  return out;
}

}  // namespace vozudo::support
