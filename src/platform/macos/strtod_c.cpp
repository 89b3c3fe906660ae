#include <cstdlib>
#include <xlocale.h>

#include "cli/strtod_c.h"

namespace quillow {

double strtodCLocale(const char* text, char** end) {
  // A null locale selects the C locale in the xlocale functions.
  return strtod_l(text, end, nullptr);
}

}  // namespace quillow
