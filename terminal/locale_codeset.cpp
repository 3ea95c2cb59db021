// The locale's codeset, asked of the C library.
#include "terminal/locale_codeset.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <string>

namespace vozudo::platform {

bool LocaleIsUtf8() {
  // Only the answer is wanted: the locale in force (and so every character rule of the run) is
  // put back as it was.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace vozudo::platform
