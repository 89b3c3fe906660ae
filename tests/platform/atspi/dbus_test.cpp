// Which bus addresses quillow connects through: only the unix transport, which starts nothing.
#include "platform/atspi/dbus.h"

#include <gtest/gtest.h>

namespace quillow::atspi {
namespace {

TEST(RefusedTransport, OnlyUnixAddressesAreJoined) {
  const struct {
    const char* address;
    const char* refused;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", ""},
      {"unix:abstract=/tmp/dbus-x,guid=0123456789abcdef0123456789abcdef", ""},
      {"unix:path=/a;unix:path=/b", ""},
      {"unix:path=/a;", ""},
      {"unixexec:path=/bin/sh,argv1=-c,argv2=touch%20x", "unixexec"},
      {"unix:path=/nothing;unixexec:path=/bin/true", "unixexec"},  // a later entry counts too
      {"autolaunch:", "autolaunch"},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", "launchd"},
      {"tcp:host=localhost,port=1234", "tcp"},
      {"nonce-tcp:host=localhost,port=1234", "nonce-tcp"},
      {"systemd:", "systemd"},
      {"garbage", "garbage"},
      {"UNIX:path=/a", "UNIX"},
      {"", "(none)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusedTransport(c.address), c.refused) << c.address;
  }
}

}  // namespace
}  // namespace quillow::atspi
