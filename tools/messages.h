// What the tool says: failure lines, warning lines and their JSON forms, with file names
// escaped so that no control character reaches the terminal. Only formatting; callers print.
#pragma once

#include <string>
#include <vector>

#include <texload/report.h>

namespace texload::tool {

// Exit statuses, documented in --help and the README.
constexpr int EXIT_OK = 0;
constexpr int EXIT_SOME_FAILED = 1;  // some files of a batch failed; compare above --max-rmse
constexpr int EXIT_USAGE = 2;        // the command line is wrong
constexpr int EXIT_INPUT = 3;        // an input could not be read or decoded (or loaded)
constexpr int EXIT_OUTPUT = 4;       // an output could not be written

// The name with control characters (and backslashes) written as \n, \t, \xHH.
std::string EscapeName(const std::string& name);
// A string as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);
// "NAME 0xXXXXXXXX" of a result code.
std::string ResultLabel(HRESULT hr);

// "texload: FILE: REASON (NAME 0xXXXXXXXX)"; without a file "texload: REASON (NAME 0x...)".
// An empty reason takes the code's own sentence.
std::string FailureLine(const std::string& file, const std::string& reason, HRESULT hr);
// The same as one JSON object on one line: {"file": ..., "error": ..., "code": ..., "hresult": ...}.
std::string FailureJson(const std::string& file, const std::string& reason, HRESULT hr);

// The reason of a failed call: the report's words, or the code's sentence.
std::string ReasonOf(const LoadReport& report, HRESULT hr);
// One text per change and per warning of the report ("width 1000 -> 1024 (...)", "PNG: ...";
// with more warnings than the first, a count).
std::vector<std::string> ReportNotes(const LoadReport& report);
// "texload: FILE: warning: TEXT" for each of ReportNotes.
std::vector<std::string> WarningLines(const std::string& file, const LoadReport& report);

}  // namespace texload::tool
