// The error report is made without allocating: it is also the report of a run whose memory has
// run out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "support/error_locations.h"
#include "support/fatal_error.h"

namespace {

// Counts the allocations made while `counting` is set; the rest of the test binary is unaffected.
bool counting = false;
size_t allocations = 0;

}  // namespace

void* operator new(size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace vozudo::support {
namespace {

// Every code a run can end with, each report whole: no message of the catalogue is cut.
TEST(ErrorReportAllocation, EveryReportWholeAndWithoutAllocating) {
  for (uint32_t code = 1; code <= 0xFF; ++code) {
    FatalError error{static_cast<uint16_t>(code), site::kProbeOpen, {}};
    allocations = 0;
    counting = true;
    ReportText report = ErrorReport(error);
    counting = false;
    EXPECT_EQ(allocations, 0u) << code;
    EXPECT_EQ(report.View(),
              "\r\n" + std::string(ErrorMessage(error.code)) + " in module VOZUDO10 at address 0001:0302\r\n");
  }
  for (uint16_t code : {uint16_t{0x9800}, kStartupOutOfMemory}) {
    allocations = 0;
    counting = true;
    ReportText report = ErrorReport(FatalError{code, {}, {}});
    counting = false;
    EXPECT_EQ(allocations, 0u) << code;
    EXPECT_EQ(report.View(), "\r\n" + std::string(ErrorMessage(code)) + "\r\n");
  }
}

}  // namespace
}  // namespace vozudo::support
