// The case folder: the input under the program's default name, expected.out,
// found.out, report.txt and, when there is one, tree.dot, written into a new
// folder beside DIR and then put in DIR's place at once (an older DIR is
// swapped out whole and removed), so that DIR holds one whole case or the
// one before.
// Needs: DIR's parent folder writable. Time and memory: the files' bytes.
#pragma once

#include <string>

#include "common/stress/stress.h"

namespace common {

struct CaseFiles {
  std::string input, right, found, report, drawing;  // drawing: "" for none
};

// Keeps k in folder; "" or why it could not ("cannot keep the case in DIR: ...").
std::string KeepCase(const Oracle& o, const std::string& folder, const CaseFiles& k);

}  // namespace common
