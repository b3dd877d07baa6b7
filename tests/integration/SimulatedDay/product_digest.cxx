// product_digest: the digest of every product file below a directory (see
// ProductDigest.h for what is digested and how), or its differences from a reference.
//
//   product_digest [--prefix P] [--exclude PATTERN]... DIR
//       prints the digest of DIR (P, default DIR, replaced by @PREFIX@ in text files)
//   product_digest --compare REFERENCE [--prefix P] [--exclude PATTERN]... DIR
//       prints what differs from the digest in REFERENCE; exit status 1 when anything does
//
// Exit status 2 on a usage error, 1 when a file cannot be read (named on stderr).
#include "ProductDigest.h"

#include <TError.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

int Usage() {
  std::cerr << "usage: product_digest [--compare REFERENCE] [--prefix P] [--exclude PATTERN]... "
               "DIR"
            << std::endl;
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  ZaDavudTest::DigestOptions options;
  std::string reference;
  std::string directory;
  bool prefixGiven = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--compare") == 0 && hasValue) {
      reference = argv[++i];
    } else if (std::strcmp(argv[i], "--prefix") == 0 && hasValue) {
      options.prefix = argv[++i];
      prefixGiven = true;
    } else if (std::strcmp(argv[i], "--exclude") == 0 && hasValue) {
      options.excluded.emplace_back(argv[++i]);
    } else if (argv[i][0] == '-' || !directory.empty()) {
      return Usage();
    } else {
      directory = argv[i];
    }
  }
  if (directory.empty()) {
    return Usage();
  }
  if (!prefixGiven) {
    std::error_code ec;
    options.prefix = std::filesystem::absolute(directory, ec).lexically_normal().string();
    while (options.prefix.size() > 1 && options.prefix.back() == '/') {
      options.prefix.pop_back();
    }
  }
  // Only real errors: a missing dictionary is reported by the digest itself.
  gErrorIgnoreLevel = kError;

  std::vector<ZaDavudTest::DigestLine> lines;
  std::string error;
  if (!ZaDavudTest::DigestDirectory(directory, options, lines, error)) {
    std::cerr << "product_digest: " << error << std::endl;
    return 1;
  }
  if (reference.empty()) {
    std::cout << ZaDavudTest::FormatDigest(lines);
    return 0;
  }
  std::ifstream in(reference);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<ZaDavudTest::DigestLine> expected;
  if (!in.is_open() || in.bad() || !ZaDavudTest::ParseDigest(text.str(), expected, error)) {
    std::cerr << "product_digest: cannot read the reference " << reference
              << (error.empty() ? "" : ": " + error) << std::endl;
    return 1;
  }
  const std::vector<std::string> differences = ZaDavudTest::CompareDigests(expected, lines);
  for (const std::string& difference : differences) {
    std::cout << difference << "\n";
  }
  return differences.empty() ? 0 : 1;
}
