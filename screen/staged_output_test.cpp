// The staged output: pieces of every size come out whole and in order, across block boundaries.
#include "screen/staged_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vozudo::screen {
namespace {

std::string ReadBack(std::FILE* file) {
  std::string bytes;
  std::rewind(file);
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  return bytes;
}

TEST(StagedOutput, PiecesOfEverySizeInOrder) {
  std::vector<size_t> sizes;
  for (size_t size = 0; size <= 40; ++size) sizes.push_back(size);
  for (size_t size : {100, 4095, 4096, 4097, 10000, 3}) sizes.push_back(size);
  for (int round = 0; round < 300; ++round) sizes.push_back(static_cast<size_t>(round % 37));  // crosses blocks

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string expected;
  {
    platform::StdOutput out(fileno(file));
    StagedOutput staged(out);
    char next = 'a';
    for (size_t size : sizes) {
      std::string piece;
      for (size_t i = 0; i < size; ++i) {
        piece.push_back(next);
        next = next == 'z' ? 'a' : static_cast<char>(next + 1);
      }
      staged.Put(piece);
      expected += piece;
    }
    staged.Drain();
    out.Flush();
    EXPECT_EQ(ReadBack(file), expected);
    staged.Put("tail");  // what is still staged at the end is handed on then
  }
  EXPECT_EQ(ReadBack(file), expected + "tail");
  std::fclose(file);
}

// A piece staged by a copy of the caller's goes in only where it fits the block's room and the
// copy gives true; otherwise nothing is staged, and nothing is handed on for want of room.
TEST(StagedOutput, CopiedPiecesOnlyWhereTheyFitAndTheCopyHolds) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    platform::StdOutput out(fileno(file));
    StagedOutput staged(out);
    auto copy = [](char* to, std::string_view bytes) {
      std::memcpy(to, bytes.data(), bytes.size());
      return true;
    };
    auto refuse = [](char* to, std::string_view bytes) {
      std::memset(to, '!', bytes.size());  // what a refused copy leaves is never staged
      return false;
    };
    EXPECT_TRUE(staged.PutCopied("abc", copy));
    EXPECT_FALSE(staged.PutCopied("def", refuse));
    const std::string most(4090, 'm');
    EXPECT_TRUE(staged.PutCopied(most, copy));
    EXPECT_FALSE(staged.PutCopied("1234", copy));  // 4097 bytes would not fit
    out.Flush();
    EXPECT_TRUE(ReadBack(file).empty());  // the refusals handed nothing on
    staged.Put("wxyz");
    out.Flush();
    EXPECT_TRUE(ReadBack(file) == "abc" + most);  // Put drained the block first
    staged.Drain();
    out.Flush();
    EXPECT_TRUE(ReadBack(file) == "abc" + most + "wxyz");
    // With a tail: both go in where both fit, or neither does.
    const std::string rest(4096 - 2 - 1, 'r');
    EXPECT_TRUE(staged.PutCopied<2>(rest, copy, "\r\n"));  // in an empty block: 1 byte left
    EXPECT_FALSE(staged.PutCopied<2>("", copy, "\r\n"));
    EXPECT_TRUE(staged.PutCopied(std::string_view("!"), copy));
    staged.Drain();
    out.Flush();
    EXPECT_TRUE(ReadBack(file) == "abc" + most + "wxyz" + rest + "\r\n!");
  }
  std::fclose(file);
}

}  // namespace
}  // namespace vozudo::screen
