// What the steps of a run share: the file system, the list of open files, the keyboard, the
// receivers of the moments, and the run's file slots (kept here so that the end of the run finds
// every open file, whatever step failed).
#pragma once

#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "support/open_files.h"
#include "verify/run_moments.h"

namespace vozudo::verify {

struct RunContext {
  platform::DosFileSystem& fs;
  support::OpenFileList& files;
  platform::Keyboard& keyboard;
  RunMoments& moments;
  platform::DosFile configuration;
  platform::DosFile database;
  platform::DosFile probe;
};

}  // namespace vozudo::verify
