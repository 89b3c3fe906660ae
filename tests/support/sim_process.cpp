/*
 * Starts child processes tied to the test, then watches, measures and ends them. BackgroundRun and
 * SimProcess both get their child from spawnTied and end it through reap; wait and stop then set
 * pid_ to -1, so the destructor does not touch a pid the kernel may have given to another process.
 * Registry hands its private runtime directory to children through the environment, and should
 * outlive them, since the directory is removed with it. A SimProcess serves as soon as its
 * constructor returns, because that waits for the startup line on a pipe.
 */
#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/file_descriptor.h"
#include "platform/sim/registry.h"

namespace quillow::testing {
namespace {

using Json = nlohmann::json;

// waitpid is called without WUNTRACED, so a status means an exit or a signal: exit code 3 gives 3,
// and SIGKILL, signal 9, gives 137.
int statusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::system_error systemError(const std::string& what) { return {errno, std::generic_category(), what}; }

}  // namespace

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    if (secondsSince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

pid_t spawnTied(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment, int outFd, int errFd) {
  // Everything the child needs is made before the fork: after it, the child only makes system
  // calls, as is safe in a copy of a process that has other threads.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> env = environmentWith(environment);
  std::vector<char*> envPointers;
  for (auto& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  // Taken before the fork, so the child can tell by comparison whether it has already been handed
  // to another parent.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw systemError("fork");
  if (pid == 0) {
    // The parent may have ended before the death signal was set: then it would never come.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) != 0) _exit(127);
    // dup2 clears close-on-exec on the copy: descriptors opened with O_CLOEXEC reach the program
    // as 1 and 2, while the originals close at execve.
    if (outFd >= 0 && dup2(outFd, 1) != 1) _exit(127);
    if (outFd == kClosedDescriptor) close(1);
    if (errFd >= 0 && dup2(errFd, 2) != 2) _exit(127);
    if (errFd == kClosedDescriptor) close(2);
    // execve does not search PATH, so program must be a path. A failure in the child shows up as
    // exit status 127 from reap.
    execve(program.c_str(), argvPointers.data(), envPointers.data());
    _exit(127);
  }
  return pid;
}

bool waitUntilEnded(pid_t pid, double seconds) {
  // A process descriptor turns readable when its process ends, reaped or not.
  const FileDescriptor process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)));
  if (process.get() < 0) throw systemError("pidfd_open");
  pollfd ended{process.get(), POLLIN, 0};
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const double left = seconds - secondsSince(start);
    if (left <= 0) return false;
    // Rounding up by a millisecond keeps the last fraction from becoming a zero timeout and a busy
    // loop: 0.0004 seconds left gives 1, not 0. An interrupted poll goes round with the time that
    // remains.
    const int ready = poll(&ended, 1, static_cast<int>(left * 1000) + 1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) throw systemError("poll");
  }
}

int reap(pid_t pid, double seconds) {
  // With zero seconds this kills at once. An unreaped child keeps its pid, so the signal cannot
  // hit another process, and one that has already ended keeps its own exit status.
  if (!waitUntilEnded(pid, seconds)) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw systemError("waitpid");
  }
  return statusOf(status);
}

std::vector<Json> readTrace(const std::string& path) {
  std::vector<Json> lines;
  const std::string text = readFile(path);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(Json::parse(text.substr(start, end - start)));
  }
  return lines;
}

Json readState(const std::string& path) {
  // Replaced as a whole by a rename: what is read is one complete state.
  const std::string text = readFile(path);
  return text.empty() ? Json() : Json::parse(text);
}

BackgroundRun::BackgroundRun(const std::string& program, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment) {
  // Files rather than pipes, so the child does not block on output that nobody reads yet. Both
  // descriptors here close when the constructor returns; the child has its own copies.
  const FileDescriptor out(open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const FileDescriptor err(open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0 || err.get() < 0) throw systemError("open");
  pid_ = spawnTied(program, arguments, environment, out.get(), err.get());
}

BackgroundRun::~BackgroundRun() {
  try {
    if (pid_ > 0) reap(pid_, 0);
  } catch (...) {
    // Killed already; nothing more can be done from here.
  }
}

bool BackgroundRun::running() const {
  siginfo_t info{};
  // WNOWAIT leaves an ended child unreaped, so that wait can still collect its status.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) throw systemError("waitid");
  return info.si_pid == 0;  // nothing to report: it still runs
}

Outcome BackgroundRun::wait(double seconds) {
  const int status = reap(pid_, seconds);
  pid_ = -1;
  return {status, readFile(dir_.file("out")), readFile(dir_.file("err"))};
}

Registry::Registry() : runtimeDir_(dir_.file("run")) {
  if (mkdir(runtimeDir_.c_str(), 0700) != 0) throw systemError("mkdir " + runtimeDir_);
}

std::string Registry::writeFile(const std::string& name, const std::string& contents) const {
  const std::string path = dir_.file(name);
  // The qualifier reaches the free function; without it the name would find this member, which
  // would call itself without end.
  testing::writeFile(path, contents);
  return path;
}

void Registry::grant(const std::string& path) const {
  const auto outcome = runProcess(QUILLOW_SIM_BINARY, {"grant", path}, environment());
  if (outcome.status != 0) throw std::runtime_error("grant failed: " + outcome.err);
}

void Registry::revoke(const std::string& path) const {
  const auto outcome = runProcess(QUILLOW_SIM_BINARY, {"revoke", path}, environment());
  if (outcome.status != 0) throw std::runtime_error("revoke failed: " + outcome.err);
}

Outcome Registry::quillow(const std::vector<std::string>& arguments) const {
  return runProcess(QUILLOW_BINARY, arguments, environment());
}

std::unique_ptr<BackgroundRun> Registry::startQuillow(const std::vector<std::string>& arguments) const {
  return std::make_unique<BackgroundRun>(QUILLOW_BINARY, arguments, environment());
}

std::optional<ax::registry::Directory> Registry::open(bool create) const {
  // The registry's location is read from the environment: this process's is lent for the call.
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because setenv may invalidate the string getenv returned. An unset variable is kept
  // apart from an empty one, so it can be unset again below.
  const std::optional<std::string> saved = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
  if (setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1) != 0) throw systemError("setenv");
  auto directory = ax::registry::Directory::open(create);
  if ((saved ? setenv("XDG_RUNTIME_DIR", saved->c_str(), 1) : unsetenv("XDG_RUNTIME_DIR")) != 0) {
    throw systemError("setenv");
  }
  return directory;
}

namespace {

std::map<std::string, std::string> withRegistry(const Registry& registry, std::map<std::string, std::string> environment) {
  // emplace leaves an existing key alone, so a variable given by the caller wins over the
  // registry's.
  for (const auto& [key, value] : registry.environment()) environment.emplace(key, value);
  return environment;
}

}  // namespace

SimProcess::SimProcess(const Registry& registry, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, int errFd)
    : SimProcess(registry.directory(), arguments, withRegistry(registry, environment), errFd) {}

SimProcess::SimProcess(const std::string& registryDirectory, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, int errFd) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw systemError("pipe2");
  const FileDescriptor reading(out[0]);
  {
    // The parent's write end closes with this block. If it stayed open, a child that dies early
    // would not bring end of file, and the loop below would run until kHangSeconds.
    const FileDescriptor writing(out[1]);
    pid_ = spawnTied(QUILLOW_SIM_BINARY, arguments, environment, writing.get(), errFd);
  }
  // It prints {"pid":N} once it is registered and serving, and ends at once if it cannot.
  std::string line;
  pollfd readable{reading.get(), POLLIN, 0};
  const auto start = std::chrono::steady_clock::now();
  while (line.find('\n') == std::string::npos && secondsSince(start) < kHangSeconds) {
    const int ready = poll(&readable, 1, 100);
    if (ready < 0 && errno != EINTR) throw systemError("poll");
    if (ready <= 0) continue;
    char buffer[256];
    const ssize_t n = read(reading.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const Json said = Json::parse(line, nullptr, false);
  if (said.is_discarded() || !said.is_object() || said.value("pid", -1) != pid_) {
    // A constructor that throws gets no destructor call, so the child is ended here.
    stop();
    throw std::runtime_error("quillow-sim did not start; it said: " + line);
  }
  socketPath_ = registryDirectory + "/" + ax::registry::socketNameFor(pid_);
}

long SimProcess::residentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  // Each pass reads a line's first word and skips the rest. A line "VmRSS: 5120 kB" gives 5120; an
  // ended process that is not yet reaped has no such line, which gives -1.
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

double SimProcess::cpuSeconds() const {
  // Fields 14 and 15 of /proc/PID/stat, user and system time in clock ticks, follow the
  // parenthesised command name.
  const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
  // The name may itself hold spaces or parentheses, so the search is for the last one; two
  // characters further on is field 3. The loop then drops fields 3 to 13. With 100 ticks a second,
  // user 150 and system 50 give 2.0 seconds.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 13; ++i) fields >> field;
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

SimProcess::~SimProcess() {
  try {
    stop();
  } catch (...) {
    // Tied to the test, it is killed when the test ends at the latest.
  }
}

void SimProcess::signal(int signal) const {
  // After stop, pid_ is -1 and this does nothing; kill with -1 would signal every process it may
  // reach.
  if (pid_ > 0 && kill(pid_, signal) != 0) throw systemError("kill");
}

int SimProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  // Either may fail for a process that has ended and is not yet reaped: it is reaped below.
  kill(pid_, SIGCONT);
  // A stopped process would not act on SIGTERM until continued, hence SIGCONT first. If the signal
  // does not end it within kHangSeconds, reap kills it and the result is 137.
  kill(pid_, signal);
  const int status = reap(pid_);
  pid_ = -1;
  return status;
}

}  // namespace quillow::testing
