// Line templates: literal characters, TextFields ("\  \", n + 2 wide) and DigitFields ("###").
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/number_text.h"

namespace vozudo::support {

using FieldValue = std::variant<std::string_view, int64_t>;

// The most a DigitField's text can grow beyond its positions: "%", a sign and 20 digits.
inline constexpr size_t kLongestFieldOverflow = 2 + 20;

enum class PieceKind : uint8_t { Literal, Text, Digits };

// Reads a template into its pieces, calling `add(kind, offset, width)` for each in order: a
// TextField from a backslash to the next, backslashes included; a DigitField for each run of
// "#"; every other character (a lone backslash too) a literal of its own.
template <typename Add>
constexpr void ReadPieces(std::string_view tmpl, Add add) {
  size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] == '\\') {
      size_t close = tmpl.find('\\', i + 1);
      if (close == std::string_view::npos) {
        add(PieceKind::Literal, i, size_t{1});
        ++i;
        continue;
      }
      add(PieceKind::Text, i, close - i + 1);
      i = close + 1;
    } else if (tmpl[i] == '#') {
      size_t end = i;
      while (end < tmpl.size() && tmpl[end] == '#') ++end;
      add(PieceKind::Digits, i, end - i);
      i = end;
    } else {
      add(PieceKind::Literal, i, size_t{1});
      ++i;
    }
  }
}

// The largest magnitude written in at most `digits` digits.
constexpr uint64_t MostIn(size_t digits) {
  uint64_t most = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (most > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    most = most * 10 + 9;
  }
  return most;
}

// Lays out `tmpl` with one value per field, in field order. A text given to a DigitField or a
// number given to a TextField fills the field as the other kind would; a field without a value
// is left as it stands in the template, and values beyond the last field are ignored.
void AppendFormatted(std::string& out, std::string_view tmpl, std::initializer_list<FieldValue> values);
std::string FormatTemplate(std::string_view tmpl, std::initializer_list<FieldValue> values);

// A template read once into its literal runs and fields, for a line that is laid out again and
// again: each line then costs no reading of the template.
class FieldTemplate {
 public:
  explicit FieldTemplate(std::string_view tmpl);
  // The same line as AppendFormatted of the template with these values.
  void AppendTo(std::string& out, std::initializer_list<FieldValue> values) const;
  // The same line laid out at `room`, which holds the template's length and kLongestFieldOverflow
  // for each value.
  std::string_view LaidOut(char* room, std::initializer_list<FieldValue> values) const {
    return {room, static_cast<size_t>(Lay(room, values) - room)};
  }

 private:
  struct Piece {
    using Kind = PieceKind;
    Kind kind;
    size_t offset;  // in the template
    size_t width;
    // For a DigitField, the largest magnitude that fits its positions without a sign, and with one.
    uint64_t most_unsigned = 0;
    uint64_t most_signed = 0;
  };

  // Writes the line at `put`, which has room for the longest line; gives its end.
  char* Lay(char* put, std::initializer_list<FieldValue> values) const;
  char* LayPieces(char* put, std::initializer_list<FieldValue> values) const;

  std::string text_;
  std::vector<Piece> pieces_;
  std::string blank_;         // the template with every field blank
  std::vector<Piece> fields_;  // the pieces that are fields, in order

};

// Copies the first `kMost` bytes of `text` at most, with no call for the copy: in pieces of a
// fixed length that overlap where the length falls between them.
template <size_t kMost>
inline void CopyAtMost(char* to, std::string_view text) {
  const char* from = text.data();
  size_t n = text.size() < kMost ? text.size() : kMost;
  if constexpr (kMost >= 16) {
    if (n >= 16) {
      for (size_t at = 0; at + 16 < n; at += 16) std::memcpy(to + at, from + at, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
      return;
    }
  }
  if constexpr (kMost >= 8) {
    if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
      return;
    }
  }
  if constexpr (kMost >= 4) {
    if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
      return;
    }
  }
  if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    to[0] = from[0];
  }
}

// A template read when the program is built, for a line laid out record after record: its blank
// line and its fields' places are constants, so a line costs the writing of its values and no
// reading of the template. Each TextField takes a std::string_view and each DigitField an
// int64_t; a number wider than its field is laid out by FieldTemplate, which moves what follows.
template <const std::string_view& kTemplate>
class FixedTemplate {
 public:
  // The same line as FieldTemplate(kTemplate).LaidOut(room, {values...}); `room` holds the
  // template's length and kLongestFieldOverflow for each value. Always inline: called with its
  // values by reference, the list line cost 24 instructions more than with the call it saves
  // (callgrind, bench/run's 100,000-record board).
  template <typename... Values>
  [[gnu::always_inline]] static std::string_view LaidOut(char* room, const Values&... values) {
    static_assert(sizeof...(Values) == kFields.size(), "a value for every field");
    std::memcpy(room, kBlank.data(), kBlank.size());
    bool fit = [&]<size_t... kIndex>(std::index_sequence<kIndex...>) {
      return (Put<kIndex>(room, values) && ...);
    }(std::index_sequence_for<Values...>{});
    if (!fit) return LaidOutWide(room, values...);
    return {room, kBlank.size()};
  }

  // Reads the template at run time now rather than at the first number wider than its field,
  // so that no line laid out later allocates.
  static void ReadForWideNumbers() { Read(); }

 private:
  struct Field {
    PieceKind kind = PieceKind::Text;
    size_t offset = 0;
    size_t width = 0;
  };

  static constexpr size_t kFieldCount = [] {
    size_t count = 0;
    ReadPieces(kTemplate, [&](PieceKind kind, size_t, size_t) { count += kind != PieceKind::Literal ? 1 : 0; });
    return count;
  }();
  static constexpr std::array<Field, kFieldCount> kFields = [] {
    std::array<Field, kFieldCount> fields{};
    size_t next = 0;
    ReadPieces(kTemplate, [&](PieceKind kind, size_t offset, size_t width) {
      if (kind != PieceKind::Literal) fields[next++] = Field{kind, offset, width};
    });
    return fields;
  }();
  static constexpr std::array<char, kTemplate.size()> kBlank = [] {
    std::array<char, kTemplate.size()> blank{};
    for (size_t i = 0; i < blank.size(); ++i) blank[i] = kTemplate[i];
    for (const Field& field : kFields) {
      for (size_t i = 0; i < field.width; ++i) blank[field.offset + i] = ' ';
    }
    return blank;
  }();

  template <size_t kIndex>
  static bool Put(char* room, std::string_view text) {
    constexpr Field kField = kFields[kIndex];
    static_assert(kField.kind == PieceKind::Text, "a text for a TextField");
    CopyAtMost<kField.width>(room + kField.offset, text);
    return true;
  }
  // False, with the field left unwritten, when the number is wider than its positions.
  template <size_t kIndex>
  static bool Put(char* room, int64_t number) {
    constexpr Field kField = kFields[kIndex];
    static_assert(kField.kind == PieceKind::Digits, "a number for a DigitField");
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    constexpr uint64_t kMostUnsigned = MostIn(kField.width), kMostSigned = MostIn(kField.width - 1);
    if (magnitude > (number < 0 ? kMostSigned : kMostUnsigned)) return false;
    char* end = room + kField.offset + kField.width;
    // Inline in 32 bits where every magnitude that fits does: a list line 5 instructions fewer
    // (callgrind, bench/run's 100,000-record board).
    char* start = kMostUnsigned <= UINT32_MAX ? WriteDigitPairsBefore(end, static_cast<uint32_t>(magnitude))
                                              : WriteDigitsBefore(end, magnitude);
    if (number < 0) start[-1] = '-';
    return true;
  }
  static const FieldTemplate& Read();
  // LaidOut where a number is wider than its field: by the template read at run time. Out of
  // line, so that the quick case saves no registers for it.
  template <typename... Values>
  [[gnu::noinline]] static std::string_view LaidOutWide(char* room, Values... values) {
    return Read().LaidOut(room, {FieldValue(values)...});
  }
};

template <const std::string_view& kTemplate>
const FieldTemplate& FixedTemplate<kTemplate>::Read() {
  static const FieldTemplate read(kTemplate);
  return read;
}

// The single fields, as the template uses them.
void AppendTextField(std::string& out, size_t width, std::string_view text);
void AppendDigitField(std::string& out, size_t positions, int64_t value);

}  // namespace vozudo::support
