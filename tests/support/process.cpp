/*
 * Starts child processes with a chosen environment and collects their output and exit status.
 * runProcess makes the pipes, has spawnProcess start the child on them, reads both until they end
 * or the time limit kills the child, and then reaps it. Descriptor ownership decides the order:
 * the parent gives up its write ends right after the spawn, since the reading loop ends only when
 * no writer is left.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace quillow::testing {
namespace {

// A pipe whose ends no child spawned later inherits. macOS has no pipe2; a child spawned by another
// thread between pipe and fcntl could inherit them, but the tests spawn from one thread only.
bool closeOnExecPipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  for (int i : {0, 1}) {
    if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      // On failure both ends are closed, so the caller has nothing to release.
      close(fds[0]);
      close(fds[1]);
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& additions) {
  // The map keeps one entry per name, so an addition replaces the inherited value instead of
  // standing beside it.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const auto equals = entry.find('=');
    // Splits at the first equals sign only: "A=b=c" gives the name "A" and the value "b=c".
    if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [key, value] : additions) merged[key] = value;
  std::vector<std::string> entries;
  for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
  return entries;
}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate at 1 or 2 does not carry the close-on-exec flag, so the child keeps it while the
  // original pipe ends close. A negative value other than kClosedDescriptor leaves the parent's
  // stream inherited.
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (outFd == kClosedDescriptor) posix_spawn_file_actions_addclose(&actions, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  if (errFd == kClosedDescriptor) posix_spawn_file_actions_addclose(&actions, 2);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  // The pointers refer into `argv`, which must not grow or change from here until the spawn.
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);

  std::vector<std::string> envStrings = environmentWith(environment);
  std::vector<char*> envPointers;
  for (auto& e : envStrings) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                                  envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, with 0 for success.
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

Outcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment) {
  // Here -1 asks for output to be captured, and 0 sets no time limit.
  return runProcess(program, arguments, RunOptions{environment, -1, 0});
}

Outcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const RunOptions& options) {
  const bool captureOut = options.outFd == -1;
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if ((captureOut && !closeOnExecPipe(outPipe)) || !closeOnExecPipe(errPipe)) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = -1;
  try {
    pid = spawnProcess(program, arguments, options.environment, captureOut ? outPipe[1] : options.outFd,
                       errPipe[1]);
  } catch (...) {
    // No child exists yet, so all pipe ends are still ours; those never opened are -1.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) close(fd);
    }
    throw;
  }
  // If the parent kept a write end, the pipe would never report its end and the loop below would
  // not finish.
  if (captureOut) close(outPipe[1]);
  close(errPipe[1]);

  Outcome outcome;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = captureOut ? 2 : 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeoutSeconds);
  bool killed = false;
  // Both pipes are served together, because a child blocked on one full pipe would never finish
  // the other.
  while (open > 0) {
    int waitMs = -1;
    // After the kill the wait has no limit; the loop goes on to collect what is still in the
    // pipes.
    if (options.timeoutSeconds > 0 && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        killed = true;
      } else {
        // The cast drops fractions: 2.7 ms left becomes 2, and the added 1 makes the wait reach
        // past the deadline.
        waitMs = static_cast<int>(left.count()) + 1;
      }
    }
    const int ready = poll(fds, 2, waitMs);  // a negative descriptor is skipped
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported as shells do: exit code 3 gives 3, while SIGKILL, number 9, gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace quillow::testing
