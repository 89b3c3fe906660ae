#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace quillow {

// The permissions of a file that writeFileAtomically makes.
struct FileMode {
  mode_t bits = 0600;
  // True: exactly `bits`, whatever the umask (to keep the permissions of a file being
  // replaced). False: `bits` less the process's umask, as for any new file.
  bool exact = false;
};

// Replaces the file `name` in the directory `directoryFd` by one holding `bytes`, atomically:
// the bytes go to a new file with a name no other file has, in the same directory, which is
// synced to disk, closed, and renamed over `name`. So `name` always holds either what it held
// before or all of `bytes`. Returns 0, or the errno of the step that failed; the new file is
// then removed and `name` left as it was. `name` is a name in the directory, not a path: a
// symbolic link there is replaced, never followed.
int writeFileAtomically(int directoryFd, const std::string& name, std::string_view bytes, FileMode mode);

}  // namespace quillow
