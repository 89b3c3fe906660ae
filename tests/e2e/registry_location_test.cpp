// Where quillow and quillow-sim meet when XDG_RUNTIME_DIR gives them no registry, as in most CI
// containers: in /tmp/quillow-ax-UID. Run in a /tmp of the test's own, so that the machine's
// registry is neither read nor changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/sim_process.h"

namespace quillow {
namespace {

using testing::Outcome;

// Sets or unsets a variable of this process's environment, which children inherit, until the
// object goes.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    if ((value ? setenv(name, value->c_str(), 1) : unsetenv(name)) != 0) {
      throw std::system_error(errno, std::generic_category(), "setenv");
    }
  }
  ~EnvironmentVariable() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Mounts `directory` on /tmp for this process and its children until the object goes. What
// `keep` names (the programs under test) stays where it was: a tree of the real /tmp holding one
// of them is bound back into the private /tmp at the same place.
class PrivateTmp {
 public:
  PrivateTmp(const std::string& directory, const std::vector<std::string>& keep) {
    std::vector<std::pair<std::string, int>> kept;  // a name in /tmp, and the real one's descriptor
    for (const std::string& path : keep) {
      const std::filesystem::path real = std::filesystem::canonical(path);
      const std::vector<std::string> parts(real.begin(), real.end());
      if (parts.size() < 3 || parts[0] != "/" || parts[1] != "tmp") continue;
      if (std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.first == parts[2]; })) continue;
      const int fd = open(("/tmp/" + parts[2]).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) throw std::system_error(errno, std::generic_category(), "open /tmp/" + parts[2]);
      kept.emplace_back(parts[2], fd);
    }
    if (mount(directory.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
      throw std::system_error(errno, std::generic_category(), "mount on /tmp");
    }
    for (const auto& [name, fd] : kept) {
      const std::string place = "/tmp/" + name;
      const std::string real = "/proc/self/fd/" + std::to_string(fd);
      if ((mkdir(place.c_str(), 0700) != 0 && errno != EEXIST) ||
          mount(real.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "bind " + place);
      }
      close(fd);
    }
  }
  // Detaching /tmp detaches what was bound into it too.
  ~PrivateTmp() { umount2("/tmp", MNT_DETACH); }
  PrivateTmp(const PrivateTmp&) = delete;
  PrivateTmp& operator=(const PrivateTmp&) = delete;
};

// Works in `directory` until the object goes.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& directory) : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_ < 0 || chdir(directory.c_str()) != 0) throw std::system_error(errno, std::generic_category(), "chdir");
  }
  ~WorkingDirectory() {
    if (fchdir(previous_) != 0) std::abort();  // the other tests' relative paths would be wrong
    close(previous_);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  int previous_;
};

TEST(RegistryLocation, WithoutAnAbsoluteXdgRuntimeDirItIsTheUsersDirectoryInTmp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the test a /tmp of its own";
  // Mounts made from here on stay in this test process and its children.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot make a mount namespace here: " << std::strerror(errno);
  }
  const testing::TempDir dir;
  const std::string registry = "/tmp/quillow-ax-" + std::to_string(geteuid());
  const struct {
    const char* what;
    std::optional<std::string> value;
  } cases[] = {
      {"unset", std::nullopt},
      {"empty", ""},
      // A relative path, even to a trustworthy directory of that name in the working directory.
      {"relative", "run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made before /tmp is covered, which may hide the test's own directory.
    const std::string tmp = dir.file(std::string(c.what) + "-tmp");
    const std::string work = dir.file(std::string(c.what) + "-work");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);  // as the real /tmp
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((work + "/run").c_str(), 0700), 0);
    const WorkingDirectory inWork(work);
    const PrivateTmp privateTmp(tmp, {QUILLOW_BINARY, QUILLOW_SIM_BINARY});
    const EnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", c.value);

    const Outcome granted = testing::runProcess(QUILLOW_SIM_BINARY, {"grant", QUILLOW_BINARY});
    ASSERT_EQ(granted.status, 0) << granted.err;
    struct stat info {};
    ASSERT_EQ(stat(registry.c_str(), &info), 0) << "no " << registry;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(testing::readFile(registry + "/access"), std::filesystem::canonical(QUILLOW_BINARY).string() + "\n");

    testing::writeFile("/tmp/scenario.json", R"({"windows":[{"uuid":"HERE"}]})");
    testing::SimProcess sim(registry, {"--scenario", "/tmp/scenario.json"}, {});
    const Outcome windows = testing::runProcess(QUILLOW_BINARY, {"windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.out, "[{\"uuid\":\"HERE\",\"isMain\":false}]\n");
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists("run/quillow-ax")) << "the relative path was used";
  }
}

}  // namespace
}  // namespace quillow
