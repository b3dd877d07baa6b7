// Digests of the product files below a directory, so that two runs of the chain can be
// compared by value: text files byte for byte (with the run's storage prefix replaced by
// a fixed token), ROOT files entry by entry and branch by branch (each entry's object
// streamed anew, so that compression, basket layout, creation times and UUIDs do not
// matter), other files byte for byte.
//
// A digest is a list of lines "relative/path kind value", sorted by path, where kind is
//   text                      the whole text file
//   lines:A-B                 lines A to B of a longer text file (1-based)
//   bytes                     a file that is neither text nor ROOT
//   root                      the whole ROOT file (all of its lines below)
//   tree:DIR/NAME             a tree's title, branch structure and types; value
//                             "entries=N:<md5>"
//   branch:DIR/TREE/BRANCH:TYPE  every entry of a top-level branch
//   entries:DIR/TREE/BRANCH:A-B  entries A to B of that branch (0-based)
//   object:DIR/NAME:CLASS     any other key, by its streamed bytes
// The block lines are there to tell where two digests differ.
#pragma once

#include <string>
#include <vector>

namespace ZaDavudTest {

struct DigestLine {
  std::string path;
  std::string kind;
  std::string value;
};

struct DigestOptions {
  // Replaced in text files by kPrefixToken (both as given and canonical); empty: none.
  std::string prefix;
  // Paths relative to the directory that are left out: fnmatch patterns without
  // FNM_PATHNAME ("*.log" matches in every directory).
  std::vector<std::string> excluded;
};

inline constexpr const char* kPrefixToken = "@PREFIX@";

// Appends the lines of one file (named `relative` in them).  False with the error
// naming the file (and tree, branch, entry) when it cannot be read.
bool DigestFile(const std::string& path, const std::string& relative, const DigestOptions& options,
                std::vector<DigestLine>& lines, std::string& error);

// Every regular file below `directory` not excluded, in path order.
bool DigestDirectory(const std::string& directory, const DigestOptions& options,
                     std::vector<DigestLine>& lines, std::string& error);

std::string FormatDigest(const std::vector<DigestLine>& lines);

// Reads a digest back; blank lines and lines starting with '#' are comments.
bool ParseDigest(const std::string& text, std::vector<DigestLine>& lines, std::string& error);

// What differs between a reference and a new digest, one text per difference (a file or
// an item missing, new, or with another value), most specific items included; empty
// when they are equal.
std::vector<std::string> CompareDigests(const std::vector<DigestLine>& reference,
                                        const std::vector<DigestLine>& actual);

} // namespace ZaDavudTest
