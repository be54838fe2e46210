// `texload convert INPUT... --out-dir DIR`: many files converted in parallel.
#pragma once

#include <string>
#include <vector>

#include "tool_options.h"

namespace texload::tool {

// One file of a batch and where its result goes.
struct BatchJob {
    std::string input;
    std::string output;
};

// Expands the inputs (files as given; folders walked for image files by extension, in name
// order) into jobs writing into o.outDir with the extension of o.to, and creates the output
// folders. Returns an empty string, or the message of a failure that stops the whole batch
// (two inputs that would write the same output, a folder that cannot be read or made).
std::string PlanBatch(const Options& o, std::vector<BatchJob>* jobs);

// Converts every job on o.jobs threads (0: one per core), each with its own software device.
// A file that fails is reported on stderr with its name and HRESULT and the rest go on; on a
// terminal stderr also shows a progress line. Returns the exit status: 0, or 1 when any file
// failed.
int RunBatch(const Options& o, const std::vector<BatchJob>& jobs);

}  // namespace texload::tool
