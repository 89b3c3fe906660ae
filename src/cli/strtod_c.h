#pragma once

namespace quillow {

// strtod as it reads in the C locale, independent of the process locale.
double strtodCLocale(const char* text, char** end);

}  // namespace quillow
