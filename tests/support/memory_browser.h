#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"
#include "platform/memory/memory_tree.h"
#include "sim/browser_tree.h"
#include "support/process.h"

namespace quillow::testing {

// A browser on an in-memory tree, registered with an in-memory platform as the running
// "com.apple.Safari" under `processIdentifier`, for running commands over it in this process.
struct MemoryBrowser {
  using NodeId = ax::MemoryTree::NodeId;

  explicit MemoryBrowser(sim::MenuOptions menus = {}, std::int32_t processIdentifier = 1);

  // Runs `commandLine` (command name first) through quillow's own entry point.
  Outcome run(const std::vector<std::string_view>& commandLine);

  // Reads of this attribute of the node answer `status` from now on; "" stands for reads of
  // several attributes at once.
  void quiet(NodeId node, const char* name, ax::Status status = ax::status::cannotComplete);
  // The element's identifier goes unanswered, read alone or with others.
  void quietIdentifier(NodeId node);

  // The actions and writes that reached the tree, in order, as "name", or as "node:name".
  std::vector<std::string> performed() const;
  std::vector<std::string> performedAt() const;
  // A "node:name" entry of performedAt.
  static std::string at(NodeId node, std::string_view name);

  std::shared_ptr<ax::MemoryTree> tree = ax::MemoryTree::create();
  sim::BrowserTree model;
  ax::MemoryPlatform platform;
};

}  // namespace quillow::testing
