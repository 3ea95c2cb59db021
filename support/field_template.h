// Line templates: literal characters, TextFields ("\  \", n + 2 wide) and DigitFields ("###").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vozudo::support {

using FieldValue = std::variant<std::string_view, int64_t>;

// The most a DigitField's text can grow beyond its positions: "%", a sign and 20 digits.
inline constexpr size_t kLongestFieldOverflow = 2 + 20;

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
    enum class Kind : uint8_t { Literal, Text, Digits } kind;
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

// The single fields, as the template uses them.
void AppendTextField(std::string& out, size_t width, std::string_view text);
void AppendDigitField(std::string& out, size_t positions, int64_t value);

}  // namespace vozudo::support
