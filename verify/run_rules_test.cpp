// The IdList, record field access, selection and the key rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "verify/entry_check.h"
#include "board/file_database.h"
#include "board/id_list.h"
#include "verify/key_poll.h"

#include "tests/support/record_bytes.h"

namespace vozudo::verify {
namespace {

// Blanks at either end go, letters turn to upper case and a slash is put in front unless one is
// there. A tail of nothing but blanks gives an empty list, without a slash. A carriage return ends
// the tail, while a tab is kept.
TEST(IdList, FromCommandTail) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" misc/door  ", "/MISC/DOOR"}, {" /Misc", "/MISC"}, {" /", "/"}, {"", ""}, {"    ", ""},
      {" \tmisc", "/\tMISC"}, {" a b", "/A B"}, {" x\ry", "/X"}, {" \xE4z", "/\xE4Z"}};
  for (const auto& [tail, list] : cases) EXPECT_EQ(BuildIdList(tail), list) << tail;
}

TEST(IdList, CommandTailJoinsArgumentsWithBlanks) {
  const char* argv[] = {"vozudo", "misc", "door", "a\rb", "c"};
  EXPECT_EQ(CommandTail(1, argv), "");
  EXPECT_EQ(CommandTail(3, argv), " misc door");
  // The carriage return inside "a\rb" ends the whole tail, so the later argument "c" is lost along
  // with the "b".
  EXPECT_EQ(CommandTail(5, argv), " misc door a");
}

// Entry copies a helper-made record into a FileEntry without comparing lengths, so a difference
// between the two constants has to stop the build.
static_assert(test_support::kRecordBytes == kRecordLength);

FileEntry Entry(std::string_view path, std::string_view dir_id, std::array<uint8_t, 4> size) {
  uint32_t value = 0;
  // Lowest byte first: {0x10, 0x27, 0, 0} gives 0x10 + 0x2700 = 10000.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(size[i]) << (8 * i);
  std::string bytes = test_support::RecordBytes({std::nullopt, path, dir_id, value}, test_support::FlatFiller);
  FileEntry entry;
  std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
  return entry;
}

TEST(FileEntry, Fields) {
  EXPECT_EQ(FileSizeOf(Entry("", "", {0x10, 0x27, 0, 0})), 10000);
  // The field is read as a signed 32-bit number, so four 0xFF bytes are -1.
  EXPECT_EQ(FileSizeOf(Entry("", "", {0xFF, 0xFF, 0xFF, 0xFF})), -1);
  EXPECT_EQ(FileSizeOf(Entry("", "", {0, 0, 0, 0x80})), INT32_MIN);
  std::string path41(41, 'Q');
  EXPECT_EQ(PathOf(Entry(path41, "MISC", {})), path41);
  EXPECT_EQ(DirIdOf(Entry("C:\\X", "MISC", {})), "MISC");
  EXPECT_EQ(DirIdOf(Entry("C:\\X", "AB", {})), "AB");
  FileEntry zero;
  EXPECT_EQ(DirIdOf(zero), "");
  EXPECT_EQ(PathOf(zero), "");
}

TEST(FileEntry, WithFileSizeChangesOnlyTheSizeField) {
  FileEntry entry = Entry("C:\\A", "MISC", {1, 2, 3, 4});
  FileEntry copy = WithFileSize(entry, 12345);
  // 12345 is 0x3039, stored low byte first. The entry starts with no zero byte in its size, so the
  // zeros at 15 and 16 show that the whole field is rewritten.
  EXPECT_EQ(copy.bytes[13], 0x39);
  EXPECT_EQ(copy.bytes[14], 0x30);
  EXPECT_EQ(copy.bytes[15], 0);
  EXPECT_EQ(copy.bytes[16], 0);
  for (size_t i = 0; i < kRecordLength; ++i) {
    if (i < 13 || i > 16) {
      EXPECT_EQ(copy.bytes[i], entry.bytes[i]) << i;
    }
  }
}

TEST(IsSelected, PlainSearch) {
  // The answers fit a search for a slash followed by the DirID: "/MIS" is found in "/MISC", so a
  // beginning is enough, but "/ISC" isn't. An empty DirID leaves only the slash to find.
  const std::pair<std::string_view, bool> cases[] = {{"MISC", true}, {"MIS", true}, {"MI", true}, {"M", true},
                                                     {"", true},     {"DOOR", false}, {"misc", false}, {"ISC", false}};
  for (const auto& [dir_id, selected] : cases) {
    EXPECT_EQ(IsSelected(Entry("C:\\X", dir_id, {}), "/MISC"), selected) << dir_id;
  }
  EXPECT_TRUE(IsSelected(Entry("C:\\X", "", {}), "/"));
  EXPECT_FALSE(IsSelected(Entry("C:\\X", "MISC", {}), "/"));
  EXPECT_FALSE(IsSelected(Entry("C:\\X", "MISC", {}), "/\tMISC"));
  EXPECT_TRUE(IsSelected(Entry("C:\\X", "UPLS", {}), "/MISC/UPLSX"));
}

// A walk's answers, kept DirID by DirID, are IsSelected's: for more DirIDs than there are slots,
// met again in any order, and for DirID fields that differ only after their end.
TEST(IsSelected, AnswersKeptForEachDirIdAreThePlainSearchs) {
  std::vector<FileEntry> entries;
  for (int i = 0; i < 300; ++i) {
    // i = 27 gives "BB" and, as a multiple of 3, "BBX"; i = 0 gives "AAX", then cut to "A". So the
    // lengths vary from one to three, and single letters repeat.
    std::string dir_id = {static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26)};
    if (i % 3 == 0) dir_id += "X";
    if (i % 7 == 0) dir_id.resize(1);
    entries.push_back(Entry("C:\\X", dir_id, {}));
  }
  FileEntry after_end = Entry("C:\\X", "AB", {});
  after_end.bytes[kDirIdOffset + 3] = 'Z';  // "AB", a NUL, then a byte that is not the DirID's
  entries.push_back(after_end);
  entries.push_back(Entry("C:\\X", "AB", {}));
  entries.push_back(Entry("C:\\X", "", {}));
  // The fixed seed gives the same order of records in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::string_view id_list : {"/AB/CDX/E/QQ", "/", "/A", "/ZZ/AB"}) {
    // One selection serves all 3000 picks from 303 entries, so answers kept from earlier picks are
    // asked for again.
    AreaSelection areas(id_list);
    for (int pass = 0; pass < 3000; ++pass) {
      const FileEntry& entry = entries[random() % entries.size()];
      ASSERT_EQ(areas.Selected(entry), IsSelected(entry, id_list)) << id_list << " " << DirIdOf(entry);
    }
  }
}

// The first record of a walk gets IsSelected's answer whatever its DirID field's four bytes,
// those an unused slot starts with among them.
TEST(IsSelected, TheFirstAnswerOfAWalkIsThePlainSearchs) {
  const std::array<uint8_t, 4> fields[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {'A', 'B', 0, 0}, {0, 'Z', 0, 0}};
  for (std::string_view id_list : {"/AB", "/", "/\x01", "/ZZ"}) {
    for (const std::array<uint8_t, 4>& field : fields) {
      FileEntry entry = Entry("C:\\X", "", {});
      std::copy(field.begin(), field.end(), entry.bytes.begin() + kDirIdOffset);
      // Made anew for each field, so that the first question below meets no kept answer and the
      // second repeats it for the same record.
      AreaSelection areas(id_list);
      EXPECT_EQ(areas.Selected(entry), IsSelected(entry, id_list)) << id_list << " " << int{field[0]};
      EXPECT_EQ(areas.Selected(entry), IsSelected(entry, id_list)) << id_list << " " << int{field[0]} << ", again";
    }
  }
}

TEST(PollKey, ExtendedKeysThatStopTheWalk) {
  // Refused codes lie beside accepted ones to fix the edges: 0x0E just before 0x0F, 0x1A just
  // after 0x19, 0x4A between 0x49 and 0x4B.
  const std::pair<uint8_t, bool> cases[] = {
      {0x03, true},  {0x0F, true},  {0x10, true},  {0x19, true},  {0x1E, true},  {0x26, true},  {0x2C, true},
      {0x32, true},  {0x3B, true},  {0x44, true},  {0x47, true},  {0x48, true},  {0x49, true},  {0x4B, true},
      {0x4D, true},  {0x4F, true},  {0x50, true},  {0x8C, true},  {0x0E, false}, {0x01, false}, {0x1A, false},
      {0x1B, false}, {0x4C, false}, {0x4A, false}, {0x4E, false}, {0x8D, false}, {0x91, false}, {0x00, false},
      {0x33, false}, {0x45, false}, {0x46, false}};
  for (const auto& [scan, counts] : cases) EXPECT_EQ(ExtendedKeyCounts(scan), counts) << int{scan};
}

}  // namespace
}  // namespace vozudo::verify
