// The process's own privileges, as the kernel weighs them in its access checks.
#pragma once

namespace vozudo::platform {

// Whether the effective capabilities hold `capability` (CAP_FOWNER, ...); where the kernel will
// not tell, whether the effective user is root.
bool HasEffectiveCapability(int capability);

}  // namespace vozudo::platform
