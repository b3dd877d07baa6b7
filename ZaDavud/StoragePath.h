// Storage paths: the one place where the library turns a storage template into a
// path on disk, applying the project's storage prefix.
//
// When the environment variable ZADAVUD_STORAGE_PREFIX is set and non-empty it is
// prepended, once, to every absolute path formed from a storage template (the fixed
// roots "/Raid/...", "/sps/..." and "$OBRIX_FILE_ROOT" alike).  Unset, paths are
// exactly those of the templates.  Relative paths and paths given by callers are
// never changed.  Tests and the demo point it at a scratch directory.
#pragma once

#include <string>

namespace ZaDavud {

// The storage prefix in force ("" when ZADAVUD_STORAGE_PREFIX is unset or empty).
std::string StoragePrefix();

// The local FD storage root, the value of the variable "$OBRIX_FILE_ROOT" (the dollar
// sign is part of its name); "" when unset.
std::string ObrixFileRoot();

// The value of the variable "$OBRIX_WRITE_DATA" (dollar sign included), read by
// the SD output selectors; "" when unset.
std::string ObrixWriteData();

// Fills a printf-style storage template; no prefix.  Buffer limits of the callers
// apply to this string.
std::string FillTemplate(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prepends the storage prefix to an absolute path that was formed from a template.
std::string ApplyStoragePrefix(const std::string& templatePath);

// FillTemplate followed by ApplyStoragePrefix.
std::string StoragePath(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace ZaDavud
