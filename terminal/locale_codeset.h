// Whether the operator's locale (LC_ALL / LC_CTYPE / LANG) writes text as UTF-8.
#pragma once

namespace vozudo::platform {

// Reads the locale from the environment; the program's own locale is left as it was.
bool LocaleIsUtf8();

}  // namespace vozudo::platform
