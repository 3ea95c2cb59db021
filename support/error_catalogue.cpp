/*
 * Finds a message text by class and number together, scanning a constant table from the top until
 * both match.
 */
#include "support/error_catalogue.h"

namespace vozudo::support {

namespace {

// The number alone is no key: 7 is "Out of memory" in class 0x10 but the key prompt in class 0x80.
struct Entry {
  uint8_t cls;
  uint8_t number;
  std::string_view text;
};

// The spaces around the class 0x80 pieces matter, because the report joins them with none of its
// own. The texts are literals, so a returned view stays valid for the whole run.
constexpr Entry kCatalogue[] = {
    {0x10, 5, "Illegal function call"},
    {0x10, 7, "Out of memory"},
    {0x10, 14, "Out of string space"},
    {0x10, 24, "Device timeout"},
    {0x10, 25, "Device fault"},
    {0x10, 27, "Out of paper"},
    {0x10, 52, "Bad file name or number"},
    {0x10, 53, "File not found"},
    {0x10, 55, "File already open"},
    {0x10, 57, "Device I/O error"},
    {0x10, 61, "Disk full"},
    {0x10, 62, "Input past end of file"},
    {0x10, 64, "Bad file name"},
    {0x10, 67, "Too many files"},
    {0x10, 68, "Device unavailable"},
    {0x10, 70, "Permission denied"},
    {0x10, 71, "Disk not ready"},
    {0x10, 72, "Disk-media error"},
    {0x10, 75, "Path/File access error"},
    {0x10, 76, "Path not found"},
    {0x10, 255, "Unprintable error"},
    {0x80, 7, "Hit any key to return to system"},
    {0x80, 8, " in "},
    {0x80, 11, "module "},
    {0x80, 12, " at address "},
    {0x98, 0, "Requires DOS 2.10 or later"},
    {0x98, 2, "Out of memory"},
};

}  // namespace

std::string_view CatalogueText(uint8_t cls, uint8_t number) {
  for (const Entry& entry : kCatalogue) {
    if (entry.cls == cls && entry.number == number) return entry.text;
  }
  // Same text as entry 255 of class 0x10, so a caller cannot tell a miss from that entry.
  return "Unprintable error";
}

}  // namespace vozudo::support
