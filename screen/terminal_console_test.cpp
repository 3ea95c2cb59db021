// Tests of the terminal console's life: untouched before its first use, restored once after.
#include "screen/terminal_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/file_bytes.h"

namespace vozudo::screen {
namespace {

constexpr support::ErrorLocation kWhere{0x0002, 0x0999};
// Both line ends are part of the text, so a byte-for-byte match also proves that nothing was sent
// around the report.
const std::string kReport = "\r\nFile not found in module VOZUDO10 at address 0001:0021\r\n";

// A terminal description for a known terminal, written into a temporary file.
class TerminalOnFile : public testing::Test {
 protected:
  void SetUp() override {
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    if (const char* term = std::getenv("TERM")) saved_term_ = term;
    setenv("TERM", "xterm", 1);
    file_ = std::tmpfile();
    out_.emplace(fileno(file_));
    auto renderer = TerminalRenderer::Open(*out_);
    // A skip here leaves console_ empty, yet TearDown still runs and puts TERM back.
    if (!renderer) GTEST_SKIP() << "no terminal description for xterm";
    console_.emplace(*out_, std::move(renderer));
  }
  void TearDown() override {
    // The renderer inside the console keeps a reference to out_, and out_ writes to the file's
    // descriptor, so they go in this order.
    console_.reset();
    out_.reset();
    std::fclose(file_);
    if (saved_term_) {
      setenv("TERM", saved_term_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }
  std::string Written() {
    // Bytes still buffered in out_ would otherwise be missing from the file.
    out_->Flush();
    return test_support::DescriptorBytes(fileno(file_));
  }

  std::optional<std::string> saved_term_;
  std::FILE* file_ = nullptr;
  std::optional<platform::StdOutput> out_;
  std::optional<TerminalConsole> console_;
};

TEST_F(TerminalOnFile, ReportBeforeFirstUseGoesOutAsItIs) {
  console_->WriteSystemText(kReport);
  console_->WriteSystemText("\r\nHit any key to return to system");
  console_->Present();
  console_->Restore();
  EXPECT_EQ(Written(), kReport + "\r\nHit any key to return to system");
}

TEST_F(TerminalOnFile, RefusedFirstPlacementLeavesTheTerminalUntouched) {
  // Rows count from 1, so row 0 is refused. The refused call must not count as the first use: the
  // report after it still goes out raw.
  EXPECT_THROW(console_->MoveCursor(0, 1, kWhere), support::FatalError);
  console_->WriteSystemText(kReport);
  console_->Restore();
  EXPECT_EQ(Written(), kReport);
}

TEST_F(TerminalOnFile, AfterFirstUseTheScreenIsDrawnAndRestoredOnce) {
  console_->ClearScreen();
  console_->WriteText("Completed...", true);
  console_->Present();
  std::string drawn = Written();
  EXPECT_NE(drawn.find("Completed..."), std::string::npos);
  console_->WriteSystemText(kReport);
  console_->Restore();
  // Written() gives the file from its start, so the search below begins at drawn.size() to see
  // only what came after the first draw.
  std::string restored = Written();
  // The report is drawn into the screen, not sent as it is.
  EXPECT_NE(restored.find("VOZUDO10", drawn.size()), std::string::npos);
  EXPECT_EQ(restored.find(kReport), std::string::npos);
  console_->Restore();
  EXPECT_EQ(Written(), restored);
}

// The layout leaves a placement out only where the console says it is nothing.
TEST_F(TerminalOnFile, SaysItPlacesTheCursor) { EXPECT_TRUE(console_->PlacesCursor()); }

TEST(OpenConsoleChoice, StreamWhenNotATerminalOrWithoutADescription) {
  // With false the output is no terminal; with true it is, but TERM=dumb has no usable
  // description. Both must give the same bytes.
  for (bool is_terminal : {false, true}) {
    SCOPED_TRACE(is_terminal);
    std::optional<std::string> saved;
    if (const char* term = std::getenv("TERM")) saved = term;
    setenv("TERM", "dumb", 1);
    std::FILE* file = std::tmpfile();
    {
      // The block destroys the console and then its output before the file is read.
      platform::StdOutput out(fileno(file));
      auto console = OpenConsole(out, is_terminal);
      console->ClearScreen();
      console->MoveCursor(3, 3, kWhere);
      console->PutChars("a\nb");
      console->Restore();
    }
    // Sixteen bytes leave room beyond the four expected, so stray output from ClearScreen or
    // MoveCursor would show up in the comparison.
    std::string bytes(16, '\0');
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    EXPECT_EQ(bytes, "a\r\nb");
    std::fclose(file);
    if (saved) {
      setenv("TERM", saved->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }
}

}  // namespace
}  // namespace vozudo::screen
