// A German locale for the whole process, as a German user's app runs under: compiled with
// localedef into a private folder that glibc reads through LOCPATH, so that no system locale
// needs installing. Restores the "C" locale at the end of the scope.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace vexo::testing {

class GermanLocale {
 public:
  GermanLocale() {
    const std::string target = (dir_.path() / "de_DE.UTF-8").string();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", dir_.path().c_str(), 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    available_ = std::setlocale(LC_ALL, "") != nullptr;
  }
  ~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
    ::unsetenv("LOCPATH");
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  /// False where localedef or the locale's sources are missing (the `locales` package).
  bool available() const { return available_; }

 private:
  TempDir dir_;
  bool available_ = false;
};

}  // namespace vexo::testing
