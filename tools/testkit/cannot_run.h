// A test that cannot run here (no root, a tool or a peer missing) is skipped on a developer's
// machine; under CI (CI=true) the same condition fails it, so that a missing install step or
// privilege cannot pass unseen. The integration tests follow the same rule (testenv.skip).
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

inline bool InCi() {
  const char* v = std::getenv("CI");
  std::string s = v ? v : "";
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s == "true" || s == "1";
}

// Ends the current test (or its SetUp) as skipped, or as failed under CI. A statement.
#define CANNOT_RUN_HERE(reason)                                                         \
  do {                                                                                  \
    if (InCi()) GTEST_FAIL() << (reason) << " (under CI a test that cannot run fails)"; \
    GTEST_SKIP() << (reason);                                                           \
  } while (0)
