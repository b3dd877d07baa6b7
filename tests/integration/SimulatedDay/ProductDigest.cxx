/*
 * Turns files into lines of path, kind and MD5 value, so that two sets of products can be compared
 * item by item. DigestDirectory sorts the files below a directory and passes them to DigestFile,
 * which goes by content: ROOT files are split into trees, branches and objects, text is digested
 * with the storage prefix replaced, and other files as plain bytes. Large trees and texts also get
 * a line per block, which narrows a difference down to a range. FormatDigest and ParseDigest
 * convert the lines to and from text, and CompareDigests lists what differs. Functions that can
 * fail return false and explain why in `error`.
 */
#include "ProductDigest.h"

#include <TBranch.h>
#include <TBranchElement.h>
#include <TBufferFile.h>
#include <TClass.h>
#include <TDirectory.h>
#include <TFile.h>
#include <TKey.h>
#include <TLeaf.h>
#include <TMD5.h>
#include <TTree.h>

#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace ZaDavudTest {

namespace {

namespace fs = std::filesystem;

// Final closes the computation, so the object passed in is used up: call this once, after the last
// update.
std::string Hex(TMD5& md5) {
  md5.Final();
  return md5.AsString();
}

// Takes a single string and so needs no length in front, unlike the items fed through Update. The
// two therefore give different values for the same bytes.
std::string Md5Of(const std::string& bytes) {
  TMD5 md5;
  md5.Update(reinterpret_cast<const UChar_t*>(bytes.data()), static_cast<UInt_t>(bytes.size()));
  return Hex(md5);
}

void Update(TMD5& md5, const void* data, std::size_t size) {
  // The size first, so that moving a byte from one item to the next changes the digest.
  const std::uint64_t length = size;
  // Without the length, the items "ab", "c" and "a", "bc" would feed the same three bytes and get
  // the same digest.
  md5.Update(reinterpret_cast<const UChar_t*>(&length), sizeof length);
  if (size > 0) {
    md5.Update(static_cast<const UChar_t*>(data), static_cast<UInt_t>(size));
  }
}

// Items per block line: at least 64, at most about 16 blocks of an item.
Long64_t BlockSize(Long64_t items) {
  // Doubles until 16 blocks are enough: 1000 items stay at 64, while 5000 go to 512 and make 10
  // blocks. The size follows from the count, so two files with different counts may be cut at
  // different places.
  Long64_t size = 64;
  while (size * 16 < items) {
    size *= 2;
  }
  return size;
}

// Both ends are included. Callers turn their half-open ranges into this form; text lines count
// from 1 and tree entries from 0.
std::string Range(Long64_t first, Long64_t last) {
  return std::to_string(first) + "-" + std::to_string(last);
}

// Type names may contain spaces, as in "map<int, int>", while a space separates the fields of a
// digest line. A dash stands for an empty name, so that the kind does not end in nothing.
std::string WithoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text.empty() ? "-" : text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty search text is found at every position, and the loop would not end.
  if (from.empty()) {
    return;
  }
  // The search goes on after the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void DigestText(std::string content, const std::string& relative, const DigestOptions& options,
                std::vector<DigestLine>& lines) {
  // Files written below different prefixes should digest alike, so each occurrence of the prefix
  // becomes the fixed token before anything is computed.
  if (!options.prefix.empty()) {
    std::error_code ec;
    // A program may have written the prefix with its symbolic links resolved, so that spelling is
    // replaced as well. If it cannot be worked out, only the given one is used.
    const fs::path canonical = fs::weakly_canonical(options.prefix, ec);
    // The longer spelling first, so that a prefix inside the other is not cut in two.
    std::vector<std::string> spellings{options.prefix};
    if (!ec && canonical.string() != options.prefix) {
      spellings.push_back(canonical.string());
    }
    std::sort(spellings.begin(), spellings.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& spelling : spellings) {
      ReplaceAll(content, spelling, kPrefixToken);
    }
  }
  // This line covers the whole text, including whether it ends in a newline. The block lines below
  // do not see that, because getline drops the line ends.
  lines.push_back({relative, "text", Md5Of(content)});
  std::vector<std::string> textLines;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    textLines.push_back(line);
  }
  const Long64_t count = static_cast<Long64_t>(textLines.size());
  const Long64_t block = BlockSize(count);
  // A single block would only repeat what the line for the whole text says.
  if (count <= block) {
    return;
  }
  for (Long64_t first = 0; first < count; first += block) {
    const Long64_t last = std::min(count, first + block);
    TMD5 md5;
    for (Long64_t i = first; i < last; ++i) {
      Update(md5, textLines[i].data(), textLines[i].size());
    }
    // For 100 lines the block size is 64, and the kinds are lines:1-64 and lines:65-100.
    lines.push_back({relative, "lines:" + Range(first + 1, last), Hex(md5)});
  }
}

// Reads one top-level branch entry by entry and hands back each entry's bytes.
class BranchBytes {
public:
  explicit BranchBytes(TBranch* branch) : fBranch(branch) {
    // Decides which of two ways the class works: a branch that holds an object is read through its
    // class, any other branch leaf by leaf. fElement stays null in the second case.
    fElement = dynamic_cast<TBranchElement*>(branch);
    if (fElement != nullptr) {
      fClass = TClass::GetClass(fElement->GetClassName());
      // The branch allocates and owns the object it reads into.
      fElement->SetAddress(nullptr);
    } else {
      for (TObject* object : *branch->GetListOfLeaves()) {
        // With a null address a leaf reads into a buffer of its own, which Read later gets from
        // GetValuePointer.
        static_cast<TLeaf*>(object)->SetAddress(nullptr);
      }
    }
  }

  // The type named in the digest: the class, or the leaves' types.
  std::string Type() const {
    if (fElement != nullptr) {
      return WithoutSpaces(fElement->GetClassName());
    }
    std::string type;
    for (TObject* object : *fBranch->GetListOfLeaves()) {
      type += (type.empty() ? "" : ",") + std::string(static_cast<TLeaf*>(object)->GetTypeName());
    }
    return WithoutSpaces(type);
  }

  // To be called before Read, which uses fClass without testing it. A collection is accepted
  // without a loaded class of its own when ROOT has a proxy through which it can be streamed.
  bool Usable(std::string& why) const {
    if (fElement != nullptr &&
        (fClass == nullptr || (!fClass->IsLoaded() && fClass->GetCollectionProxy() == nullptr))) {
      why = std::string("no dictionary for class ") + fElement->GetClassName();
      return false;
    }
    return true;
  }

  // The bytes are valid only when the result is true. GetEntry reports an error as a negative
  // number; 0 bytes read is not an error.
  bool Read(Long64_t entry, std::string& bytes) {
    if (fBranch->GetEntry(entry) < 0) {
      return false;
    }
    bytes.clear();
    if (fElement != nullptr) {
      void* object = fElement->GetObject();
      if (object == nullptr) {
        return false;
      }
      // Streamed anew: the bytes depend on the values only, not on where the entry lay
      // in its basket.
      TBufferFile buffer(TBuffer::kWrite);
      fClass->Streamer(object, buffer);
      bytes.assign(buffer.Buffer(), static_cast<std::size_t>(buffer.Length()));
      return true;
    }
    for (TObject* object : *fBranch->GetListOfLeaves()) {
      TLeaf* leaf = static_cast<TLeaf*>(object);
      const char* value = static_cast<const char*>(leaf->GetValuePointer());
      std::size_t size = 0;
      if (value != nullptr) {
        // A string leaf holds its text up to the terminating zero.
        size = leaf->IsA()->InheritsFrom("TLeafC")
                   ? std::strlen(value)
                   : static_cast<std::size_t>(leaf->GetLen()) *
                         static_cast<std::size_t>(leaf->GetLenType());
      }
      // Each leaf's bytes follow their length, so values cannot slide from one leaf to the next
      // unnoticed. A leaf without a value adds a length of 0.
      const std::uint64_t length = size;
      bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
      if (size > 0) {
        bytes.append(value, size);
      }
    }
    return true;
  }

private:
  TBranch* fBranch;
  TBranchElement* fElement = nullptr;
  TClass* fClass = nullptr;
};

// The parts of a branch that make the file's format: names, classes and their versions,
// split types, leaves.  Basket sizes and compression are left out.
void DescribeBranch(TBranch* branch, std::ostringstream& out) {
  out << "branch " << branch->GetName() << " " << branch->ClassName();
  if (auto* element = dynamic_cast<TBranchElement*>(branch)) {
    out << " class=" << element->GetClassName() << " version=" << element->GetClassVersion()
        << " type=" << element->GetType() << " streamer=" << element->GetStreamerType();
  }
  out << "\n";
  for (TObject* object : *branch->GetListOfLeaves()) {
    TLeaf* leaf = static_cast<TLeaf*>(object);
    // A leaf of variable length names the leaf that holds its count; a dash stands for a fixed
    // length.
    out << " leaf " << leaf->GetName() << " " << leaf->GetTypeName() << " " << leaf->GetLenStatic()
        << " " << (leaf->GetLeafCount() != nullptr ? leaf->GetLeafCount()->GetName() : "-") << "\n";
  }
  // Sub-branches follow their parent in stored order, so reordering them changes the description
  // and with it the digest of the tree.
  for (TObject* object : *branch->GetListOfBranches()) {
    DescribeBranch(static_cast<TBranch*>(object), out);
  }
}

// Adds one line for the tree's structure, then one for each top-level branch with its blocks
// behind it. It stops at the first branch it cannot read; the lines added until then are dropped
// by DigestRoot.
bool DigestTree(TTree* tree, const std::string& relative, const std::string& name,
                std::vector<DigestLine>& lines, std::string& error) {
  const Long64_t entries = tree->GetEntries();
  std::ostringstream structure;
  structure << "title " << tree->GetTitle() << "\n";
  for (TObject* object : *tree->GetListOfBranches()) {
    DescribeBranch(static_cast<TBranch*>(object), structure);
  }
  // Count and structure share one value without a space, because ParseDigest takes the text after
  // the last space as the value.
  lines.push_back({relative, "tree:" + name,
                   "entries=" + std::to_string(entries) + ":" + Md5Of(structure.str())});

  const Long64_t block = BlockSize(entries);
  std::string bytes;
  // Only top-level branches are read here: the data of a split object's sub-branches is part of
  // the object that Read streams.
  for (TObject* object : *tree->GetListOfBranches()) {
    TBranch* branch = static_cast<TBranch*>(object);
    const std::string where = name + "/" + branch->GetName();
    BranchBytes reader(branch);
    std::string why;
    if (!reader.Usable(why)) {
      error = relative + ": tree " + name + ", branch " + branch->GetName() + ": " + why;
      return false;
    }
    TMD5 whole;
    // Kept aside until the digest of the whole branch is known, so that its line comes first. A
    // lone block is dropped because it covers the same entries.
    std::vector<DigestLine> blocks;
    for (Long64_t first = 0; first < entries; first += block) {
      const Long64_t last = std::min(entries, first + block);
      TMD5 part;
      for (Long64_t entry = first; entry < last; ++entry) {
        if (!reader.Read(entry, bytes)) {
          error = relative + ": tree " + name + ", branch " + branch->GetName() +
                  ": cannot read entry " + std::to_string(entry);
          return false;
        }
        Update(whole, bytes.data(), bytes.size());
        Update(part, bytes.data(), bytes.size());
      }
      // Entries count from 0 and the range includes its end: 100 entries give 0-63 and 64-99.
      blocks.push_back({relative, "entries:" + where + ":" + Range(first, last - 1), Hex(part)});
    }
    lines.push_back({relative, "branch:" + where + ":" + reader.Type(), Hex(whole)});
    if (blocks.size() > 1) {
      lines.insert(lines.end(), blocks.begin(), blocks.end());
    }
    // The objects read belong to the branch; drop them with the branch's addresses.
    branch->ResetAddress();
  }
  return true;
}

// Walks a directory and those below it. `at` is the path so far with a slash at its end, so a tree
// T in directory d is named d/T; at the top it is empty.
bool DigestRootDirectory(TDirectory* directory, const std::string& relative, const std::string& at,
                         std::vector<DigestLine>& lines, std::string& error) {
  std::set<std::string> seen;
  for (TObject* object : *directory->GetListOfKeys()) {
    TKey* key = static_cast<TKey*>(object);
    // Only the newest cycle of a name: that is what a reader gets, and the number of
    // cycles of a tree depends on how often it was saved on the way.
    if (!seen.insert(key->GetName()).second) {
      continue;
    }
    key = directory->GetKey(key->GetName());
    const std::string name = at + key->GetName();
    TClass* keyClass = TClass::GetClass(key->GetClassName());
    if (keyClass == nullptr) {
      error = relative + ": key " + name + ": unknown class " + key->GetClassName();
      return false;
    }
    if (keyClass->InheritsFrom(TDirectory::Class())) {
      TDirectory* sub = directory->GetDirectory(key->GetName());
      if (sub == nullptr || !DigestRootDirectory(sub, relative, name + "/", lines, error)) {
        // A failure deeper down has already described itself, and that more exact message is kept.
        // This relies on `error` being empty when the walk starts.
        if (error.empty()) {
          error = relative + ": cannot read directory " + name;
        }
        return false;
      }
      continue;
    }
    // Trees need their own way: streaming one like any other object would cover its description
    // but not the entries, which lie in separate baskets.
    if (keyClass->InheritsFrom(TTree::Class())) {
      std::unique_ptr<TTree> tree(directory->Get<TTree>(key->GetName()));
      if (tree == nullptr) {
        error = relative + ": cannot read tree " + name;
        return false;
      }
      if (!DigestTree(tree.get(), relative, name, lines, error)) {
        return false;
      }
      // Out of the directory's list, so that only the unique_ptr deletes it.
      directory->Remove(tree.get());
      continue;
    }
    // The persistent references' bookkeeping holds the writing process's UUID.
    if (std::strcmp(key->GetClassName(), "TProcessID") == 0) {
      continue;
    }
    // The caller owns the object returned. Its type is known only at run time, so it is destroyed
    // through its TClass further down and not with delete.
    void* value = key->ReadObjectAny(keyClass);
    if (value == nullptr) {
      error = relative + ": cannot read key " + name + " (" + key->GetClassName() + ")";
      return false;
    }
    // Streaming the object again gives its uncompressed contents, free of the compression and the
    // date that belong to the stored key.
    TBufferFile buffer(TBuffer::kWrite);
    keyClass->Streamer(value, buffer);
    lines.push_back(
        {relative, "object:" + name + ":" + WithoutSpaces(key->GetClassName()),
         Md5Of(std::string(buffer.Buffer(), static_cast<std::size_t>(buffer.Length())))});
    keyClass->Destructor(value);
  }
  return true;
}

// A ROOT file is compared by its contents and not by its raw bytes, because the file also stores
// dates and a unique identifier that change each time it is written.
bool DigestRoot(const std::string& path, const std::string& relative,
                std::vector<DigestLine>& lines, std::string& error) {
  try {
    std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
    // A file ROOT had to recover (cut short, never closed) is damaged, not data.
    if (file == nullptr || file->IsZombie() || file->TestBit(TFile::kRecovered)) {
      error = relative + ": not a readable ROOT file";
      return false;
    }
    // Collected apart from the caller's lines, so that a file that fails halfway leaves none
    // behind, and so that the summary line can go in front.
    std::vector<DigestLine> own;
    if (!DigestRootDirectory(file.get(), relative, "", own, error)) {
      return false;
    }
    TMD5 md5;
    for (const DigestLine& line : own) {
      // The path is left out, so the same contents under another file name get the same "root"
      // value.
      const std::string item = line.kind + " " + line.value;
      Update(md5, item.data(), item.size());
    }
    lines.push_back({relative, "root", Hex(md5)});
    lines.insert(lines.end(), own.begin(), own.end());
    return true;
  } catch (const std::exception& e) {
    error = relative + ": not a readable ROOT file (" + e.what() + ")";
    return false;
  }
}

} // namespace

bool DigestFile(const std::string& path, const std::string& relative, const DigestOptions& options,
                std::vector<DigestLine>& lines, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (in.is_open()) {
    content << in.rdbuf(); // an empty file sets only the failbit of `content`
  }
  if (!in.is_open() || in.bad()) {
    error = relative + ": cannot read " + path;
    return false;
  }
  const std::string bytes = content.str();
  // ROOT's magic word, then binary header fields (a text starting with "root" is text).
  if (bytes.compare(0, 4, "root") == 0 && bytes.find('\0', 4) < 64) {
    return DigestRoot(path, relative, lines, error);
  }
  // A file without any zero byte counts as text, and so does an empty one. Other files get a
  // single line, with no blocks and no replacement of the prefix.
  if (bytes.find('\0') == std::string::npos) {
    DigestText(bytes, relative, options, lines);
  } else {
    lines.push_back({relative, "bytes", Md5Of(bytes)});
  }
  return true;
}

bool DigestDirectory(const std::string& directory, const DigestOptions& options,
                     std::vector<DigestLine>& lines, std::string& error) {
  std::vector<std::string> files;
  std::error_code ec;
  // Errors in walking the tree end the loop and are reported after it. Links to directories are
  // not followed, while a link to a regular file is digested like the file.
  fs::recursive_directory_iterator it(directory, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) {
      continue;
    }
    const std::string relative = fs::relative(it->path(), directory, typeError).generic_string();
    if (typeError) {
      error = "cannot name " + it->path().string() + " below " + directory;
      return false;
    }
    // Patterns are matched against the path below the directory. With flags 0 a star also matches
    // slashes, so *.log leaves out a/b.log as well.
    const bool excluded =
        std::any_of(options.excluded.begin(), options.excluded.end(), [&](const std::string& p) {
          return ::fnmatch(p.c_str(), relative.c_str(), 0) == 0;
        });
    if (!excluded) {
      files.push_back(relative);
    }
  }
  if (ec) {
    error = "cannot list " + directory + ": " + ec.message();
    return false;
  }
  // The order in which a directory is listed is not defined; sorting makes the digest the same
  // from run to run.
  std::sort(files.begin(), files.end());
  for (const std::string& relative : files) {
    if (!DigestFile((fs::path(directory) / relative).string(), relative, options, lines, error)) {
      return false;
    }
  }
  return true;
}

// Writes one line per item in the form ParseDigest reads. For the way back, neither path nor value
// may contain a space; the kind may.
std::string FormatDigest(const std::vector<DigestLine>& lines) {
  std::string text;
  for (const DigestLine& line : lines) {
    text += line.path + " " + line.kind + " " + line.value + "\n";
  }
  return text;
}

// Adds to `lines` without clearing it. Empty lines and lines that start with # are passed over but
// still counted, so the number in an error message is that of the text.
bool ParseDigest(const std::string& text, std::vector<DigestLine>& lines, std::string& error) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    // The first space ends the path and the last one starts the value; what lies between is the
    // kind, even when the name of a key brings spaces into it. Fewer than two spaces is an error.
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string::npos || first == last) {
      error = "digest line " + std::to_string(number) + ": not \"path kind value\": " + line;
      return false;
    }
    lines.push_back(
        {line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)});
  }
  return true;
}

std::vector<std::string> CompareDigests(const std::vector<DigestLine>& reference,
                                        const std::vector<DigestLine>& actual) {
  using Items = std::map<std::string, std::map<std::string, std::string>>;
  // Sorted by path and kind, so the order of the lines does not matter. If a path and kind occur
  // twice, the later value counts.
  const auto byFile = [](const std::vector<DigestLine>& lines) {
    Items items;
    for (const DigestLine& line : lines) {
      items[line.path][line.kind] = line.value;
    }
    return items;
  };
  const Items before = byFile(reference);
  const Items after = byFile(actual);
  std::vector<std::string> differences;
  // A file that is gone gives a single message. For one that is still there, each kind that is
  // missing or has another value is listed, and after that the kinds that are new.
  for (const auto& [path, items] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      differences.push_back("missing file " + path);
      continue;
    }
    for (const auto& [kind, value] : items) {
      const auto item = now->second.find(kind);
      if (item == now->second.end()) {
        differences.push_back(path + ": " + kind + " missing (was " + value + ")");
      } else if (item->second != value) {
        differences.push_back(path + ": " + kind + " differs (was " + value + ", now " +
                              item->second + ")");
      }
    }
    for (const auto& [kind, value] : now->second) {
      if (items.count(kind) == 0) {
        differences.push_back(path + ": " + kind + " new (" + value + ")");
      }
    }
  }
  // The loop above goes by the reference, so files that exist only in the actual digest have to be
  // found here. An empty result means that both digests agree.
  for (const auto& [path, items] : after) {
    if (before.count(path) == 0) {
      differences.push_back("new file " + path);
    }
  }
  return differences;
}

} // namespace ZaDavudTest
