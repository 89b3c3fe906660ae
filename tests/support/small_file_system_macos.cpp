/*
 * Mounts nothing and fills in the reason at construction, so mounted() is false and there is
 * nothing to undo.
 */
#include "support/small_file_system.h"

#include <utility>

namespace quillow::testing {

SmallFileSystem::SmallFileSystem(std::filesystem::path directory, std::size_t)
    : path_(std::move(directory)), unavailable_("no mount namespaces on macOS") {}

SmallFileSystem::~SmallFileSystem() = default;

}  // namespace quillow::testing
