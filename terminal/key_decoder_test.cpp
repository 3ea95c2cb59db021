// The key decoder against the byte sequences that real terminals send.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "terminal/terminal_description.h"

namespace vozudo::platform {

// Feeds byte sequences to KeyDecoder and compares the keys that come out with expected character
// and scan codes. Apart from the two tests that teach sequences, the decoder has no definitions,
// so those results come from the built-in rules alone. The table tests carry a label with each
// case, and it is printed with a failure. The last test takes its sequences from the terminal
// descriptions on the machine, chosen through the TERM variable, which a scope guard sets and puts
// back. PrintTo stands in the namespace of KeyPress, outside the unnamed one, because googletest
// finds it by argument-dependent lookup.
void PrintTo(const KeyPress& key, std::ostream* os) {
  *os << "{" << int(key.character) << ", 0x" << std::hex << int(key.scan) << std::dec << "}";
}

namespace {

struct OneKey {
  const char* what;
  // A std::string rather than a C string, because the NUL case needs a length: std::string(1,
  // '\0') holds one byte, while the literal "\0" would convert to an empty string and decode to no
  // key.
  std::string bytes;
  // Some codes are computed, not looked up: Alt-1 is the scan code 0x02 of the digit plus 0x76,
  // giving 0x78. ESC [ 25 ~ becomes function key 25 - 22 + 12 = 15, which is Shift-F3, 0x56. ESC [
  // alone has only two bytes, too few for a control sequence, so it falls through to Alt with the
  // scan code of the bracket, 0x1A.
  KeyPress key;
};

// One key per read, as a terminal sends it for one key press.
const OneKey kOneKey[] = {
    {"letter", "a", {'a', 0x1E}},
    {"capital letter", "A", {'A', 0x1E}},
    {"last letter row", "m", {'m', 0x32}},
    {"digit", "1", {'1', 0x02}},
    {"digit zero", "0", {'0', 0x0B}},
    {"shifted digit", "!", {'!', 0x02}},
    {"blank", " ", {' ', 0x39}},
    {"punctuation", "/", {'/', 0x35}},
    {"Enter", "\r", {13, 0x1C}},
    {"Ctrl-Enter (line feed)", "\n", {10, 0x1C}},
    {"Tab", "\t", {9, 0x0F}},
    {"Backspace as DEL", "\x7f", {8, 0x0E}},
    {"Backspace as BS", "\x08", {8, 0x0E}},
    {"lone Esc", "\x1b", {27, 0x01}},
    {"Ctrl-A", "\x01", {1, 0x1E}},
    {"Ctrl-C", "\x03", {3, 0x2E}},
    {"Ctrl-Z", "\x1a", {26, 0x2C}},
    {"Ctrl-2 (NUL)", std::string(1, '\0'), {0, 0x03}},
    {"Ctrl-backslash", "\x1c", {28, 0x2B}},
    {"byte above 127 passes", "\xe9", {0xE9, 0}},

    {"F1 SS3 (xterm)", "\x1bOP", {0, 0x3B}},
    {"F2 SS3", "\x1bOQ", {0, 0x3C}},
    {"F4 SS3", "\x1bOS", {0, 0x3E}},
    {"F1 VT220 (rxvt)", "\x1b[11~", {0, 0x3B}},
    {"F1 Linux console", "\x1b[[A", {0, 0x3B}},
    {"F5 Linux console", "\x1b[[E", {0, 0x3F}},
    {"F1 CSI (old xterm)", "\x1b[P", {0, 0x3B}},
    {"F5", "\x1b[15~", {0, 0x3F}},
    {"F6", "\x1b[17~", {0, 0x40}},
    {"F10", "\x1b[21~", {0, 0x44}},
    {"F11", "\x1b[23~", {0, 0x85}},
    {"F12", "\x1b[24~", {0, 0x86}},
    {"Shift-F1", "\x1b[1;2P", {0, 0x54}},
    {"Shift-F1 with the modifier in SS3", "\x1bO2P", {0, 0x54}},
    {"Shift-F5", "\x1b[15;2~", {0, 0x58}},
    {"Shift-F10", "\x1b[21;2~", {0, 0x5D}},
    {"Shift-F11", "\x1b[23;2~", {0, 0x87}},
    {"Shift-F12", "\x1b[24;2~", {0, 0x88}},
    {"Shift-F3 Linux console", "\x1b[25~", {0, 0x56}},
    {"Shift-F10 Linux console", "\x1b[34~", {0, 0x5D}},
    {"Shift-F11 rxvt", "\x1b[23$", {0, 0x87}},
    {"Ctrl-F1", "\x1b[1;5P", {0, 0x5E}},
    {"Ctrl-F1 rxvt", "\x1b[11^", {0, 0x5E}},
    {"Ctrl-F10", "\x1b[21;5~", {0, 0x67}},
    {"Ctrl-F11", "\x1b[23;5~", {0, 0x89}},
    {"Ctrl-F12", "\x1b[24;5~", {0, 0x8A}},
    {"Ctrl-Shift-F2 counts as Ctrl", "\x1b[1;6Q", {0, 0x5F}},
    {"Alt-F1", "\x1b[1;3P", {0, 0x68}},
    {"Alt-F10", "\x1b[21;3~", {0, 0x71}},
    {"Alt-F11", "\x1b[23;3~", {0, 0x8B}},
    {"Alt-F12", "\x1b[24;3~", {0, 0x8C}},
    {"Ctrl-Alt-F3 counts as Alt", "\x1b[1;7R", {0, 0x6A}},
    {"Meta-F4 counts as Alt", "\x1b[1;9S", {0, 0x6B}},

    {"Up CSI", "\x1b[A", {0, 0x48}},
    {"Up SS3 (application keys)", "\x1bOA", {0, 0x48}},
    {"Down", "\x1b[B", {0, 0x50}},
    {"Right", "\x1b[C", {0, 0x4D}},
    {"Left", "\x1b[D", {0, 0x4B}},
    {"Left SS3", "\x1bOD", {0, 0x4B}},
    {"Home CSI H", "\x1b[H", {0, 0x47}},
    {"Home SS3 H", "\x1bOH", {0, 0x47}},
    {"Home VT220", "\x1b[1~", {0, 0x47}},
    {"Home rxvt", "\x1b[7~", {0, 0x47}},
    {"End CSI F", "\x1b[F", {0, 0x4F}},
    {"End SS3 F", "\x1bOF", {0, 0x4F}},
    {"End VT220", "\x1b[4~", {0, 0x4F}},
    {"End rxvt", "\x1b[8~", {0, 0x4F}},
    {"Page Up", "\x1b[5~", {0, 0x49}},
    {"Page Down", "\x1b[6~", {0, 0x51}},
    {"Insert", "\x1b[2~", {0, 0x52}},
    {"Delete", "\x1b[3~", {0, 0x53}},
    {"Shift-Up is Up", "\x1b[1;2A", {0, 0x48}},
    {"Shift-Up rxvt is Up", "\x1b[a", {0, 0x48}},
    {"Ctrl-Left", "\x1b[1;5D", {0, 0x73}},
    {"Ctrl-Right", "\x1b[1;5C", {0, 0x74}},
    {"Ctrl-End", "\x1b[1;5F", {0, 0x75}},
    {"Ctrl-Page Down", "\x1b[6;5~", {0, 0x76}},
    {"Ctrl-Home", "\x1b[1;5H", {0, 0x77}},
    {"Ctrl-Page Up", "\x1b[5;5~", {0, 0x84}},
    {"Ctrl-Up", "\x1b[1;5A", {0, 0x8D}},
    {"Ctrl-Down", "\x1b[1;5B", {0, 0x91}},
    {"Ctrl-Up rxvt", "\x1bOa", {0, 0x8D}},
    {"Ctrl-Left rxvt", "\x1bOd", {0, 0x73}},
    {"Ctrl-Page Up rxvt", "\x1b[5^", {0, 0x84}},
    {"Ctrl-Delete", "\x1b[3;5~", {0, 0x93}},
    {"Alt-Up", "\x1b[1;3A", {0, 0x98}},
    {"Alt-Delete", "\x1b[3;3~", {0, 0xA3}},
    {"keypad centre CSI E", "\x1b[E", {0, 0x4C}},
    {"keypad centre SS3 E", "\x1bOE", {0, 0x4C}},
    {"keypad centre CSI G", "\x1b[G", {0, 0x4C}},
    {"keypad Enter", "\x1bOM", {13, 0x1C}},
    {"keypad 0 as Insert", "\x1bOp", {0, 0x52}},
    {"keypad 8 as Up", "\x1bOx", {0, 0x48}},
    {"keypad 5 as the centre key", "\x1bOu", {0, 0x4C}},
    {"keypad minus", "\x1bOm", {'-', 0x4A}},
    {"Shift-Tab", "\x1b[Z", {0, 0x0F}},

    {"Alt-a", "\x1b" "a", {0, 0x1E}},
    {"Alt-Shift-A", "\x1b" "A", {0, 0x1E}},
    {"Alt-q", "\x1bq", {0, 0x10}},
    {"Alt-p", "\x1bp", {0, 0x19}},
    {"Alt-l", "\x1bl", {0, 0x26}},
    {"Alt-z", "\x1bz", {0, 0x2C}},
    {"Alt-m", "\x1bm", {0, 0x32}},
    {"Alt-1", "\x1b" "1", {0, 0x78}},
    {"Alt-9", "\x1b" "9", {0, 0x80}},
    {"Alt-0", "\x1b" "0", {0, 0x81}},
    {"Alt-minus", "\x1b-", {0, 0x82}},
    {"Alt-equals", "\x1b=", {0, 0x83}},
    {"Alt-bracket", "\x1b]", {0, 0x1B}},
    {"Alt-Backspace DEL", "\x1b\x7f", {0, 0x0E}},
    {"Alt-Backspace BS", "\x1b\x08", {0, 0x0E}},
    {"ESC Tab is Shift-Tab (Linux console)", "\x1b\t", {0, 0x0F}},
    {"Alt-Enter", "\x1b\r", {0, 0x1C}},
    {"Alt-[ at the end of the read", "\x1b[", {0, 0x1A}},
    {"Alt-O at the end of the read", "\x1bO", {0, 0x18}},

    {"unknown numbered key", "\x1b[99~", {0, 0}},
    {"unknown final byte", "\x1b[1;5y", {0, 0}},
    {"private sequence (a terminal's reply)", "\x1b[?1;2c", {0, 0}},
    {"sequence with an intermediate byte", "\x1b[1 q", {0, 0}},
    {"unfinished sequence", "\x1b[1;5", {0, 0}},
    {"unknown SS3 final", "\x1bOz", {0, 0}},
    {"unknown Linux console key", "\x1b[[Z", {0, 0}},
};

TEST(KeyDecoderTest, DecodesEachKeyOfOneRead) {
  KeyDecoder decoder;
  // One decoder serves the whole table, since Decode is const and keeps nothing from one read to
  // the next.
  for (const OneKey& c : kOneKey) {
    std::vector<KeyPress> keys = decoder.Decode(c.bytes);
    // Fatal, because keys[0] below does not exist when nothing was decoded. It also stops the
    // loop, so rows after the first wrong count are not run.
    ASSERT_EQ(keys.size(), 1u) << c.what;
    EXPECT_EQ(keys[0], c.key) << c.what;
  }
}

// A read and the exact list of keys it must give, in order. The tests further down also use it for
// single keys, where comparing whole vectors catches a surplus or missing key without a separate
// size check.
struct ManyKeys {
  const char* what;
  std::string bytes;
  std::vector<KeyPress> keys;
};

// These rows fix where one key ends and the next begins. In ESC [ 1 ; 5 CR the parameters run up
// to index 4 and CR is no final byte, so five bytes are consumed as an unknown key and CR is
// decoded afresh as Enter. In ESC ESC [ B the second byte is neither printable nor one of the
// special Alt codes, so the first ESC takes one byte only and the sequence behind it stays intact.
const ManyKeys kManyKeys[] = {
    {"nothing", "", {}},
    {"typed ahead", "ab\r", {{'a', 0x1E}, {'b', 0x30}, {13, 0x1C}}},
    {"repeated cursor keys", "\x1b[A\x1b[A\x1bOB", {{0, 0x48}, {0, 0x48}, {0, 0x50}}},
    {"key after a sequence", "\x1b[Ax", {{0, 0x48}, {'x', 0x2D}}},
    {"Esc pressed twice", "\x1b\x1b", {{27, 0x01}, {27, 0x01}}},
    {"Esc before a sequence", "\x1b\x1b[B", {{27, 0x01}, {0, 0x50}}},
    {"Esc before a control code", "\x1b\x01", {{27, 0x01}, {1, 0x1E}}},
    {"Esc before a byte above 127", "\x1b\xe9", {{27, 0x01}, {0xE9, 0}}},
    {"letter then lone Esc", "q\x1b", {{'q', 0x10}, {27, 0x01}}},
    {"unknown sequence is consumed whole", "\x1b[200~a", {{0, 0}, {'a', 0x1E}}},
    {"reply consumed whole", "\x1b[?62;c\r", {{0, 0}, {13, 0x1C}}},
    {"a broken sequence gives up at the odd byte", "\x1b[1;5\r", {{0, 0}, {13, 0x1C}}},
    {"rxvt '$' ends its sequence", "\x1b[2$x", {{0, 0x52}, {'x', 0x2D}}},
    {"UTF-8 character, byte by byte", "\xc3\xa9", {{0xC3, 0}, {0xA9, 0}}},
};

TEST(KeyDecoderTest, DecodesReadsOfSeveralKeys) {
  KeyDecoder decoder;
  for (const ManyKeys& c : kManyKeys) {
    EXPECT_EQ(decoder.Decode(c.bytes), c.keys) << c.what;
  }
}

// The cursor keys, Home, End, the centre key and F1 to F4 mean the same in either form, with
// every modifier parameter; the keys only one form has stay its own.
TEST(KeyDecoderTest, CsiAndSs3FormsOfTheSharedKeysAgree) {
  KeyDecoder decoder;
  // The final bytes that SharedFinalKey accepts. A byte added there belongs here too, or the
  // agreement of the two forms goes untested for it.
  for (char final_byte : std::string("ABCDHFEPQRS")) {
    // Parameter 1 means no modifier, 2 to 8 are the combinations of Shift, Alt and Ctrl, and 9 is
    // Meta alone, which is read as Alt. For example 6 gives bits 5, Shift and Ctrl, and Ctrl wins:
    // with A the key is 0x8D.
    for (int parameter = 1; parameter <= 9; ++parameter) {
      std::string modifier = std::to_string(parameter);
      std::vector<KeyPress> csi = decoder.Decode("\x1b[1;" + modifier + final_byte);
      // The CSI form takes its modifier from the second number and the SS3 form from its last, so
      // "1;5" and "5" must lead to the same key.
      EXPECT_EQ(decoder.Decode("\x1bO" + modifier + final_byte), csi) << final_byte << " " << parameter;
      ASSERT_EQ(csi.size(), 1u);
      // Two unknown keys would also be equal, so agreement alone does not show that the sequence
      // was recognised.
      EXPECT_NE(csi[0], (KeyPress{0, 0})) << final_byte << " " << parameter;
    }
  }
  // Here the two forms must differ or fail. The lower-case cursor letters are the delicate ones:
  // in CSI they stand for Shift, which gives the plain scan code, and in SS3 for Ctrl, so b is
  // 0x50 in one and 0x91 in the other.
  const ManyKeys only_one_form[] = {
      {"CSI G is the centre key", "\x1b[G", {{0, 0x4C}}},
      {"SS3 G is no key", "\x1bOG", {{0, 0}}},
      {"CSI Z is Shift-Tab", "\x1b[Z", {{0, 0x0F}}},
      {"SS3 Z is no key", "\x1bOZ", {{0, 0}}},
      {"CSI b is rxvt's Shift-Down", "\x1b[b", {{0, 0x50}}},
      {"SS3 b is rxvt's Ctrl-Down", "\x1bOb", {{0, 0x91}}},
      {"CSI c is rxvt's Shift-Right", "\x1b[c", {{0, 0x4D}}},
      {"SS3 c is rxvt's Ctrl-Right", "\x1bOc", {{0, 0x74}}},
      {"CSI e is no key", "\x1b[e", {{0, 0}}},
      {"SS3 e is no key", "\x1bOe", {{0, 0}}},
      {"CSI M is no key", "\x1b[M", {{0, 0}}},
      {"SS3 X is the keypad's equals", "\x1bOX", {{'=', 0x0D}}},
      {"CSI T is no key", "\x1b[T", {{0, 0}}},
      {"SS3 T is no key", "\x1bOT", {{0, 0}}},
  };
  for (const ManyKeys& c : only_one_form) EXPECT_EQ(decoder.Decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoderTest, DefinedSequencesFillWhatTheCommonFormsLack) {
  // Function key numbers fold into twelves: kf30 gives (30 - 1) % 12 + 1 = 6 with Ctrl, 0x63, and
  // kf52 gives 4 with Alt, 0x6B.
  std::map<std::string, std::string> description = {
      {"kcuu1", "\x1b" "A"},       // VT52-style: would otherwise be Alt-Shift-A
      {"kf1", "\x1b[200z"},         // a form the common rules do not know
      {"kcud1", "\x1b[A"},          // contradicts the common form, which wins
      {"kf13", "\x1bxyz"},          // F13 is Shift-F1
      {"kf30", "\x1b#6"},           // F25 to F36 are Ctrl-F1 to Ctrl-F12
      {"kf52", "\x1b#7"},           // F49 to F60 are Alt-F1 to Alt-F12
      {"kLFT5", "\x1b" "c5"},       // extended Ctrl-Left
      {"kbs", "\x7f"},              // single bytes are decoded by the common rules anyway
  };
  KeyDecoder decoder;
  // A name absent from the map gives an empty string, which DefineTerminalKeys skips. That keeps
  // the many capabilities it asks for, but this description lacks, from being defined.
  DefineTerminalKeys(decoder, [&description](const char* name) {
    auto found = description.find(name);
    return found == description.end() ? std::string() : found->second;
  });
  // ESC A has two bytes, so it skips the control sequence rules and meets the definitions before
  // the Alt rule. ESC [ 200 z is first read as unknown and only then looked up. ESC x is shorter
  // than the defined ESC x y z, so it does not match and remains Alt-x.
  const ManyKeys cases[] = {
      {"VT52 cursor up", "\x1b" "A", {{0, 0x48}}},
      {"unknown CSI defined", "\x1b[200z", {{0, 0x3B}}},
      {"common form kept", "\x1b[A", {{0, 0x48}}},
      {"longest definition first", "\x1bxyz", {{0, 0x54}}},
      {"Ctrl-F6 from its number", "\x1b#6", {{0, 0x63}}},
      {"Alt-F4 from its number", "\x1b#7", {{0, 0x6B}}},
      {"extended capability", "\x1b" "c5", {{0, 0x73}}},
      {"prefix of a definition is still Alt", "\x1bx", {{0, 0x2D}}},
      {"undefined Alt-letter", "\x1b" "b", {{0, 0x30}}},
      {"DEL", "\x7f", {{8, 0x0E}}},
  };
  for (const ManyKeys& c : cases) EXPECT_EQ(decoder.Decode(c.bytes), c.keys) << c.what;
}

// Define must erase the earlier entry before inserting. A new entry goes behind those of equal
// length and MatchDefined returns the first match, so without the erasing the old key, 0x48, would
// still be found.
TEST(KeyDecoderTest, LaterDefinitionOfTheSameSequenceReplacesTheEarlier) {
  KeyDecoder decoder;
  decoder.Define("\x1b" "A", {0, 0x48});
  decoder.Define("\x1b" "A", {0, 0x50});
  EXPECT_EQ(decoder.Decode("\x1b" "A"), (std::vector<KeyPress>{{0, 0x50}}));
}

// The common rules alone, with no definitions taught, against the key definitions in the
// descriptions of real terminals.
struct Capability {
  // The terminfo name of the capability, passed to the description to get the bytes the terminal
  // sends.
  const char* name;
  KeyPress key;
};

// Keys without modifiers, expected to decode alike whichever of the listed terminals sends them.
// Capabilities a terminal lacks are passed over.
const Capability kCommonCapabilities[] = {
    {"kcuu1", {0, 0x48}}, {"kcud1", {0, 0x50}}, {"kcub1", {0, 0x4B}}, {"kcuf1", {0, 0x4D}},
    {"khome", {0, 0x47}}, {"kend", {0, 0x4F}},  {"kpp", {0, 0x49}},   {"knp", {0, 0x51}},
    {"kich1", {0, 0x52}}, {"kdch1", {0, 0x53}}, {"kcbt", {0, 0x0F}},  {"kf1", {0, 0x3B}},
    {"kf2", {0, 0x3C}},   {"kf3", {0, 0x3D}},   {"kf4", {0, 0x3E}},   {"kf5", {0, 0x3F}},
    {"kf6", {0, 0x40}},   {"kf7", {0, 0x41}},   {"kf8", {0, 0x42}},   {"kf9", {0, 0x43}},
    {"kf10", {0, 0x44}},  {"kbs", {8, 0x0E}},
};

// xterm's numbering of modified function keys and its extended cursor-key capabilities.
const Capability kXtermCapabilities[] = {
    {"kf11", {0, 0x85}},  {"kf12", {0, 0x86}},  {"kf13", {0, 0x54}},  {"kf24", {0, 0x88}},
    {"kf25", {0, 0x5E}},  {"kf36", {0, 0x8A}},  {"kf49", {0, 0x68}},  {"kf60", {0, 0x8C}},
    {"kLFT5", {0, 0x73}}, {"kRIT5", {0, 0x74}}, {"kEND5", {0, 0x75}}, {"kNXT5", {0, 0x76}},
    {"kHOM5", {0, 0x77}}, {"kPRV5", {0, 0x84}}, {"kUP5", {0, 0x8D}},  {"kDN5", {0, 0x91}},
    {"kUP3", {0, 0x98}},  {"kDC5", {0, 0x93}},  {"kb2", {0, 0x4C}},   {"kent", {13, 0x1C}},
    {"ka1", {0, 0x47}},   {"ka3", {0, 0x49}},   {"kc1", {0, 0x4F}},   {"kc3", {0, 0x51}},
};

// Sets TERM for the length of a scope. Guards may nest, as in the last test: the inner one saves
// the value set by the outer, and destruction in reverse order brings back the first. The
// environment belongs to the whole process, so no other thread should be using it meanwhile.
class ScopedTerm {
 public:
  explicit ScopedTerm(const char* name) {
    const char* old = std::getenv("TERM");
    had_ = old != nullptr;
    // Copied before setenv runs, since the pointer from getenv may no longer be valid once the
    // variable is changed.
    if (had_) old_ = old;
    setenv("TERM", name, 1);
  }
  ~ScopedTerm() {
    if (had_) {
      setenv("TERM", old_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

 private:
  // Tells an unset TERM from one set to an empty string, so that the destructor removes the
  // variable in the first case and writes it back in the second.
  bool had_ = false;
  std::string old_;
};

// Checks the capabilities in the half-open range from begin to end. It returns void because the
// fatal googletest assertions require that, and such a failure leaves only this function, not the
// calling test.
void ExpectDecoded(const char* term, const Capability* begin, const Capability* end) {
  // Must come before Load, which is handed a descriptor but no terminal name.
  ScopedTerm scoped(term);
  auto description = TerminalDescription::Load(STDOUT_FILENO);
  ASSERT_NE(description, nullptr) << term;
  KeyDecoder decoder;
  int checked = 0;
  for (const Capability* c = begin; c != end; ++c) {
    std::string sequence = description->Text(c->name);
    if (sequence.empty()) continue;
    ++checked;
    // The whole sequence must make exactly one key; a sequence broken into several keys fails even
    // if the first is right.
    EXPECT_EQ(decoder.Decode(sequence), std::vector<KeyPress>{c->key}) << term << " " << c->name;
  }
  // Guards against a hollow pass: when a description yields ten capabilities or fewer, hardly
  // anything was compared.
  EXPECT_GT(checked, 10) << term;
}

TEST(KeyDecoderTest, CommonRulesKnowTheKeysOfRealTerminals) {
  for (const char* term : {"xterm-256color", "xterm", "tmux-256color", "screen", "linux", "vt220", "rxvt",
                           "rxvt-unicode", "putty"}) {
    // Set here as well as in ExpectDecoded, because the probe on the next line needs the name
    // before that function is entered.
    ScopedTerm scoped(term);
    if (!TerminalDescription::Load(STDOUT_FILENO)) continue;  // not installed here
    ExpectDecoded(term, std::begin(kCommonCapabilities), std::end(kCommonCapabilities));
  }
  // Not probed beforehand, unlike the terminals in the loop, so this run requires the
  // xterm-256color description to load.
  ExpectDecoded("xterm-256color", std::begin(kXtermCapabilities), std::end(kXtermCapabilities));
}

}  // namespace
}  // namespace vozudo::platform
