/*
 * Compares a finished run with an expected failure; the checks are non-fatal, so one call can
 * report several mismatches.
 */
#include "support/expect_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace quillow::testing {

void expectFailure(const Outcome& outcome, int status, std::optional<std::string_view> line) {
  EXPECT_EQ(outcome.status, status);
  EXPECT_EQ(outcome.out, "");
  if (line) {
    EXPECT_EQ(outcome.err, "quillow: " + std::string(*line) + "\n");
  }
}

}  // namespace quillow::testing
