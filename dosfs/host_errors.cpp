// The errno -> DOS error number tables of the file layer.
#include "dosfs/host_errors.h"

#include <cerrno>

#include "dosfs/dos_errors.h"

namespace vozudo::platform {

// Turns an errno value into a DOS error number in stages: DosErrorFor settles ENOMEM first, then
// device conditions, and only then asks the table of the operation that failed. The tables share
// the predicates for missing paths and sharing violations, and within a table the first match
// wins. Each table ends in a catch-all number, so an unlisted errno still gives an error. Nothing
// here keeps state.
bool IsAccessRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool IsSharingViolation(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN;  // EWOULDBLOCK is EAGAIN
}

int DeviceCondition(HostOperation operation, int error) {
  bool writing = operation == HostOperation::Write || operation == HostOperation::Sync;
  switch (error) {
    case EIO: return writing ? dos_error::kDeviceFault : dos_error::kDeviceIoError;
    case ENXIO:
    case ENODEV: return dos_error::kDeviceUnavailable;
    case ENOMEDIUM: return dos_error::kDiskNotReady;
    case EMEDIUMTYPE: return dos_error::kDiskMediaError;
    case ETIMEDOUT: return dos_error::kDeviceTimeout;
    default: return 0;
  }
}

namespace {

// ENOENT counts as a missing path here, so the tables that tell a missing file from a missing
// directory, ForOpenForReading and ForDelete, list their codes themselves.
bool IsPathMissing(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

int ForLookup(int error) {
  if (IsPathMissing(error)) return dos_error::kPathNotFound;
  if (IsSharingViolation(error)) return dos_error::kPermissionDenied;
  return dos_error::kPathFileAccessError;
}

int ForOpenForReading(int error) {
  if (error == ENOTDIR || error == ELOOP) return dos_error::kPathNotFound;
  if (IsSharingViolation(error)) return dos_error::kPermissionDenied;
  // The codes for a directory and for exhausted descriptors must be named here, because this
  // table's catch-all is "file not found"; in ForOpenExisting the same codes simply reach the
  // catch-all.
  if (IsAccessRefusal(error) || error == EISDIR || error == EMFILE || error == ENFILE) {
    return dos_error::kPathFileAccessError;
  }
  return dos_error::kFileNotFound;
}

int ForOpenExisting(int error) {
  if (IsPathMissing(error)) return dos_error::kPathNotFound;
  if (IsSharingViolation(error)) return dos_error::kPermissionDenied;
  return dos_error::kPathFileAccessError;
}

int ForCreate(int error) {
  // A full disk while creating is "too many files", while ForWrite and ForClose turn the same
  // ENOSPC into "disk full".
  if (error == ENOSPC || error == EDQUOT || error == EMLINK) return dos_error::kTooManyFiles;
  // EROFS is tested alone, not through IsAccessRefusal: EACCES and EPERM must go on to the
  // path/file access error below.
  if (error == EROFS || IsSharingViolation(error)) return dos_error::kPermissionDenied;
  if (IsPathMissing(error)) return dos_error::kPathNotFound;  // only the directory can be missing
  return dos_error::kPathFileAccessError;
}

int ForRead(int error) {
  if (IsSharingViolation(error)) return dos_error::kPermissionDenied;
  return dos_error::kPathFileAccessError;
}

int ForWrite(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return dos_error::kDiskFull;
  if (error == EROFS || IsSharingViolation(error)) return dos_error::kPermissionDenied;
  return dos_error::kPathFileAccessError;
}

// A network file system reports a write it could not store only at close.
int ForClose(int error) {
  if (error == ENOSPC || error == EDQUOT) return dos_error::kDiskFull;
  if (IsSharingViolation(error)) return dos_error::kPermissionDenied;
  return dos_error::kPathFileAccessError;
}

int ForDelete(int error) {
  if (error == ENOENT) return dos_error::kFileNotFound;
  if (error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG) return dos_error::kPathNotFound;
  if (error == EROFS || IsSharingViolation(error)) return dos_error::kPermissionDenied;
  return dos_error::kPathFileAccessError;
}

}  // namespace

int DosErrorFor(HostOperation operation, int error) {
  if (error == ENOMEM) return dos_error::kOutOfMemory;
  // Device conditions go before the tables, which don't know them: ENXIO from OpenForReading would
  // otherwise end as "file not found".
  if (int device = DeviceCondition(operation, error); device != 0) return device;
  switch (operation) {
    case HostOperation::Lookup: return ForLookup(error);
    case HostOperation::OpenForReading: return ForOpenForReading(error);
    case HostOperation::OpenExisting: return ForOpenExisting(error);
    case HostOperation::Create: return ForCreate(error);
    case HostOperation::Read: return ForRead(error);
    case HostOperation::Write:
    case HostOperation::Sync: return ForWrite(error);
    case HostOperation::Close: return ForClose(error);
    case HostOperation::Delete: return ForDelete(error);
  }
  // Reached only by a value that is no enumerator; with no default in the switch, compilers can
  // warn when a new operation lacks a case.
  return dos_error::kPathFileAccessError;
}

}  // namespace vozudo::platform
