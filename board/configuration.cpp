/*
 * Reads a text file through a buffer of up to 4096 bytes and cuts it into lines, from which the
 * database path is taken. ReadTextLine looks at each byte with Peek, which calls Fill when the
 * buffer is used up but never steps past a byte itself. Once ended_ is set, no further read is
 * made.
 */
#include "board/configuration.h"

#include "dosfs/ascii.h"
#include "support/error_catalogue.h"
#include "support/error_locations.h"

namespace vozudo::verify {

namespace error = support::error;
namespace site = support::site;

void TextFileReader::Fill(support::ErrorLocation where) {
  chunk_.resize(4096);
  size_t got = files_.ReadAt(file_, offset_, chunk_.data(), chunk_.size(), where);
  chunk_.resize(got);
  offset_ += static_cast<int64_t>(got);
  at_ = 0;
  // A short read only makes a smaller buffer; zero bytes end the data.
  if (got == 0) ended_ = true;
}

int TextFileReader::Peek(support::ErrorLocation where) {
  if (ended_) return -1;
  if (at_ == chunk_.size()) Fill(where);
  if (ended_) return -1;
  unsigned char byte = static_cast<unsigned char>(chunk_[at_]);
  if (byte == 0x1A) {  // Ctrl-Z ends the data; nothing behind it is read
    ended_ = true;
    return -1;
  }
  return byte;
}

std::string TextFileReader::ReadTextLine(support::ErrorLocation where) {
  // Only a missing first byte is refused: a last line without CR is still returned.
  if (Peek(where) < 0) files_.Refuse(file_, error::kInputPastEnd, where);
  std::string line;
  for (int byte = Peek(where); byte >= 0; byte = Peek(where)) {
    ++at_;
    if (byte == 0x00) continue;
    if (byte == 0x0D) {
      if (Peek(where) == 0x0A) ++at_;
      return line;
    }
    line.push_back(static_cast<char>(byte));
    // Thus A LF CR B stays one line of four bytes.
    if (byte == 0x0A && Peek(where) == 0x0D) {  // LF CR: the CR belongs to the line
      ++at_;
      line.push_back('\r');
    }
  }
  return line;
}

std::string ReadConfiguration(support::RunFiles& files) {
  files.OpenForReading(support::RunFile::Configuration, "VOZUDO.CFG", site::kOpenConfiguration);
  TextFileReader reader(files, support::RunFile::Configuration);
  reader.ReadTextLine(site::kReadConfigurationLine1);
  std::string path = reader.ReadTextLine(site::kReadConfigurationLine2);
  for (char& c : path) c = platform::AsciiUpper(c);
  files.Close(support::RunFile::Configuration, site::kCloseConfiguration);
  return path;
}

}  // namespace vozudo::verify
