#include "support/field_template.h"

#include <string>

namespace vozudo::support {

void AppendTextField(std::string& out, size_t width, std::string_view text) {
  if (text.size() >= width) {
    out.append(text.substr(0, width));
  } else {
    out.append(text);
    out.append(width - text.size(), ' ');
  }
}

void AppendDigitField(std::string& out, size_t positions, int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t needed = n + (value < 0 ? 1 : 0);
  if (needed <= positions) {
    out.append(positions - needed, ' ');
  } else {
    out.push_back('%');
  }
  if (value < 0) out.push_back('-');
  while (n > 0) out.push_back(digits[--n]);
}

namespace {

std::string TextOf(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return std::string(*text);
  return std::to_string(std::get<int64_t>(value));
}

int64_t NumberOf(const FieldValue& value) {
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  const auto& text = std::get<std::string_view>(value);
  int64_t result = 0;
  bool negative = !text.empty() && text.front() == '-';
  for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    result = result * 10 + (text[i] - '0');
  }
  return negative ? -result : result;
}

}  // namespace

void AppendFormatted(std::string& out, std::string_view tmpl, std::initializer_list<FieldValue> values) {
  const FieldValue* next = values.begin();
  size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    if (c == '\\') {
      size_t close = tmpl.find('\\', i + 1);
      if (close == std::string_view::npos) {  // a lone backslash is a literal
        out.push_back(c);
        ++i;
        continue;
      }
      size_t width = close - i + 1;
      if (next == values.end()) {
        out.append(tmpl.substr(i, width));
      } else if (const auto* text = std::get_if<std::string_view>(next)) {
        AppendTextField(out, width, *text);
        ++next;
      } else {
        AppendTextField(out, width, TextOf(*next++));
      }
      i = close + 1;
    } else if (c == '#') {
      size_t end = tmpl.find_first_not_of('#', i);
      if (end == std::string_view::npos) end = tmpl.size();
      if (next == values.end()) {
        out.append(tmpl.substr(i, end - i));
      } else {
        AppendDigitField(out, end - i, NumberOf(*next++));
      }
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

std::string FormatTemplate(std::string_view tmpl, std::initializer_list<FieldValue> values) {
  std::string out;
  AppendFormatted(out, tmpl, values);
  return out;
}

}  // namespace vozudo::support
