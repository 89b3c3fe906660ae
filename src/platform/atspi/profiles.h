#pragma once

#include <string>

#include "ax/platform.h"
#include "platform/atspi/bus.h"

namespace quillow::atspi {

// The profiles that the browser `application` (its root object) keeps, from its own record: the
// file "Local State" in its user-data directory (Chromium's: the one its command line names with
// --user-data-dir, else chromium in its configuration directory). As JSON, in the record's
// order: [{"folder":"Default","name":"Personal"}, ...]. noValue when there is no such record, or
// it is not a regular file of at most a few megabytes, or not the JSON it should be.
ax::Status readProfiles(Bus& bus, const ObjectRef& application, std::string& json);

}  // namespace quillow::atspi
