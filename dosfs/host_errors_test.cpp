// Tests of the errno -> DOS error number tables, operation by operation.
#include "dosfs/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "dosfs/dos_errors.h"

namespace vozudo::platform {
namespace {

using Op = HostOperation;
namespace e = dos_error;

// Checks the errno mapping from both ends: a table of single operation and errno pairs pins what
// each operation's own rules give, and loops over the operations pin what holds across them,
// namely device conditions and lack of memory. A last test checks the two predicates that the
// mapping is built on, directly. The tests share no state and touch no files, since errno values
// are passed in as plain numbers.
struct MappingCase {
  Op operation;
  int error;
  int expected;
};

TEST(DosErrorFor, MapsEachOperationsFailures) {
  // The same errno is listed under several operations on purpose, since its number depends on the
  // operation: ENOENT is "path not found" to Lookup and Create but "file not found" to
  // OpenForReading and Delete, and EROFS is an access error to OpenExisting but "permission
  // denied" to Create, Write, Sync and Delete. Rows such as EINVAL, which no table names, pin the
  // catch-all at a table's end. A change to the order of tests inside a table should show up here.
  const MappingCase cases[] = {
      {Op::Lookup, ENOENT, e::kPathNotFound},
      {Op::Lookup, ENOTDIR, e::kPathNotFound},
      {Op::Lookup, ELOOP, e::kPathNotFound},
      {Op::Lookup, ENAMETOOLONG, e::kPathNotFound},
      {Op::Lookup, EACCES, e::kPathFileAccessError},

      {Op::OpenForReading, ENOENT, e::kFileNotFound},
      {Op::OpenForReading, ENOTDIR, e::kPathNotFound},
      {Op::OpenForReading, EACCES, e::kPathFileAccessError},
      {Op::OpenForReading, EPERM, e::kPathFileAccessError},
      {Op::OpenForReading, EISDIR, e::kPathFileAccessError},
      {Op::OpenForReading, EMFILE, e::kPathFileAccessError},
      {Op::OpenForReading, ENFILE, e::kPathFileAccessError},
      {Op::OpenForReading, EBUSY, e::kPermissionDenied},
      {Op::OpenForReading, ETXTBSY, e::kPermissionDenied},
      {Op::OpenForReading, EAGAIN, e::kPermissionDenied},
      {Op::OpenForReading, EINVAL, e::kFileNotFound},
      {Op::OpenForReading, EOVERFLOW, e::kFileNotFound},

      {Op::OpenExisting, EACCES, e::kPathFileAccessError},
      {Op::OpenExisting, EPERM, e::kPathFileAccessError},
      {Op::OpenExisting, EROFS, e::kPathFileAccessError},
      {Op::OpenExisting, EBUSY, e::kPermissionDenied},
      {Op::OpenExisting, ETXTBSY, e::kPermissionDenied},
      {Op::OpenExisting, EAGAIN, e::kPermissionDenied},
      {Op::OpenExisting, ENOTDIR, e::kPathNotFound},
      {Op::OpenExisting, EMFILE, e::kPathFileAccessError},
      {Op::OpenExisting, ENFILE, e::kPathFileAccessError},
      {Op::OpenExisting, EINVAL, e::kPathFileAccessError},

      {Op::Create, ENOSPC, e::kTooManyFiles},
      {Op::Create, EDQUOT, e::kTooManyFiles},
      {Op::Create, EMLINK, e::kTooManyFiles},
      {Op::Create, EROFS, e::kPermissionDenied},
      {Op::Create, EACCES, e::kPathFileAccessError},
      {Op::Create, EPERM, e::kPathFileAccessError},
      {Op::Create, ENOENT, e::kPathNotFound},
      {Op::Create, ENOTDIR, e::kPathNotFound},
      {Op::Create, EMFILE, e::kPathFileAccessError},
      {Op::Create, EINVAL, e::kPathFileAccessError},

      {Op::Read, EAGAIN, e::kPermissionDenied},
      {Op::Read, EBUSY, e::kPermissionDenied},
      {Op::Read, EBADF, e::kPathFileAccessError},
      {Op::Read, EISDIR, e::kPathFileAccessError},
      {Op::Read, EINVAL, e::kPathFileAccessError},

      {Op::Write, ENOSPC, e::kDiskFull},
      {Op::Write, EDQUOT, e::kDiskFull},
      {Op::Write, EFBIG, e::kDiskFull},
      {Op::Write, EBADF, e::kPathFileAccessError},
      {Op::Write, EROFS, e::kPermissionDenied},
      {Op::Write, EAGAIN, e::kPermissionDenied},
      {Op::Write, EACCES, e::kPathFileAccessError},

      {Op::Sync, ENOSPC, e::kDiskFull},
      {Op::Sync, EDQUOT, e::kDiskFull},
      {Op::Sync, EROFS, e::kPermissionDenied},
      {Op::Sync, EINVAL, e::kPathFileAccessError},

      {Op::Close, ENOSPC, e::kDiskFull},
      {Op::Close, EDQUOT, e::kDiskFull},
      {Op::Close, EBADF, e::kPathFileAccessError},

      {Op::Delete, ENOENT, e::kFileNotFound},
      {Op::Delete, ENOTDIR, e::kPathNotFound},
      {Op::Delete, EACCES, e::kPathFileAccessError},
      {Op::Delete, EPERM, e::kPathFileAccessError},
      {Op::Delete, EISDIR, e::kPathFileAccessError},
      {Op::Delete, EROFS, e::kPermissionDenied},
      {Op::Delete, EBUSY, e::kPermissionDenied},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows every wrong
  // row; the message names the operation by its enumerator's position, 0 being Lookup.
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorFor(c.operation, c.error), c.expected)
        << "operation " << static_cast<int>(c.operation) << ", " << std::strerror(c.error);
  }
}

// A failing device is a "Device fault" to a write, forcing to disk included, and a "Device I/O
// error" to everything else; the other conditions are the same whatever the operation.
TEST(DosErrorFor, DeviceConditionsByOperation) {
  // Each pair is an errno and the DOS number expected for it. EIO is left out because its number
  // depends on the operation; it is checked by itself in the loop.
  const std::pair<int, int> conditions[] = {
      {ENXIO, e::kDeviceUnavailable}, {ENODEV, e::kDeviceUnavailable}, {ENOMEDIUM, e::kDiskNotReady},
      {EMEDIUMTYPE, e::kDiskMediaError}, {ETIMEDOUT, e::kDeviceTimeout},
  };
  // The operations are listed by hand, here and in the memory test below, so a new enumerator is
  // covered only once it is added to both lists.
  for (Op operation : {Op::Lookup, Op::OpenForReading, Op::OpenExisting, Op::Create, Op::Read, Op::Write, Op::Sync,
                       Op::Close, Op::Delete}) {
    const bool writing = operation == Op::Write || operation == Op::Sync;
    EXPECT_EQ(DosErrorFor(operation, EIO), writing ? e::kDeviceFault : e::kDeviceIoError)
        << "operation " << static_cast<int>(operation);
    for (const auto& [error, expected] : conditions) {
      EXPECT_EQ(DosErrorFor(operation, error), expected)
          << "operation " << static_cast<int>(operation) << ", " << std::strerror(error);
    }
    // Ordinary file errors must give 0 here: any other value would make DosErrorFor return at once
    // and never reach the operation's table.
    EXPECT_EQ(DeviceCondition(operation, ENOENT), 0);
    EXPECT_EQ(DeviceCondition(operation, EACCES), 0);
  }
}

// A host without memory for the call (a directory stream that could not be allocated, a kernel
// short of memory) has judged nothing about the file: every operation says "Out of memory".
TEST(DosErrorFor, NoMemoryIsOutOfMemoryToEveryOperation) {
  // No operation's table names ENOMEM, so without the early check in DosErrorFor it would fall to
  // the catch-alls: "file not found" for OpenForReading and a path/file access error for the rest.
  for (Op operation : {Op::Lookup, Op::OpenForReading, Op::OpenExisting, Op::Create, Op::Read, Op::Write, Op::Sync,
                       Op::Close, Op::Delete}) {
    EXPECT_EQ(DosErrorFor(operation, ENOMEM), e::kOutOfMemory) << "operation " << static_cast<int>(operation);
  }
}

// The two predicates must not overlap: a refusal lets an open try a lesser access, while a sharing
// violation becomes "permission denied" in the tables.
TEST(HostErrors, TellsRefusalsFromSharingViolations) {
  for (int error : {EACCES, EPERM, EROFS}) {
    EXPECT_TRUE(IsAccessRefusal(error)) << std::strerror(error);
    EXPECT_FALSE(IsSharingViolation(error)) << std::strerror(error);
  }
  for (int error : {EBUSY, ETXTBSY, EAGAIN}) {
    EXPECT_TRUE(IsSharingViolation(error)) << std::strerror(error);
    EXPECT_FALSE(IsAccessRefusal(error)) << std::strerror(error);
  }
  // These belong to neither group. EISDIR and EMFILE matter most, as they end in the same DOS
  // number as a refusal when opening for reading, yet don't count as one.
  for (int error : {ENOENT, ENOTDIR, EISDIR, EMFILE, EIO}) {
    EXPECT_FALSE(IsAccessRefusal(error) || IsSharingViolation(error)) << std::strerror(error);
  }
}

}  // namespace
}  // namespace vozudo::platform
