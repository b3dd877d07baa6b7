// The simulator is a user of the production chain, not part of it: neither the
// zadavud program nor any library of the chain needs libZaDavudSimulation, and no
// source of theirs includes a Simulation header (only the simulation program's
// sources do).
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The DT_NEEDED entries of an ELF64 file; false with `error` set when it is none.
bool NeededLibraries(const std::string& path, std::vector<std::string>& needed,
                     std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (!in.is_open() || in.bad() || bytes.size() < sizeof header) {
    error = "cannot read " + path;
    return false;
  }
  // Copying into a local structure avoids reading through a misaligned pointer; the size was
  // checked above. The section headers and dynamic entries are copied for the same reason.
  std::memcpy(&header, bytes.data(), sizeof header);
  // The magic and class are tested before the section table is used, and the table must end within
  // the file, or the copy below would read past the buffer.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr) > bytes.size()) {
    error = path + " is no 64-bit ELF file";
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
  bool dynamic = false;
  for (const Elf64_Shdr& section : sections) {
    // For a dynamic section, sh_link is the index of the string table that holds its names, so it
    // must be a valid index.
    if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) {
      continue;
    }
    dynamic = true;
    const Elf64_Shdr& strings = sections[section.sh_link];
    // An entry is read only if it lies wholly inside both the section and the file, since the
    // section header may claim more than is there.
    for (size_t offset = section.sh_offset;
         offset + sizeof(Elf64_Dyn) <= section.sh_offset + section.sh_size &&
         offset + sizeof(Elf64_Dyn) <= bytes.size();
         offset += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, bytes.data() + offset, sizeof entry);
      if (entry.d_tag == DT_NULL) {
        break;
      }
      if (entry.d_tag == DT_NEEDED && strings.sh_offset + entry.d_un.d_val < bytes.size()) {
        // d_val is an offset into the string table: with the table at 0x500 and d_val 0x10 the
        // name starts at 0x510. It ends at its NUL, or at the latest at the one c_str() puts after
        // the last byte. Names are appended; `needed` is not cleared here.
        needed.emplace_back(bytes.c_str() + strings.sh_offset + entry.d_un.d_val);
      }
    }
  }
  if (!dynamic) {
    error = path + " has no dynamic section";
  }
  return dynamic;
}

// Splits the colon-separated list set by the build: "a:b" gives a and b. The first entry has to be
// the zadavud program, as the reader test takes front() for it.
std::vector<std::string> ProductionBinaries() {
  std::vector<std::string> paths;
  std::stringstream list(ZADAVUD_PRODUCTION_BINARIES);
  for (std::string path; std::getline(list, path, ':');) {
    paths.push_back(path);
  }
  return paths;
}

// The lines of `path` that include a Simulation header.
std::vector<std::string> SimulationIncludes(const fs::path& path) {
  std::vector<std::string> found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // A plain text search by line, so an include that is commented out counts too. The quote or
    // bracket must stand directly before Simulation/, which leaves names such as
    // "MySimulation/x.h" alone.
    const size_t include = line.find("#include");
    if (include != std::string::npos && (line.find("\"Simulation/", include) != std::string::npos ||
                                         line.find("<Simulation/", include) != std::string::npos)) {
      found.push_back(line);
    }
  }
  return found;
}

} // namespace

// Guards the next test, which looks for an absence: a reader that found no libraries at all would
// let it pass.
TEST(LinkCheck, ElfReaderSeesTheChainsOwnLibraries) {
  // The reader is right when it finds what zadavud surely needs.
  std::vector<std::string> needed;
  std::string error;
  ASSERT_TRUE(NeededLibraries(ProductionBinaries().front(), needed, error)) << error;
  bool production = false;
  for (const std::string& library : needed) {
    production = production || library == "libZaDavudProduction.so";
  }
  EXPECT_TRUE(production);
  needed.clear();
  // This source file is text, so it must be refused for lacking the ELF magic.
  EXPECT_FALSE(NeededLibraries(ZADAVUD_SOURCE_DIR "/tests/integration/LinkCheck/LinkCheckTest.cxx",
                               needed, error));
}

TEST(LinkCheck, NoProductionBinaryNeedsSimulation) {
  const std::vector<std::string> binaries = ProductionBinaries();
  // With an empty or shortened list the loop would check little or nothing and still pass.
  EXPECT_GE(binaries.size(), 4u);
  for (const std::string& binary : binaries) {
    std::vector<std::string> needed;
    std::string error;
    ASSERT_TRUE(NeededLibraries(binary, needed, error)) << error;
    for (const std::string& library : needed) {
      // DT_NEEDED holds direct dependencies only, so a library reached through another one is seen
      // only if that other one is in the list as well.
      EXPECT_EQ(library.find("Simulation"), std::string::npos) << binary << " needs " << library;
    }
  }
}

TEST(LinkCheck, NoProductionSourceIncludesSimulation) {
  const char* const root = ZADAVUD_SOURCE_DIR;
  // The simulate subcommand's source lives in tools/ but is compiled into the
  // simulation program only.
  const fs::path allowed = fs::path(root) / "tools" / "SimulateCommand.cxx";
  int sources = 0;
  for (const char* directory : {"ZaDavud", "Production", "tools", "DateUtils", "ProductIO",
                                "SdStore", "RdEvent", "EyeEvent", "SdMonitoring", "MdEvent"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(root) / directory, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string extension = it->path().extension().string();
      // The comparison with `allowed` works on the path as spelt; both sides are built from the
      // same root, so they agree.
      if (!it->is_regular_file() || it->path() == allowed ||
          (extension != ".h" && extension != ".cxx" && extension != ".cpp")) {
        continue;
      }
      ++sources;
      for (const std::string& line : SimulationIncludes(it->path())) {
        // Does not end the test, so one run reports every offending line.
        ADD_FAILURE() << it->path().string() << ": " << line;
      }
    }
    // An error, such as a directory that was renamed, ends the loop early; without this check its
    // sources would go unexamined unnoticed.
    EXPECT_FALSE(ec) << directory << ": " << ec.message();
  }
  EXPECT_GT(sources, 50);
}
