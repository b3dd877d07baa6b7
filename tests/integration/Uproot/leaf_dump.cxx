// Dumps the numeric leaves of every tree of the ROOT files given, read through the
// project's classes, as one JSON document:
//   {"<file>": {"<tree>": {"<branch>": [[v, ...] per entry]}}}
// (a leaf of a collection member holds the values of all elements of the entry).
// The uproot test compares these values with its own reading of the same files.
// Exit status 1 (the file named on stderr) when a file or an entry cannot be read.
#include <TBranch.h>
#include <TFile.h>
#include <TKey.h>
#include <TLeaf.h>
#include <TTree.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

bool Numeric(const std::string& type) {
  static const std::set<std::string> kTypes = {
      "Bool_t",    "Char_t", "UChar_t",      "Short_t",        "UShort_t",      "Int_t",
      "UInt_t",    "Long_t", "ULong_t",      "Long64_t",       "ULong64_t",     "Float_t",
      "Double_t",  "bool",   "char",         "short",          "int",           "long",
      "float",     "double", "unsigned int", "unsigned short", "unsigned char", "Float16_t",
      "Double32_t"};
  return kTypes.count(type) > 0;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

std::string Number(double value) {
  if (std::isnan(value)) {
    return "\"nan\"";
  }
  if (std::isinf(value)) {
    return value > 0 ? "\"inf\"" : "\"-inf\"";
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool DumpTree(const std::string& path, TTree& tree, Long64_t limit) {
  std::vector<TLeaf*> leaves;
  for (TObject* object : *tree.GetListOfLeaves()) {
    TLeaf* leaf = static_cast<TLeaf*>(object);
    // Branches that hold sub-branches carry no values of their own.
    if (Numeric(leaf->GetTypeName()) && leaf->GetBranch()->GetListOfBranches()->GetEntries() == 0) {
      leaves.push_back(leaf);
    }
  }
  std::vector<std::string> values(leaves.size());
  const Long64_t entries = std::min(tree.GetEntries(), limit);
  for (Long64_t entry = 0; entry < entries; ++entry) {
    if (tree.GetEntry(entry) < 0) {
      std::cerr << "leaf_dump: cannot read entry " << entry << " of " << path << std::endl;
      return false;
    }
    for (std::size_t l = 0; l < leaves.size(); ++l) {
      std::string& out = values[l];
      out += entry ? ",[" : "[";
      const Int_t length = leaves[l]->GetLen();
      for (Int_t i = 0; i < length; ++i) {
        out += (i ? "," : "") + Number(leaves[l]->GetValue(i));
      }
      out += "]";
    }
  }
  std::cout << "{";
  for (std::size_t l = 0; l < leaves.size(); ++l) {
    std::cout << (l ? "," : "") << Quoted(leaves[l]->GetBranch()->GetName()) << ":[" << values[l]
              << "]";
  }
  std::cout << "}";
  return true;
}

} // namespace

int main(int argc, char** argv) {
  // leaf_dump [--entries N] FILE...: the first N entries of each tree (all by default).
  Long64_t limit = std::numeric_limits<Long64_t>::max();
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--entries") == 0) {
    limit = std::atoll(argv[2]);
    first = 3;
  }
  std::cout << "{";
  for (int a = first; a < argc; ++a) {
    const std::string path = argv[a];
    std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
    if (!file || file->IsZombie()) {
      std::cerr << "leaf_dump: " << path << " is not a readable ROOT file" << std::endl;
      return 1;
    }
    std::cout << (a > first ? "," : "") << Quoted(path) << ":{";
    std::set<std::string> seen;
    bool firstTree = true;
    for (TObject* object : *file->GetListOfKeys()) {
      TKey* key = static_cast<TKey*>(object);
      if (std::strcmp(key->GetClassName(), "TTree") != 0 || !seen.insert(key->GetName()).second) {
        continue;
      }
      TTree* tree = file->Get<TTree>(key->GetName());
      if (!tree) {
        std::cerr << "leaf_dump: cannot read the tree " << key->GetName() << " of " << path
                  << std::endl;
        return 1;
      }
      std::cout << (firstTree ? "" : ",") << Quoted(key->GetName()) << ":";
      firstTree = false;
      if (!DumpTree(path, *tree, limit)) {
        return 1;
      }
    }
    std::cout << "}";
  }
  std::cout << "}" << std::endl;
  return 0;
}
