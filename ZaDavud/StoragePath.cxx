/*
 * Formats printf-style templates into path strings and puts the environment's prefix before
 * absolute ones. Both variadic functions pass their arguments to one formatter, and no value is
 * cached: each call reads the environment anew.
 */
#include "ZaDavud/StoragePath.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ZaDavud {

namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up an argument list, so it runs on a copy and args is still unread for the
  // second pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) {
    return std::string();
  }
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

} // namespace

std::string StoragePrefix() {
  return EnvironmentValue("ZADAVUD_STORAGE_PREFIX");
}

std::string ObrixFileRoot() {
  return EnvironmentValue("$OBRIX_FILE_ROOT");
}

std::string ObrixWriteData() {
  return EnvironmentValue("$OBRIX_WRITE_DATA");
}

std::string FillTemplate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string path = FormatV(format, args);
  va_end(args);
  return path;
}

std::string ApplyStoragePrefix(const std::string& templatePath) {
  // No separator is added: with prefix "/tmp/s", "/sps/a" becomes "/tmp/s/sps/a", while "sps/a"
  // stays as it is.
  if (templatePath.empty() || templatePath.front() != '/') {
    return templatePath;
  }
  return StoragePrefix() + templatePath;
}

std::string StoragePath(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string path = FormatV(format, args);
  va_end(args);
  return ApplyStoragePrefix(path);
}

} // namespace ZaDavud
