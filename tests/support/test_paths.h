// Where tests find the shared conformance images, the source tree and the built programs.
#pragma once

#include <string>

namespace texload::test {

// The shared testdata folder ("" when it is absent: tests that need it skip).
std::string TestDataDir();
std::string PngSuiteDir();
// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* contents);

}  // namespace texload::test
