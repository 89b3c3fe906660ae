#pragma once

#include <optional>
#include <string>
#include <string_view>

// The consent that the desktop's remote-desktop portal hands back for later runs (a restore
// token): kept in the user's state directory, readable by the user alone. A token works once:
// each run that uses it is given the next one, which replaces it.
namespace quillow::atspi {

// The folder the token lives in: $XDG_STATE_HOME/quillow, else $HOME/.local/state/quillow;
// empty when neither variable gives an absolute path.
std::string tokenDirectory();

// The name of the token's file in that folder.
inline constexpr const char* kTokenFileName = "remote-desktop-token";

// Whether `text` can be a token: 1 to 128 letters, digits and '-' (portals hand out UUIDs), so
// that nothing else read from the file reaches the portal.
bool plausibleToken(std::string_view text);

// The token kept in `directory`: nothing when there is none, or the file is not a regular file
// of this user's, or holds no plausible token (such a file is removed).
std::optional<std::string> readToken(const std::string& directory);

// Keeps `token` in `directory`, which is made (0700, with its missing parents) where it is not
// there and must be this user's: the file (0600) is replaced atomically, so that it always holds
// the old token or the new one. False when it cannot be kept.
bool keepToken(const std::string& directory, const std::string& token);

// Removes the token kept in `directory`, if any.
void dropToken(const std::string& directory);

}  // namespace quillow::atspi
