/*
 * Runs commands in this process against a modelled browser and reports what they did to it. The
 * model fills the shared tree, the platform serves that tree as a running application, and the
 * performed lists are read back from the tree's records, leaving reads out.
 */
#include "support/memory_browser.h"

#include "support/command_runner.h"

namespace quillow::testing {
namespace {

using Operation = ax::MemoryTree::Operation;

bool isPerformed(const ax::MemoryTree::Record& record) {
  return record.operation == Operation::action || record.operation == Operation::write;
}

}  // namespace

// `model` is built on `tree`, which the class must therefore declare first, since members
// initialise in declaration order.
MemoryBrowser::MemoryBrowser(sim::MenuOptions menus, std::int32_t processIdentifier) : model(tree, menus) {
  platform.launch("com.apple.Safari", processIdentifier, tree);
}

Outcome MemoryBrowser::run(const std::vector<std::string_view>& commandLine) {
  return runCommand(platform, commandLine);
}

void MemoryBrowser::quiet(NodeId node, const char* name, ax::Status status) {
  tree->script(node, Operation::read, name, status);
}

void MemoryBrowser::quietIdentifier(NodeId node) {
  // Both scripts are needed: the second covers reads of several attributes at once, so the node's
  // other attributes fail there too.
  quiet(node, "AXIdentifier");
  quiet(node, "");
}

std::vector<std::string> MemoryBrowser::performed() const {
  std::vector<std::string> names;
  for (const auto& record : tree->records()) {
    if (isPerformed(record)) names.push_back(record.name);
  }
  return names;
}

std::vector<std::string> MemoryBrowser::performedAt() const {
  std::vector<std::string> entries;
  for (const auto& record : tree->records()) {
    if (isPerformed(record)) entries.push_back(at(record.node, record.name));
  }
  return entries;
}

std::string MemoryBrowser::at(NodeId node, std::string_view name) { return std::to_string(node) + ":" + std::string(name); }

}  // namespace quillow::testing
