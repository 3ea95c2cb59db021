// Tests of the emulators' names: which host file a DOS name finds, as DOSEMU2 and DOSBox-X store
// and show names, in code pages 437 and 866; their 8.3 rules and both kinds of alias.
#include "dosfs/emulator_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vozudo::platform {
namespace {

using Kind = HostDirEntry::Kind;
constexpr Emulator kBoth = Emulator::Both;
constexpr Emulator kDosemu2 = Emulator::Dosemu2;
constexpr Emulator kDosbox = Emulator::Dosbox;


DirectoryListing ListingOf(const std::vector<std::string>& names) {
  std::vector<HostDirEntry> entries;
  for (const std::string& name : names) entries.push_back(HostDirEntry{name, Kind::Regular});
  DirectoryListing listing;
  listing.Load(entries);
  return listing;
}

struct FindRow {
  const char* what;
  int page;
  Emulator emulator;
  std::vector<std::string> host_names;  // in the order the host lists them
  std::string dos_name;                 // the bytes of the database's name
  std::string found;                    // the host name found; empty when none is
  bool ambiguous;
};

// From what the emulators do: DOSEMU2 stores a DOS name lower-cased as UTF-8 and finds names by the
// code page's case fold; DOSBox-X stores it as UTF-8 in the case written and finds names by an
// ASCII fold; each shows a long name under its own kind of alias.
const FindRow kFindRows[] = {
    // 437: the names of the table of what a DOS name finds.
    {"DOSEMU2's form of ÜBER.TXT", 437, kBoth, {"über.txt"}, "\x9A" "BER.TXT", "über.txt", false},
    {"the same under DOSEMU2 alone", 437, kDosemu2, {"über.txt"}, "\x9A" "BER.TXT", "über.txt", false},
    {"DOSBox-X never shows über.txt as ÜBER.TXT", 437, kDosbox, {"über.txt"}, "\x9A" "BER.TXT", "", false},
    {"üBER.TXT is über.txt to DOSEMU2", 437, kDosemu2, {"über.txt"}, "\x81" "BER.TXT", "über.txt", false},
    {"and to DOSBox-X, by the ASCII fold", 437, kDosbox, {"über.txt"}, "\x81" "BER.TXT", "über.txt", false},
    {"DOSBox-X's form of ÄRGER.TXT", 437, kBoth, {"ÄRGER.TXT"}, "\x8E" "RGER.TXT", "ÄRGER.TXT", false},
    {"the same under DOSBox-X alone", 437, kDosbox, {"ÄRGER.TXT"}, "\x8E" "RGER.TXT", "ÄRGER.TXT", false},
    {"DOSEMU2 finds it by its fold", 437, kDosemu2, {"ÄRGER.TXT"}, "\x8E" "RGER.TXT", "ÄRGER.TXT", false},
    {"DOSEMU2's ärger.txt", 437, kBoth, {"ärger.txt"}, "\x8E" "RGER.TXT", "ärger.txt", false},
    {"a mixed case is ASCII-folded by DOSBox-X", 437, kDosbox, {"Ärger.Txt"}, "\x8E" "RGER.TXT", "Ärger.Txt", false},
    {"ä is not Ä to DOSBox-X", 437, kDosbox, {"ärger.txt"}, "\x8E" "RGER.TXT", "", false},
    {"Ç folds to ç", 437, kBoth, {"çava.doc"}, "\x80" "AVA.DOC", "çava.doc", false},
    {"an 8.3 name with a trailing dot", 437, kDosemu2, {"über."}, "\x9A" "BER", "über.", false},
    // Checksum aliases, DOSEMU2's.
    {"DOSEMU2's alias", 437, kBoth, {"longfilename.txt"}, "LONGF~A7.TXT", "longfilename.txt", false},
    {"its case counts", 437, kBoth, {"LongFileName.txt"}, "LONGF~@_.TXT", "LongFileName.txt", false},
    {"a lower-case one's alias is not the mixed one's", 437, kBoth, {"longfilename.txt"}, "LONGF~@_.TXT", "", false},
    {"DOSBox-X gives no checksum alias", 437, kDosbox, {"longfilename.txt"}, "LONGF~A7.TXT", "", false},
    {"more than one dot", 437, kDosemu2, {"my.long.name.txt"}, "MYLON~J_.TXT", "my.long.name.txt", false},
    {"a leading dot", 437, kDosemu2, {".profile"}, "PROFI~M#.___", ".profile", false},
    {"a space", 437, kDosemu2, {"read me.txt"}, "READM~!#.TXT", "read me.txt", false},
    {"a byte DOS refuses", 437, kDosemu2, {"a+b.txt"}, "AB~AH.TXT", "a+b.txt", false},
    {"mixed case and bytes 80h-FFh", 437, kDosemu2, {"Überlange Datei.txt"}, "\x9A" "BERL~1T.TXT",
     "Überlange Datei.txt", false},
    // Numbered aliases, DOSBox's, in the order the host lists the names.
    {"DOSBox's alias", 437, kBoth, {"longfilename.txt"}, "LONGFI~1.TXT", "longfilename.txt", false},
    {"DOSEMU2 gives no numbered alias", 437, kDosemu2, {"longfilename.txt"}, "LONGFI~1.TXT", "", false},
    {"the second of a prefix", 437, kDosbox, {"longfilename.txt", "LongFileStuff.txt"}, "LONGFI~2.TXT",
     "LongFileStuff.txt", false},
    {"read the other way round", 437, kDosbox, {"LongFileStuff.txt", "longfilename.txt"}, "LONGFI~2.TXT",
     "longfilename.txt", false},
    {"an 8.3 name takes no number", 437, kDosbox, {"a.txt", "longfilename.txt"}, "LONGFI~1.TXT",
     "longfilename.txt", false},
    {"spaces removed", 437, kDosbox, {"read me.txt"}, "README~1.TXT", "read me.txt", false},
    {"DOSBox's more than one dot", 437, kDosbox, {"my.long.name.txt"}, "MY.LON~1.TXT", "my.long.name.txt", false},
    {"DOSBox's leading dot", 437, kDosbox, {".profile"}, "~1.PRO", ".profile", false},
    {"bytes 80h-FFh in a long name", 437, kDosbox, {"Überlange Datei.txt"}, "\x9A" "BERLA~1.TXT",
     "Überlange Datei.txt", false},
    {"a plain name that is an alias already given", 437, kDosbox, {"longfilename.txt", "longfi~1.txt"},
     "LONGFI~2.TXT", "longfi~1.txt", false},
    {"the tenth of a prefix", 437, kDosbox,
     {"longname1.txt", "longname2.txt", "longname3.txt", "longname4.txt", "longname5.txt", "longname6.txt",
      "longname7.txt", "longname8.txt", "longname9.txt", "longname10.txt"},
     "LONGN~10.TXT", "longname10.txt", false},
    // 866, Cyrillic.
    {"DOSEMU2's form of ОТЧЕТ.TXT", 866, kBoth, {"отчет.txt"}, "\x8E\x92\x97\x85\x92.TXT", "отчет.txt", false},
    {"DOSBox-X's form of ОТЧЕТ.TXT", 866, kBoth, {"ОТЧЕТ.TXT"}, "\x8E\x92\x97\x85\x92.TXT", "ОТЧЕТ.TXT", false},
    {"DOSBox-X keeps а apart from А", 866, kDosbox, {"отчет.txt"}, "\x8E\x92\x97\x85\x92.TXT", "", false},
    {"a lower-case DOS name", 866, kDosemu2, {"ОТЧЕТ.TXT"}, "\xAE\xE2\xE7\xA5\xE2.TXT", "ОТЧЕТ.TXT", false},
    {"a Cyrillic long name's checksum alias", 866, kDosemu2, {"Длинное имя.txt"}, "\x84\x8B\x88\x8D\x8D~L1.TXT",
     "Длинное имя.txt", false},
    {"a Cyrillic name in 437 is seen by neither", 437, kBoth, {"отчет.txt"}, "\x8E\x92\x97\x85\x92.TXT", "", false},
    {"the same bytes in 437 are other letters", 437, kBoth, {"отчет.txt"}, "\xC4\xD2\xD7\xC5\xD2.TXT", "", false},
    // Two host names for one DOS name, told apart by the emulators' forms alone.
    {"DOSEMU2's and DOSBox-X's forms side by side", 437, kBoth, {"ÜBER.TXT", "über.txt"}, "\x9A" "BER.TXT",
     "über.txt", true},
    {"DOSEMU2 folds both the same", 437, kDosemu2, {"ÜBER.TXT", "über.txt"}, "\x9A" "BER.TXT", "über.txt", true},
    {"DOSBox-X sees one of them", 437, kDosbox, {"ÜBER.TXT", "über.txt"}, "\x9A" "BER.TXT", "ÜBER.TXT", false},
    {"a longer name that begins with an alias", 437, kBoth, {"longfilename.txt", "LONGFI~1.TXT.bak", "x"}, "LONGFI~1.TXT",
     "longfilename.txt", false},
    {"two spellings that DOSBox-X folds alike", 437, kBoth, {"ÜBER.TXT", "Über.txt"}, "\x9A" "BER.TXT", "ÜBER.TXT", true},
    // The exact bytes and the ASCII fold come first, and decide alone.
    {"a name that is not UTF-8, exactly", 437, kBoth, {"\x9A" "BER.TXT", "über.txt"}, "\x9A" "BER.TXT",
     "\x9A" "BER.TXT", false},
    {"the ASCII fold of a name that is not UTF-8", 437, kBoth, {"\x9A" "ber.txt", "über.txt"}, "\x9A" "BER.TXT",
     "\x9A" "ber.txt", false},
    {"an alias-shaped name that is there", 437, kBoth, {"longf~a7.txt", "longfilename.txt"}, "LONGF~A7.TXT",
     "longf~a7.txt", false},
    {"an ASCII name not there", 437, kBoth, {"longfilename.txt"}, "LONGFILE.TXT", "", false},
};

TEST(EmulatorNames, FindTheHostNameThatTheEmulatorsGive) {
  for (const FindRow& row : kFindRows) {
    SCOPED_TRACE(row.what);
    HostNaming naming(row.page, row.emulator);
    ASSERT_NE(naming.Tables(), nullptr);
    DirectoryListing listing = ListingOf(row.host_names);
    std::optional<FoundName> found = FindHostName(listing, row.dos_name, &naming);
    EXPECT_EQ(found ? std::string(found->host_name) : std::string(), row.found);
    EXPECT_EQ(found && found->ambiguous, row.ambiguous);
    // Without the emulators' rule only the exact bytes and the ASCII fold find a name.
    std::optional<FoundName> plain = FindHostName(listing, row.dos_name, nullptr);
    std::optional<FoundName> listed = listing.Find(row.dos_name);
    EXPECT_EQ(plain.has_value(), listed.has_value());
    if (plain && listed) {
      EXPECT_EQ(plain->host_name, listed->host_name);
    }
  }
}

// A listing's names are converted once, also across the program's removals, and the program's own
// changes are seen at the next name.
TEST(EmulatorNames, FollowTheProgramsOwnChanges) {
  HostNaming naming(437, kBoth);
  DirectoryListing listing = ListingOf({"über.txt", "ärger.txt"});
  ASSERT_TRUE(FindHostName(listing, "\x9A" "BER.TXT", &naming).has_value());
  const ConvertedNames* converted = listing.ConvertedIfMade();
  ASSERT_NE(converted, nullptr);
  listing.Removed("über.txt");
  EXPECT_FALSE(FindHostName(listing, "\x9A" "BER.TXT", &naming).has_value());
  EXPECT_TRUE(FindHostName(listing, "\x8E" "RGER.TXT", &naming).has_value());
  EXPECT_EQ(listing.ConvertedIfMade(), converted);  // not made again for a removal
  listing.Added("ÜBER.TXT", Kind::Regular);
  std::optional<FoundName> found = FindHostName(listing, "\x9A" "BER.TXT", &naming);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->host_name, "ÜBER.TXT");
  EXPECT_FALSE(found->ambiguous);
}

TEST(EmulatorNames, Dosemu2sShortNames) {
  // A trailing dot alone is dropped: "abc." is short.
  for (const char* name : {"README.TXT", "readme.txt", "a", "12345678.123", "\x81" "ber.txt", "abc.", "~$a.{}"}) {
    EXPECT_TRUE(IsDosemu2Short(name)) << name;
  }
  for (const char* name : {"", ".", ".profile", "123456789", "a.1234", "a.b.c", "read me.txt", "a+b", "abc..",
                           "a,b.txt"}) {
    EXPECT_FALSE(IsDosemu2Short(name)) << name;
  }
}

}  // namespace
}  // namespace vozudo::platform
