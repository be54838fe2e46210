// `texload convert INPUT... --out-dir DIR`: many files converted in parallel.
#pragma once

#include <string>
#include <vector>

#include <texload/windows.h>
#include "tool_options.h"

namespace texload::tool {

// One file of a batch and where its result goes, or a folder that could not be read (error
// set, no output), which the batch reports as a failure of its own.
struct BatchJob {
    std::string input;
    std::string output;
    std::string error;
    HRESULT hr = S_OK;
};

// Why a batch cannot start, with the exit status it gives: a usage error for a plan that does
// not hold, an output error for a folder that cannot be made. An empty message is success.
struct PlanFailure {
    std::string file;  // the folder the failure is about, or empty
    std::string message;
    HRESULT hr = S_OK;
    int status = 0;
    bool Failed() const { return !message.empty(); }
};

// Expands the inputs (files as given; folders walked for image files by extension, in name
// order) into jobs writing into o.outDir with the extension of o.to, and then, only when the
// whole plan holds, creates the output folders. Fails before anything is made when two inputs
// would write the same output or an output would be an input (E_INVALIDARG, a usage error);
// fails with the system's cause when a folder cannot be made (an output error).
PlanFailure PlanBatch(const Options& o, std::vector<BatchJob>* jobs);

// Converts every job on o.jobs threads (0: one per CPU of the process's affinity), each with
// its own software device. A file that fails is reported on stderr with its name and HRESULT
// and the rest go on; an existing output is kept unless o.overwrite. On a terminal stderr also
// shows a progress line. Returns the exit status: 0, or 1 when any file failed.
int RunBatch(const Options& o, const std::vector<BatchJob>& jobs);

}  // namespace texload::tool
