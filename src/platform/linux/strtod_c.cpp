#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "cli/strtod_c.h"

namespace quillow {

double strtodCLocale(const char* text, char** end) {
  // Created on first use only: the other options never need it.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Without a locale object (out of memory) the process locale is still C: nothing sets another.
  return cLocale != static_cast<locale_t>(nullptr) ? strtod_l(text, end, cLocale)
                                                   : std::strtod(text, end);
}

}  // namespace quillow
