// Template lines laid out straight into the caller's string: its room is made once for the
// longest line the template can give, and each field is written in place.
#include "support/field_template.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "support/number_text.h"

namespace vozudo::support {

namespace {

char* PutTextField(char* out, size_t width, std::string_view text) {
  size_t kept = std::min(text.size(), width);
  std::memcpy(out, text.data(), kept);
  std::memset(out + kept, ' ', width - kept);
  return out + width;
}

// The digits of `value`, with a "-" before them below zero, written to end at `end`.
std::string_view DigitsOf(int64_t value, char* end) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* start = WriteDigitsBefore(end, magnitude);
  if (value < 0) *--start = '-';
  return {start, static_cast<size_t>(end - start)};
}

// Right-aligned in its positions, or, when it is wider, "%" and the whole of it.
char* PutDigitField(char* out, size_t positions, std::string_view digits) {
  if (digits.size() <= positions) {
    std::memset(out, ' ', positions - digits.size());
    out += positions - digits.size();
  } else {
    *out++ = '%';
  }
  std::memcpy(out, digits.data(), digits.size());
  return out + digits.size();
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
  out.resize(at + positions + kLongestFieldOverflow);
  char digits[kLongestFieldOverflow];
  char* end = PutDigitField(out.data() + at, positions, DigitsOf(value, digits + sizeof digits));
  out.resize(static_cast<size_t>(end - out.data()));
}

FieldTemplate::FieldTemplate(std::string_view tmpl) : text_(tmpl), blank_(tmpl) {
  auto add = [this](Piece::Kind kind, size_t offset, size_t width) {
    if (kind == Piece::Kind::Literal && !pieces_.empty() && pieces_.back().kind == Piece::Kind::Literal) {
      pieces_.back().width += width;  // one run of literal characters
    } else {
      pieces_.push_back(Piece{kind, offset, width});
    }
  };
  ReadPieces(tmpl, add);
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::Kind::Literal) continue;
    blank_.replace(piece.offset, piece.width, piece.width, ' ');
    fields_.push_back(piece);
    if (piece.kind == Piece::Kind::Digits) {
      fields_.back().most_unsigned = MostIn(piece.width);
      fields_.back().most_signed = MostIn(piece.width - 1);
    }
  }
}

// Laid out in a buffer on the stack when the line is sure to fit it, so that the caller's string
// takes the line in one piece.
void FieldTemplate::AppendTo(std::string& out, std::initializer_list<FieldValue> values) const {
  char line[512];
  size_t longest = text_.size() + kLongestFieldOverflow * values.size();
  if (longest <= sizeof line) {
    out.append(line, static_cast<size_t>(Lay(line, values) - line));
    return;
  }
  size_t at = out.size();
  out.resize(at + longest);
  out.resize(static_cast<size_t>(Lay(out.data() + at, values) - out.data()));
}

// Most lines give every field its value, and each number fits its field: such a line is the blank
// line with each value written over its field, and no piece between them is looked at. The list
// line then costs 255 instructions instead of 420, the run 308.6 M instead of 325.2 M (callgrind,
// bench/run's faults board, read-ahead off).
char* FieldTemplate::Lay(char* put, std::initializer_list<FieldValue> values) const {
  if (values.size() < fields_.size()) return LayPieces(put, values);
  std::memcpy(put, blank_.data(), blank_.size());
  const FieldValue* next = values.begin();
  for (const Piece& field : fields_) {
    char* at = put + field.offset;
    char digits[kLongestFieldOverflow];
    if (field.kind == Piece::Kind::Text) {
      const auto* text = std::get_if<std::string_view>(next);
      std::string_view value = text != nullptr ? *text : DigitsOf(std::get<int64_t>(*next), digits + sizeof digits);
      std::memcpy(at, value.data(), std::min(value.size(), field.width));
    } else {
      // Written in place over the blank field when it fits, rather than beside it and copied over:
      // Lay 233 instructions a list line instead of 255, the faults run 321.2 M instead of 323.4 M
      // (callgrind, bench/run's faults board, read-ahead off).
      int64_t number = NumberOf(*next);
      uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
      if (magnitude > (number < 0 ? field.most_signed : field.most_unsigned)) {
        return LayPieces(put, values);  // it moves what follows
      }
      char* start = WriteDigitsBefore(at + field.width, magnitude);
      if (number < 0) start[-1] = '-';
    }
    ++next;
  }
  return put + blank_.size();
}

// Piece after piece, each written whole where the one before it ended.
char* FieldTemplate::LayPieces(char* put, std::initializer_list<FieldValue> values) const {
  const FieldValue* next = values.begin();
  for (const Piece& piece : pieces_) {
    const char* as_written = text_.data() + piece.offset;
    if (piece.kind == Piece::Kind::Literal || next == values.end()) {  // a field without a value stays as written
      for (size_t i = 0; i < piece.width; ++i) put[i] = as_written[i];
      put += piece.width;
    } else if (piece.kind == Piece::Kind::Text) {
      const auto* text = std::get_if<std::string_view>(next);
      char digits[kLongestFieldOverflow];
      put = PutTextField(put, piece.width,
                         text != nullptr ? *text : DigitsOf(std::get<int64_t>(*next), digits + sizeof digits));
      ++next;
    } else {
      char digits[kLongestFieldOverflow];
      put = PutDigitField(put, piece.width, DigitsOf(NumberOf(*next++), digits + sizeof digits));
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
