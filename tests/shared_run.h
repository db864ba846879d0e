// One run of the program whose outputs several tests read: made once per build of the program
// and its data, by the first test process that asks (ctest runs each test in a process of its
// own), the others waiting for it under a lock.
#pragma once
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

struct SharedRun {
    std::string dir;  // the run's own folder: "@" in its arguments stands for it
    RunResult result; // status, standard output and error of that run
};

// `name` names the folder (one per kind of run); `args` may hold "@/file" for files in it.
SharedRun shared_run(const std::string& name, const std::vector<std::string>& args);

// The run ended with `status` and no sanitizer or crash report on its standard error.
::testing::AssertionResult ended_cleanly(const RunResult& r, int status);

} // namespace test
