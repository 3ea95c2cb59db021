// The order of one run: configuration, IdList, usage or the walk over the file database.
#pragma once

#include <string_view>

#include "verify/run_context.h"

namespace vozudo::verify {

// Runs from the configuration to RunEnd. A failure leaves through RaiseFatal; the end of
// redirected input through InputExhausted.
void RunVerification(RunContext& run, std::string_view command_tail);
// Looks once more whether the database's path still names the file the walk wrote to, for a walk
// that has ended: a replacement after the last rewrite is met by no record's hold.
void NoteDatabaseReplaced(RunContext& run);

}  // namespace vozudo::verify
