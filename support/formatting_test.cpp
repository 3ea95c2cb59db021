// The written forms of numbers, template lines, the date and the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/date_time_text.h"
#include "support/field_template.h"
#include "support/number_text.h"

namespace vozudo::support {
namespace {

TEST(NumberText, SignPositionAndDigits) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, " 0"}, {-1, "-1"}, {7, " 7"}, {2147483647, " 2147483647"}, {-2147483648LL, "-2147483648"}, {123456, " 123456"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(NumberText(value), text);
    EXPECT_EQ(PrintedNumber(value), std::string(text) + " ");
  }
}

// Digits are written two at a time: every count of digits, odd and even, and both ends of the
// 64-bit range, against the plain decimal form.
TEST(NumberText, EveryDigitCountAndTheSixtyFourBitEnds) {
  std::vector<int64_t> values = {INT64_MIN, INT64_MAX, INT64_MIN + 1};
  for (int64_t power = 1;; power *= 10) {  // up to 10^18, the last power that fits
    for (int64_t value : {power - 1, power, power + 1, -power, -(power - 1)}) values.push_back(value);
    if (power == 1'000'000'000'000'000'000) break;
  }
  for (int64_t value : values) {
    std::string plain = std::to_string(value);
    std::string expected = value < 0 ? plain : " " + plain;
    char text[kLongestNumberText];
    size_t length = WriteNumberText(text, value);
    EXPECT_EQ(std::string_view(text, length), expected);
    EXPECT_EQ(NumberText(value), expected);
    std::string appended = "x";
    AppendNumberText(appended, value);
    EXPECT_EQ(appended, "x" + expected);
  }
}

// The counter's texts are counted up from the last one; every text must be the PrintedNumber of
// its value, across carries, added digits, jumps and signs.
TEST(NumberText, CountedUpPrintedNumbersStayExact) {
  PrintedNumberText counter;
  for (int64_t n = 1; n <= 20000; ++n) ASSERT_EQ(counter.Of(n), PrintedNumber(n)) << n;
  const int64_t jumps[] = {5,  3,  99, 100, 101, 999, 1000, -1,        0,         1,         2,
                           -3, -2, -1, 0,   7,   7,   8,    INT64_MAX - 1, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int64_t value : jumps) EXPECT_EQ(counter.Of(value), PrintedNumber(value)) << value;
}

constexpr std::string_view kTotal = "Total Records: ######";
constexpr std::string_view kListLine =
    "\\                                      \\ #######  \\  \\  \\                    \\";

TEST(FieldTemplate, RecordTotal) {
  const std::pair<int64_t, const char*> cases[] = {
      {1234, "Total Records:   1234"},
      {0, "Total Records:      0"},
      {1234567, "Total Records: %1234567"},
      {999999, "Total Records: 999999"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatTemplate(kTotal, {value}), text);
}

TEST(FieldTemplate, DigitFieldOverflowAndSigns) {
  const std::tuple<size_t, int64_t, const char*> cases[] = {
      {6, -5, "    -5"}, {6, -12345, "-12345"}, {6, -123456, "%-123456"},
      {7, 12345678, "%12345678"}, {7, 2147483647, "%2147483647"}, {7, 0, "      0"},
  };
  for (const auto& [positions, value, text] : cases) {
    std::string out;
    AppendDigitField(out, positions, value);
    EXPECT_EQ(out, text);
  }
}

TEST(FieldTemplate, TextFieldCutsAndPads) {
  const std::tuple<size_t, std::string_view, std::string_view> cases[] = {
      {4, "MISC", "MISC"}, {4, "DOORS", "DOOR"}, {4, "", "    "}, {4, "AB", "AB  "}};
  for (const auto& [width, text, expected] : cases) {
    std::string out;
    AppendTextField(out, width, text);
    EXPECT_EQ(out, expected);
  }
}

TEST(FieldTemplate, ListLine) {
  std::string line = FormatTemplate(kListLine, {std::string_view("C:\\FILES\\MISC\\GAME.ZIP"), int64_t{123456},
                                                std::string_view("MISC"), std::string_view("File Size= 123999")});
  EXPECT_EQ(line, "C:\\FILES\\MISC\\GAME.ZIP" + std::string(18, ' ') + "  123456  MISC  File Size= 123999     ");
  EXPECT_EQ(line.size(), 78u);

  std::string path41(41, 'P');
  EXPECT_EQ(FormatTemplate(kListLine, {std::string_view(path41), int64_t{1}, std::string_view(""), std::string_view("")})
                .substr(0, 41),
            std::string(40, 'P') + " ");
  EXPECT_EQ(FormatTemplate(kListLine, {std::string_view("X"), int64_t{12345678}, std::string_view("A"),
                                       std::string_view("B")}).size(), 80u);
  EXPECT_EQ(FormatTemplate(kListLine, {std::string_view("X"), int64_t{2147483647}, std::string_view("A"),
                                       std::string_view("B")}).size(), 82u);
}

// A number wider than its field moves everything after it, and a line laid out in a room of the
// caller's own is the same as the one appended, whatever the room held before.
TEST(FieldTemplate, WideNumbersMoveTheRestAndRoomsHoldTheSameLine) {
  const FieldTemplate list(kListLine);
  struct Case {
    std::initializer_list<FieldValue> values;
    std::string line;
  };
  const Case cases[] = {
      {{std::string_view("X"), int64_t{12345678}, std::string_view("A"), std::string_view("B")},
       "X" + std::string(39, ' ') + " %12345678  A     B" + std::string(21, ' ')},
      {{std::string_view("X"), int64_t{-1234567}, std::string_view("DOORS"), std::string_view("")},
       "X" + std::string(39, ' ') + " %-1234567  DOOR  " + std::string(22, ' ')},
      {{std::string_view("X"), int64_t{1234567}, int64_t{-42}, std::string_view("B")},
       "X" + std::string(39, ' ') + " 1234567  -42   B" + std::string(21, ' ')},
      {{std::string_view("X"), int64_t{7}},
       "X" + std::string(39, ' ') + "       7  \\  \\  \\" + std::string(20, ' ') + "\\"},
  };
  for (const Case& c : cases) {
    std::string appended;
    list.AppendTo(appended, c.values);
    EXPECT_EQ(appended, c.line);
    char room[kListLine.size() + 4 * kLongestFieldOverflow];
    std::memset(room, '~', sizeof room);
    EXPECT_EQ(list.LaidOut(room, c.values), c.line);
  }
}

// Values of the other kind, fields without a value, values beyond the last field and a lone
// backslash, each as the template lays them out.
TEST(FieldTemplate, MismatchesAndLoneBackslashes) {
  struct Case {
    std::string_view tmpl;
    std::initializer_list<FieldValue> values;
    std::string_view line;
  };
  const Case cases[] = {
      {"A\\  \\B", {int64_t{42}}, "A42  B"},
      {"A\\ \\B", {int64_t{-12345}}, "A-12B"},
      {"##", {std::string_view("17")}, "17"},
      {"###", {std::string_view("-3x")}, " -3"},
      {"###", {std::string_view("abc")}, "  0"},
      {"X\\ \\Y###", {std::string_view("ab")}, "Xab Y###"},
      {"a\\b", {}, "a\\b"},
      {"\\ab", {std::string_view("x")}, "\\ab"},
      {"##", {int64_t{1}, int64_t{2}}, " 1"},
      {"", {int64_t{1}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTemplate(c.tmpl, c.values), c.line) << c.tmpl;
    std::string out = "> ";
    FieldTemplate(c.tmpl).AppendTo(out, c.values);
    EXPECT_EQ(out, "> " + std::string(c.line)) << c.tmpl;
  }
}

// A digit text given to a DigitField, however long: inside the 64-bit range it lays out as its
// number does; past either end it stops at that end instead of wrapping round.
TEST(FieldTemplate, LongDigitTextsInADigitField) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"9223372036854775807", "%9223372036854775807"},
      {"-9223372036854775808", "%-9223372036854775808"},
      {"9223372036854775808", "%9223372036854775807"},
      {"-9223372036854775809", "%-9223372036854775808"},
      {"9223372036854775810", "%9223372036854775807"},
      {"18446744073709551616", "%9223372036854775807"},  // 2^64: would wrap round to 0
      {"92233720368547758070", "%9223372036854775807"},
      {std::string(40, '9'), "%9223372036854775807"},
      {"-" + std::string(40, '9'), "%-9223372036854775808"},
      {std::string(40, '9') + "x12", "%9223372036854775807"},
      {std::string(40, '0') + "42", "  42"},
      {"-" + std::string(40, '0') + "7", "  -7"},
      {"-" + std::string(40, '0'), "   0"},
  };
  for (const auto& [text, line] : cases) {
    EXPECT_EQ(FormatTemplate("####", {std::string_view(text)}), line) << text;
  }
  // Every text inside the range: the same line as its number.
  std::vector<int64_t> values = {INT64_MAX, INT64_MAX - 1, INT64_MIN, INT64_MIN + 1, 0, -1, 1};
  for (int64_t power = 10; power <= 1'000'000'000'000'000'000 / 10; power *= 10) {
    for (int64_t value : {power - 1, power, -power, -(power - 1)}) values.push_back(value);
  }
  for (int64_t value : values) {
    std::string text = std::to_string(value);
    for (std::string_view tmpl : {std::string_view("####"), std::string_view("#####################")}) {
      EXPECT_EQ(FormatTemplate(tmpl, {std::string_view(text)}), FormatTemplate(tmpl, {value})) << text;
    }
  }
}

// At every width a number fills its field right-aligned up to the last digit that fits, sign
// included, and one digit more overflows it with "%" and moves what follows.
TEST(FieldTemplate, NumbersAtTheEdgeOfEveryWidth) {
  std::vector<int64_t> values = {INT64_MAX, INT64_MIN, INT64_MIN + 1, 0, -1, 1};
  for (int64_t power = 10;; power *= 10) {
    for (int64_t value : {power - 1, power, -power, -(power - 1)}) values.push_back(value);
    if (power > INT64_MAX / 10) break;  // 10^18, the last power in range
  }
  for (size_t width = 1; width <= 21; ++width) {
    std::string tmpl = "<" + std::string(width, '#') + ">";
    for (int64_t value : values) {
      std::string digits = std::to_string(value);
      std::string field = digits.size() <= width ? std::string(width - digits.size(), ' ') + digits : "%" + digits;
      EXPECT_EQ(FormatTemplate(tmpl, {value}), "<" + field + ">") << width << " " << value;
    }
  }
}

// A template read once lays out every line anew, whatever the lines before it held.
TEST(FieldTemplate, ReadOnceLaysOutEveryLine) {
  const FieldTemplate list(kListLine);
  std::string line;
  list.AppendTo(line, {std::string_view("X"), int64_t{2147483647}, std::string_view("A"), std::string_view("B")});
  line.clear();
  list.AppendTo(line, {std::string_view("C:\\FILES\\MISC\\GAME.ZIP"), int64_t{123456}, std::string_view("MISC"),
                       std::string_view("File Size= 123999")});
  EXPECT_EQ(line, "C:\\FILES\\MISC\\GAME.ZIP" + std::string(18, ' ') + "  123456  MISC  File Size= 123999     ");
  const FieldTemplate total(kTotal);
  line.clear();
  total.AppendTo(line, {int64_t{1234}});
  total.AppendTo(line, {int64_t{0}});
  EXPECT_EQ(line, "Total Records:   1234Total Records:      0");
}

// A template read when the program is built lays out the very line that the template read at
// run time does: texts of every length to past their fields, numbers at and past the edge of
// their positions (which move what follows), signs, and whatever the room held before.
TEST(FixedTemplate, LaysOutTheLineOfTheTemplateReadAtRunTime) {
  const FieldTemplate list(kListLine);
  const std::string path_characters = "C:\\FILES\\MISC\\GAME.ZIP \xFB\xCD\t\r\n0123456789ABCDEFGHIJ";
  const int64_t numbers[] = {0, 7, -1, 9999999, 10000000, -999999, -1000000, 2147483647, -2147483648LL, 52888};
  std::vector<std::string> texts;
  for (size_t length = 0; length <= 45; ++length) texts.push_back(path_characters.substr(0, length));
  size_t number_at = 0;
  for (size_t path = 0; path < texts.size(); ++path) {
    for (size_t dir_id = 0; dir_id <= 6; ++dir_id) {
      const std::string_view status = std::string_view(texts[(path * 7 + dir_id) % texts.size()]).substr(0, 25);
      const int64_t number = numbers[number_at++ % std::size(numbers)];
      const std::string_view path_text = texts[path], dir_id_text = std::string_view(texts[45 - path]).substr(0, dir_id);
      char expected_room[kListLine.size() + 4 * kLongestFieldOverflow];
      char room[sizeof expected_room];
      std::memset(room, '~', sizeof room);
      const std::string_view expected =
          list.LaidOut(expected_room, {path_text, number, dir_id_text, status});
      ASSERT_EQ(FixedTemplate<kListLine>::LaidOut(room, path_text, number, dir_id_text, status), expected)
          << "path " << path << " DirID " << dir_id << " number " << number;
    }
  }
}

// Texts of a field's width and of every length up to it are copied whole, and the bytes past
// them are left as they were.
TEST(FixedTemplate, ShortCopiesOfEveryLength) {
  std::string source;
  for (int i = 0; i < 48; ++i) source.push_back(static_cast<char>('A' + i % 26));
  for (size_t length = 0; length <= 48; ++length) {
    char to[64];
    std::memset(to, '.', sizeof to);
    CopyAtMost<40>(to, std::string_view(source).substr(0, length));
    const size_t kept = std::min<size_t>(length, 40);
    EXPECT_EQ(std::string(to, sizeof to), source.substr(0, kept) + std::string(64 - kept, '.')) << length;
  }
}

TEST(DateTimeText, Forms) {
  EXPECT_EQ(DateText(platform::ClockDate{2001, 1, 9}), "01-09-2001");
  EXPECT_EQ(DateText(platform::ClockDate{1994, 3, 1}), "03-01-1994");
  const std::pair<platform::ClockTime, const char*> cases[] = {
      {{13, 5, 9, 49}, "13:05:09"}, {{13, 5, 9, 50}, "13:05:10"}, {{13, 59, 59, 50}, "14:00:00"},
      {{23, 59, 59, 50}, "24:00:00"}, {{7, 5, 9, 0}, "07:05:09"}, {{0, 0, 0, 0}, "00:00:00"}};
  for (const auto& [time, text] : cases) EXPECT_EQ(TimeText(time), text);
  EXPECT_EQ(DateText().size(), 10u);
  EXPECT_EQ(TimeText().size(), 8u);
}

}  // namespace
}  // namespace vozudo::support
