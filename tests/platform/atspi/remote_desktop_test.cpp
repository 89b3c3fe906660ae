// Where the portal answers a request: the object it makes from the caller's name and token,
// which the caller listens on before it asks.
#include "platform/atspi/remote_desktop.h"

#include <gtest/gtest.h>

namespace quillow::atspi::portal {
namespace {

TEST(RequestPath, MadeFromTheCallersUniqueNameAndTheToken) {
  EXPECT_EQ(requestPathFor(":1.42", "quillow0a"), "/org/freedesktop/portal/desktop/request/1_42/quillow0a");
  EXPECT_EQ(requestPathFor(":12.3456", "t"), "/org/freedesktop/portal/desktop/request/12_3456/t");
}

}  // namespace
}  // namespace quillow::atspi::portal
