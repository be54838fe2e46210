/*
 * Builds the tool's failure, warning and JSON texts from result codes and load reports.
 * FailureLine and FailureJson share ReasonOrSentence, which prefers the given reason to the code's
 * general sentence. Terminal lines pass through EscapeName and JSON values through JsonString,
 * each applied once, when the final text is put together.
 */
#include "messages.h"

#include <cstdio>

namespace texload::tool {

std::string EscapeName(const std::string& name) {
    std::string out;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative
    // values below 0x20 and escaped.
    for (unsigned char c : name) {
        // Doubled so that a backslash followed by n in a name stays distinct from an escaped
        // newline.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string ResultLabel(HRESULT hr) {
    ResultText text;
    DescribeResult(hr, &text);
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%s 0x%08X", text.name, uint32_t(hr));
    return buffer;
}

namespace {

std::string ReasonOrSentence(const std::string& reason, HRESULT hr) {
    if (!reason.empty()) return reason;
    ResultText text;
    DescribeResult(hr, &text);
    std::string sentence = text.sentence;
    // The full stop goes because FailureLine continues with the result label in brackets.
    if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
    return sentence;
}

}  // namespace

std::string FailureLine(const std::string& file, const std::string& reason, HRESULT hr) {
    std::string line = "texload: ";
    if (!file.empty()) line += EscapeName(file) + ": ";
    // Reasons may quote names from the file (chunk names, markers): escaped like file names.
    return line + EscapeName(ReasonOrSentence(reason, hr)) + " (" + ResultLabel(hr) + ")";
}

std::string FailureJson(const std::string& file, const std::string& reason, HRESULT hr) {
    ResultText text;
    DescribeResult(hr, &text);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", uint32_t(hr));
    // The file name skips EscapeName here: a JSON parser undoes JsonString's escapes, and a second
    // layer would stay in the value.
    return "{\"file\": " + JsonString(file) + ", \"error\": " + JsonString(ReasonOrSentence(reason, hr)) +
           ", \"code\": " + JsonString(text.name) + ", \"hresult\": \"" + code + "\"}";
}

std::string ReasonOf(const LoadReport& report, HRESULT hr) { return ReasonOrSentence(report.reason, hr); }

std::vector<std::string> ReportNotes(const LoadReport& report) {
    std::vector<std::string> notes;
    // changeCount can exceed what the array holds, so reading stops at MAX_CHANGES. Three changes
    // beyond that give the note "3 more changes".
    const uint32_t kept = report.changeCount < LoadReport::MAX_CHANGES ? report.changeCount : LoadReport::MAX_CHANGES;
    for (uint32_t i = 0; i < kept; ++i) {
        char text[160];
        notes.push_back(DescribeFitChange(report.changes[i], text, sizeof text));
    }
    if (report.changeCount > kept) notes.push_back(std::to_string(report.changeCount - kept) + " more changes");
    // Only the first warning's text is at hand; a warningCount of 3 adds "(and 2 more warnings)"
    // to it.
    if (report.warningCount != 0) {
        std::string warning = report.firstWarning;
        if (report.warningCount > 1) {
            warning += " (and " + std::to_string(report.warningCount - 1) + " more warnings)";
        }
        notes.push_back(warning);
    }
    return notes;
}

std::vector<std::string> WarningLines(const std::string& file, const LoadReport& report) {
    std::vector<std::string> lines;
    for (const std::string& note : ReportNotes(report)) {
        // Notes may carry text from the file, and escaping keeps each on a single line.
        lines.push_back("texload: " + EscapeName(file) + ": warning: " + EscapeName(note));
    }
    return lines;
}

}  // namespace texload::tool
