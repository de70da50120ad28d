// report --html FILE (Win32, thin over html.h): reads the run, draws its
// pictures from the capture files and writes the report whole or not at
// all (a temporary file renamed onto FILE).
#pragma once
#include <string>
#include <vector>

#include "ctl/review/html.h"
#include "ctl/review/walk_win.h"

namespace ctl {

// Returns an exit code: 0, 1 (nothing to report), 4 (FILE not written),
// 6 (with limits, a capture failed); messages said on stderr.
int WriteReport(const std::vector<std::string>& inputs, const WalkOptions& walk, const std::string& htmlPath,
                ReportInput input, const Scale& scale);

}  // namespace ctl
