// Tests of a directory's listing: case-folded search, its determinism, the program's own changes
// and the memory a large directory costs.
#include "dosfs/directory_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dosfs/ascii.h"

namespace vozudo::platform {
namespace {

using Kind = HostDirEntry::Kind;

DirectoryListing ListingOf(std::vector<HostDirEntry> entries) {
  DirectoryListing listing;
  listing.Load(entries);
  return listing;
}

std::string Found(const DirectoryListing& listing, std::string_view dos_name) {
  auto found = listing.Find(dos_name);
  return found ? std::string(found->host_name) : "<none>";
}

TEST(DirectoryListing, FindsNamesByTheirAsciiFold) {
  DirectoryListing listing = ListingOf({{"game.zip", Kind::Regular},
                                        {"Files", Kind::Directory},
                                        {"\xe9t\xe9.txt", Kind::Regular},
                                        {"MiXeD.ArJ", Kind::Unknown},
                                        {"fifo", Kind::Other},
                                        {"game.zi", Kind::Regular},
                                        {"game.zipx", Kind::Regular}});
  struct Case {
    std::string dos_name;
    std::string host_name;
  };
  const Case cases[] = {
      {"GAME.ZIP", "game.zip"},   {"FILES", "Files"},       {"MIXED.ARJ", "MiXeD.ArJ"},
      {"\xe9T\xe9.TXT", "\xe9t\xe9.txt"},                   // bytes from 80h compare as they are
      {"\xc9T\xc9.TXT", "<none>"}, {"GAME.Z", "<none>"},    {"GAME.ZIPX", "game.zipx"},
      {"GAME.ZI", "game.zi"},     {"", "<none>"},          {"GAME", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(listing, c.dos_name), c.host_name) << c.dos_name;
  EXPECT_EQ(listing.Find("FILES")->kind, Kind::Directory);
  EXPECT_EQ(listing.Find("FIFO")->kind, Kind::Other);
  EXPECT_EQ(listing.Find("MIXED.ARJ")->kind, Kind::Unknown);
}

TEST(DirectoryListing, PrefersTheExactNameThenTheFirstInByteOrder) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  };
  const Case cases[] = {
      {{"readme.txt", "README.TXT", "ReadMe.txt"}, "README.TXT"},
      {{"readme.txt", "ReadMe.txt", "rEADME.TXT"}, "ReadMe.txt"},
      {{"rEADME.TXT", "readme.txt"}, "rEADME.TXT"},
      {{"readme.txt"}, "readme.txt"},
  };
  for (const auto& c : cases) {
    std::vector<HostDirEntry> entries;
    for (const auto& name : c.names) entries.push_back({name, Kind::Regular});
    EXPECT_EQ(Found(ListingOf(entries), "README.TXT"), c.expected);
    std::reverse(entries.begin(), entries.end());  // the host's order does not matter
    EXPECT_EQ(Found(ListingOf(entries), "README.TXT"), c.expected);
  }
}

// Names are hashed and first compared without their case bits: names that differ only in that
// bit of a byte other than a letter are still different names, and each group keeps byte order.
TEST(DirectoryListing, NamesThatDifferOnlyInTheCaseBitOfOtherBytes) {
  DirectoryListing listing = ListingOf({{"a1@_.txt", Kind::Regular},
                                        {"a\x11`\x7f.txt", Kind::Regular},
                                        {"A1@_.TXT", Kind::Regular},
                                        {"x.0123456789", Kind::Regular},
                                        {"x.\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19", Kind::Regular},
                                        {"b1", Kind::Regular},
                                        {"B\x11", Kind::Regular}});
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"A1@_.TXT", "A1@_.TXT"},
      {"A\x11`\x7f.TXT", "a\x11`\x7f.txt"},
      {"A\x11@_.TXT", "<none>"},
      {"X.0123456789", "x.0123456789"},
      {"X.\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19", "x.\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"},
      {"X.\x10\x11\x12\x13\x14\x15\x16\x17\x18\x39", "<none>"},
      {"B1", "b1"},
      {"B\x11", "B\x11"},
  };
  for (const auto& [dos_name, host_name] : cases) EXPECT_EQ(Found(listing, dos_name), host_name) << dos_name;
  listing.Removed("A1@_.TXT");
  EXPECT_EQ(Found(listing, "A1@_.TXT"), "a1@_.txt");
}

TEST(DirectoryListing, FollowsTheProgramsOwnChanges) {
  DirectoryListing listing = ListingOf({{"old.dat", Kind::Regular}, {"keep.dat", Kind::Regular}});
  listing.Added("NEW.DAT", Kind::Regular);
  EXPECT_EQ(Found(listing, "NEW.DAT"), "NEW.DAT");
  EXPECT_EQ(listing.Size(), 3u);

  listing.Removed("old.dat");
  EXPECT_EQ(Found(listing, "OLD.DAT"), "<none>");
  listing.Removed("NEW.DAT");
  EXPECT_EQ(Found(listing, "NEW.DAT"), "<none>");
  EXPECT_EQ(listing.Size(), 1u);

  listing.Added("old.dat", Kind::Regular);  // back again under its old name
  EXPECT_EQ(Found(listing, "OLD.DAT"), "old.dat");
  listing.Added("KEEP.DAT", Kind::Regular);  // an exact name beside a folded one wins
  EXPECT_EQ(Found(listing, "KEEP.DAT"), "KEEP.DAT");
  listing.Removed("KEEP.DAT");
  EXPECT_EQ(Found(listing, "KEEP.DAT"), "keep.dat");
  listing.Removed("missing.dat");  // nothing to remove: no change
  EXPECT_EQ(listing.Size(), 2u);

  std::vector<HostDirEntry> fresh{{"other.dat", Kind::Regular}};
  listing.Load(fresh);  // a new listing replaces every change
  EXPECT_EQ(Found(listing, "OLD.DAT"), "<none>");
  EXPECT_EQ(Found(listing, "OTHER.DAT"), "other.dat");
  EXPECT_EQ(listing.Size(), 1u);
}

std::string UpperText(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Names are compared eight bytes at a time: against a plain search of the same names, for names
// of every length around a word, and bytes from 80h whose low bits look like letters.
// A directory read again is kept only when a Load of the new reading would make the same
// listing: any other name, order, split of the same bytes or kind, or a change of the program's
// own since, is loaded anew.
TEST(DirectoryListing, TellsWhetherAReadingIsWhatItWasLoadedFrom) {
  const std::vector<HostDirEntry> loaded = {
      {"ab", Kind::Regular}, {"c", Kind::Directory}, {"Game.Zip", Kind::Unknown}, {"GAME.ZIP", Kind::Regular}};
  struct Case {
    const char* what;
    std::vector<HostDirEntry> reading;
    bool same;
  };
  const Case cases[] = {
      {"the same reading", loaded, true},
      {"another order", {loaded[1], loaded[0], loaded[2], loaded[3]}, false},
      {"another order of names that fold equal", {loaded[0], loaded[1], loaded[3], loaded[2]}, false},
      {"the same bytes split otherwise",
       {{"a", Kind::Regular}, {"bc", Kind::Directory}, loaded[2], loaded[3]},
       false},
      {"another kind", {loaded[0], {"c", Kind::Regular}, loaded[2], loaded[3]}, false},
      {"a name more", {loaded[0], loaded[1], loaded[2], loaded[3], {"d", Kind::Regular}}, false},
      {"a name fewer", {loaded[0], loaded[1], loaded[2]}, false},
      {"a name renamed to one as long", {loaded[0], {"C", Kind::Directory}, loaded[2], loaded[3]}, false},
      {"an empty name in place of one", {loaded[0], {"", Kind::Directory}, loaded[2], loaded[3]}, false},
      {"nothing at all", {}, false},
  };
  for (const auto& c : cases) {
    DirectoryListing listing = ListingOf(loaded);
    EXPECT_EQ(listing.IsLoadOf(c.reading), c.same) << c.what;
  }
  EXPECT_TRUE(ListingOf({}).IsLoadOf({}));

  DirectoryListing removed = ListingOf(loaded);
  removed.Removed("c");
  EXPECT_FALSE(removed.IsLoadOf(loaded)) << "a name removed since";
  EXPECT_FALSE(removed.IsLoadOf({loaded[0], loaded[2], loaded[3]})) << "a name removed since";
  DirectoryListing added = ListingOf(loaded);
  added.Added("new", Kind::Regular);
  EXPECT_FALSE(added.IsLoadOf(loaded)) << "a name added since";
  DirectoryListing again = ListingOf(loaded);
  std::vector<HostDirEntry> reading = {{"x", Kind::Regular}};
  again.Load(reading);
  EXPECT_TRUE(again.IsLoadOf({{"x", Kind::Regular}})) << "the latest Load is the one compared";
  EXPECT_FALSE(again.IsLoadOf(loaded)) << "the latest Load is the one compared";
}

// The bytes of a name read again are compared a word at a time for some lengths: a change of any
// one byte, of a name of any length around a word or two, makes a reading another.
TEST(DirectoryListing, TellsAReadingWithAnyOneByteChangedFromItsLoad) {
  for (size_t length = 1; length <= 20; ++length) {
    std::string name;
    for (size_t i = 0; i < length; ++i) name.push_back(static_cast<char>('A' + i));
    const std::vector<HostDirEntry> loaded = {{"FIRST", Kind::Regular}, {name, Kind::Regular}, {"Z", Kind::Regular}};
    DirectoryListing listing = ListingOf(loaded);
    EXPECT_TRUE(listing.IsLoadOf(loaded)) << name;
    for (size_t at = 0; at < length; ++at) {
      std::vector<HostDirEntry> reading = loaded;
      reading[1].name[at] = '0';
      EXPECT_FALSE(listing.IsLoadOf(reading)) << name << " changed at " << at;
    }
  }
}

TEST(DirectoryListing, FindAgreesWithAPlainSearch) {
  std::mt19937 random(20240612);
  const std::string letters = std::string("aAbBzZyY09_.~") + "\xe1\xc1\xfa\xda\x80\xff";
  auto random_name = [&] {
    std::string name;
    size_t length = 1 + random() % 20;
    for (size_t i = 0; i < length; ++i) name.push_back(letters[random() % letters.size()]);
    return name;
  };
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<HostDirEntry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
      std::string name = random_name();
      if (!names.empty() && random() % 4 == 0) {  // another spelling of a name already there
        name = names[random() % names.size()];
        for (char& c : name) {
          if (random() % 2 == 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
      }
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      names.push_back(name);
      entries.push_back({name, Kind::Regular});
    }
    DirectoryListing listing = ListingOf(entries);
    for (int query = 0; query < 80; ++query) {
      std::string dos_name = UpperText(query % 2 == 0 ? names[random() % names.size()] : random_name());
      std::optional<std::string> expected;
      for (const std::string& name : names) {
        if (UpperText(name) == dos_name && (!expected || name < *expected)) expected = name;
      }
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << dos_name);
      ASSERT_EQ(Found(listing, dos_name), expected.value_or("<none>"));
    }
  }
}

// A slot holds where its names begin in as many bits as the listing's size needs, and bits of the
// hash in the rest: sizes about each power of two, with names that fold equal among them.
TEST(DirectoryListing, FindsEveryNameWhateverTheListingsSize) {
  for (size_t size : {1, 2, 3, 4, 63, 64, 65, 127, 128, 1023, 1024, 1025, 4096, 4097}) {
    std::vector<HostDirEntry> entries;
    std::map<std::string, std::string> first_by_fold;
    for (size_t i = 0; i < size; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, i % 5 == 4 ? "FILE%05zu.Txt" : "file%05zu.txt", i % 5 == 4 ? i - 1 : i);
      entries.push_back({name, Kind::Regular});
      auto [it, added] = first_by_fold.emplace(UpperText(name), name);
      if (!added && std::string(name) < it->second) it->second = name;
    }
    DirectoryListing listing = ListingOf(entries);
    SCOPED_TRACE(testing::Message() << size << " names");
    ASSERT_EQ(listing.Size(), size);
    for (const auto& [fold, first] : first_by_fold) ASSERT_EQ(Found(listing, fold), first) << fold;
    for (size_t i = size; i < size + 50; ++i) {
      char absent[32];
      std::snprintf(absent, sizeof absent, "FILE%05zu.TXT", i);
      ASSERT_EQ(Found(listing, absent), "<none>") << absent;
    }
  }
}

TEST(DirectoryListing, HundredThousandNamesCostAFewMegabytes) {
  std::vector<HostDirEntry> entries;
  for (int i = 0; i < 100000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "upload%06d.zip", i);
    entries.push_back({name, Kind::Regular});
  }
  DirectoryListing listing = ListingOf(std::move(entries));
  EXPECT_EQ(listing.Size(), 100000u);
  EXPECT_LT(listing.RetainedBytes(), 3u * 1024 * 1024);
  EXPECT_EQ(Found(listing, "UPLOAD054321.ZIP"), "upload054321.zip");
  EXPECT_EQ(Found(listing, "UPLOAD100000.ZIP"), "<none>");
}

}  // namespace
}  // namespace vozudo::platform
