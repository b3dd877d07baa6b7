/*
 * Finds the first "sdm_" in a text and reads up to three numbers after it, without judging whether
 * they form a valid day.
 */
#include "DateUtils/SdmName.h"

#include <cstdio>
#include <string>

namespace DateUtils {

SdmNameDate ReadSdmNameDate(std::string_view text) {
  SdmNameDate date;
  const size_t at = text.find("sdm_");
  if (at == std::string_view::npos) {
    return date;
  }
  date.hasSdm = true;
  const std::string rest(text.substr(at + 4)); // sscanf needs the terminating zero
  const int read =
      std::sscanf(rest.c_str(), "%d_%d_%d", &date.day.year, &date.day.month, &date.day.day);
  // sscanf returns a negative value when nothing follows "sdm_"; that counts as 0 fields.
  date.fields = read > 0 ? read : 0;
  return date;
}

std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace DateUtils
