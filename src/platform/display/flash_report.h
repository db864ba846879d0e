// The flash report of a run on the virtual clock (--flash-report FILE, "-" for standard output).
#pragma once
#include "platform/machine/display.h"
#include "platform/machine/options.h"

#include <memory>

namespace platform {

// Null (after a one-line message on stderr) when the report cannot be written.
std::shared_ptr<DisplaySink> make_flash_report_sink(const Options& options);
// The report that was written says some second fails.
bool flash_report_failed();

// The exit status of a run that ends with the report failing.
constexpr int FLASH_REPORT_FAILS_STATUS = 3;

} // namespace platform
