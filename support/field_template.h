// Line templates: literal characters, TextFields ("\  \", n + 2 wide) and DigitFields ("###").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace vozudo::support {

using FieldValue = std::variant<std::string_view, int64_t>;

// Lays out `tmpl` with one value per field, in field order. A text given to a DigitField or a
// number given to a TextField fills the field as the other kind would; a field without a value
// is left as it stands in the template, and values beyond the last field are ignored.
void AppendFormatted(std::string& out, std::string_view tmpl, std::initializer_list<FieldValue> values);
std::string FormatTemplate(std::string_view tmpl, std::initializer_list<FieldValue> values);

// The single fields, as the template uses them.
void AppendTextField(std::string& out, size_t width, std::string_view text);
void AppendDigitField(std::string& out, size_t positions, int64_t value);

}  // namespace vozudo::support
