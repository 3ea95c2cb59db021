#include "support/fatal_error.h"

#include <utility>

#include "support/error_catalogue.h"

namespace vozudo::support {

namespace {

constexpr char kModuleName[] = "VOZUDO10";

void AppendHex4(std::string& out, uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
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
  if (code >= kStartupCodes) return CatalogueText(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
  return CatalogueText(kClassErrors, code > 0xFF ? 0xFF : static_cast<uint8_t>(code));
}

std::string ErrorReport(const FatalError& error) {
  std::string out = "\r\n";
  out.append(ErrorMessage(error.code));
  if (error.code >= kStartupCodes) {
    out.append("\r\n");
    return out;
  }
  out.append(CatalogueText(kClassReport, 8));
  out.append(CatalogueText(kClassReport, 11));
  out.append(kModuleName);
  out.append(CatalogueText(kClassReport, 12));
  AppendHex4(out, error.where.segment);
  out.push_back(':');
  AppendHex4(out, error.where.offset);
  out.append("\r\n");
  return out;
}

}  // namespace vozudo::support
