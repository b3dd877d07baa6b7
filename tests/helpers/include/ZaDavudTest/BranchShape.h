// The shape of a group of sub-branches as uproot (5.7.7) needs it to read the group
// whole: it assembles a group from the branches read since the last group it
// assembled, so a group holding a nested group after other branches, or two nested
// groups, fails.  Shared by the layers' layout tests.
#pragma once

#include <TBranch.h>
#include <TObjArray.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZaDavudTest {

struct BranchShape {
  std::vector<std::string> leaves;    // every leaf under the group, sorted
  std::vector<std::string> misplaced; // "the group G follows other branches in P", per fault
};

// Walks every group under `top` (itself included).
inline BranchShape ShapeOf(TBranch* top) {
  BranchShape shape;
  std::vector<TBranch*> pending{top};
  while (!pending.empty()) {
    TBranch* group = pending.back();
    pending.pop_back();
    TObjArray* branches = group->GetListOfBranches();
    for (int k = 0; k < branches->GetEntriesFast(); ++k) {
      auto* branch = static_cast<TBranch*>(branches->At(k));
      if (branch->GetListOfBranches()->GetEntriesFast() == 0) {
        shape.leaves.push_back(branch->GetName());
        continue;
      }
      if (k != 0) {
        shape.misplaced.push_back(std::string("the group ") + branch->GetName() +
                                  " follows other branches in " + group->GetName());
      }
      pending.push_back(branch);
    }
  }
  std::sort(shape.leaves.begin(), shape.leaves.end());
  return shape;
}

} // namespace ZaDavudTest
