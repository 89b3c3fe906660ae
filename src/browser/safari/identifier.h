#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillow {

// The key-value pairs of an identifier's query. Keys are unique under canonical equivalence.
class Query {
 public:
  // Stores the pair; a key equal to an earlier one replaces that pair.
  void set(std::string key, std::string value);

  // The value stored for a key equal to `key`, or null.
  const std::string* find(std::string_view key) const;

  bool empty() const { return pairs_.empty(); }
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// A browser identifier cut into its name and its query.
struct SplitIdentifier {
  std::string name;  // empty when the identifier has no non-empty piece
  Query query;       // empty without a query or a well-formed pair in it
};

// Cuts "name?key=value&key=value" on whole characters: at the first "?" that ends a non-empty
// piece (leading "?" are skipped), the query at every "&", each pair at its first "=" after the
// key (leading "=" are skipped). Pairs without a value are dropped. Nothing is decoded.
SplitIdentifier splitIdentifier(std::string_view identifier);

// Replaces every "%" and two hexadecimal digits by the byte they give ("+" stays "+"); nothing
// when a "%" lacks its two digits or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace quillow
