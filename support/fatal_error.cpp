#include "support/fatal_error.h"

#include <algorithm>
#include <utility>

#include "support/error_catalogue.h"

namespace vozudo::support {

namespace {

constexpr char kModuleName[] = "VOZUDO10";

void AppendHex4(ReportText& out, uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.Append(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

void RaiseFatal(int number, ErrorLocation where) {
  throw FatalError{static_cast<uint16_t>(number), where, {}};
}

void RaiseFatal(int number, ErrorLocation where, FailedFile file) {
  throw FatalError{static_cast<uint16_t>(number), where, std::move(file)};
}

void RaiseFatal(int number, ErrorLocation where, FailedFile file, std::string_view cause) {
  throw FatalError{static_cast<uint16_t>(number), where, std::move(file), cause};
}

std::string_view ErrorMessage(uint16_t code) {
  // The high byte is the class and the low byte the number: 0x9802 looks up class 0x98, number 2.
  if (code >= kStartupCodes) return CatalogueText(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
  // Codes above 255 are clamped, since a plain cast would drop the high byte and let 309 pass for
  // 53, "File not found".
  return CatalogueText(kClassErrors, code > 0xFF ? 0xFF : static_cast<uint8_t>(code));
}

// The catalogue's texts all fit; a longer one would be cut, never written past the end.
void ReportText::Append(std::string_view text) {
  size_t take = std::min(text.size(), kCapacity - length_);
  std::copy_n(text.data(), take, bytes_.data() + length_);
  length_ += take;
}

ReportText ErrorReport(const FatalError& error) {
  ReportText out;
  out.Append("\r\n");
  out.Append(ErrorMessage(error.code));
  if (error.code >= kStartupCodes) {
    out.Append("\r\n");
    return out;
  }
  out.Append(CatalogueText(kClassReport, 8));
  out.Append(CatalogueText(kClassReport, 11));
  out.Append(kModuleName);
  out.Append(CatalogueText(kClassReport, 12));
  AppendHex4(out, error.where.segment);
  out.Append(':');
  AppendHex4(out, error.where.offset);
  out.Append("\r\n");
  return out;
}

}  // namespace vozudo::support
