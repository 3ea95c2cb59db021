// Whether the operator's locale writes UTF-8, asked without changing the program's own locale.
#include "terminal/locale_codeset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace vozudo::platform {
namespace {

TEST(LocaleCodesetTest, FollowsTheEnvironmentAndKeepsTheLocaleInForce) {
  const char* old = std::getenv("LC_ALL");
  // Copied because the setenv calls below may invalidate what getenv returned; afterwards old only
  // tells set from unset.
  std::string saved = old != nullptr ? old : "";
  std::string in_force = std::setlocale(LC_CTYPE, nullptr);

  // LC_ALL outranks LC_CTYPE and LANG, so it alone decides the answer.
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_TRUE(LocaleIsUtf8());
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), in_force);
  setenv("LC_ALL", "C", 1);
  EXPECT_FALSE(LocaleIsUtf8());
  setenv("LC_ALL", "POSIX", 1);
  EXPECT_FALSE(LocaleIsUtf8());
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), in_force);

  // A variable that was unset is removed again, not left behind as an empty one.
  if (old != nullptr) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace vozudo::platform
