// MD merging tools and the merged-SD trigger list they and the hybrid matching
// walk: one SdmT3 record per event of a daily merged SD file.
#pragma once

#include "SdStore/IoSd.h"
#include "ZaDavud/ZaDavud.h"

#include <vector>

// Appends one merged-SD record per event of `in` (open for reading), in file
// order; `option` is not used.
void BuildT3List(IoSd& in, std::vector<SdmT3>& out, const int& option);
