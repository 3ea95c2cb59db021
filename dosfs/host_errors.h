// Host failures (errno values) turned into DOS error numbers, by the kind of operation that met them.
#pragma once

namespace vozudo::platform {

enum class HostOperation {
  Lookup,          // finding a directory or a name: stat, directory listing
  OpenForReading,  // the read-only open of a text file
  OpenExisting,    // a read-write, write-only or read-only open whose fall-backs are spent
  Create,          // creating a missing file
  Read,
  Write,
  Sync,  // forcing written data to the medium: a write
  Close,
  Delete,
};

// A refusal that lets an open fall back to a lesser access. EROFS counts: a file on read-only
// media can still be opened for reading.
bool IsAccessRefusal(int error);
// Another holder of the file: a sharing or lock violation.
bool IsSharingViolation(int error);
// The DOS error number of a device condition met by `operation`, or 0 when `error` is none. A
// failing device is a "Device fault" to a write and a "Device I/O error" to anything else.
int DeviceCondition(HostOperation operation, int error);

// The DOS error number for `error` (a positive errno value) met by `operation`. A host that had no
// memory for the call (ENOMEM) is "Out of memory" to every operation: the file was never judged.
int DosErrorFor(HostOperation operation, int error);

}  // namespace vozudo::platform
