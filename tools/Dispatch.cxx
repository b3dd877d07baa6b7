// The running of a registered subcommand, shared by `zadavud` and its companion
// `zadavud-simulation`: the command line, and a crashing step's last words.
#include "Dispatch.h"

#include "Command.h"
#include "ToolSupport.h"

#include "ProductIO/ReadingFile.h"

#include <CLI/CLI.hpp>
#include <TClass.h>
#include <TDirectory.h>
#include <TMemFile.h>
#include <TPluginManager.h>
#include <TROOT.h>
#include <TSystem.h>
#include <TTree.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe: one write(2) of "zadavud: crashed (signal N)[ while reading F]\n",
// then the signal again with its default action (the handler is reset on entry).
void OnCrash(int signal) {
  char line[4096];
  size_t size = 0;
  const auto append = [&](const char* text) {
    while (*text && size < sizeof line - 1) {
      line[size++] = *text++;
    }
  };
  append("zadavud: crashed (signal ");
  char digits[16];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(signal); count == 0 || value > 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  while (count > 0 && size < sizeof line - 1) {
    line[size++] = digits[--count];
  }
  append(")");
  if (const char* file = ProductIO::FileBeingRead()) {
    append(" while reading ");
    append(file);
  }
  line[size++] = '\n';
  (void)!::write(STDERR_FILENO, line, size);
  ::raise(signal);
}

// ROOT installs its own crash handlers (a stack-trace banner) when it starts; the
// tools' handlers replace them, so that a step's last line names the file it read.
void InstallCrashHandlers() {
  (void)gROOT; // starts ROOT, and with it gSystem and its handlers
  if (gSystem) {
    for (const ESignals signal : {kSigSegmentationViolation, kSigBus, kSigFloatingException,
                                  kSigIllegalInstruction, kSigAbort}) {
      gSystem->ResetSignal(signal, kTRUE);
    }
  }
  // The handler runs on a stack of its own, so that a stack overflow still gets
  // its line (on the overflowed stack the handler itself could not run).
  static char alternateStack[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  const bool ownStack = ::sigaltstack(&stack, nullptr) == 0;
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER | (ownStack ? SA_ONSTACK : 0);
  for (const int signal : kCrashSignals) {
    ::sigaction(signal, &action, nullptr);
  }
}

// The description RunCommands was first given: that of the running program, which
// its in-process subcommands show too.
std::string& ProgramDescription() {
  static std::string description;
  return description;
}

// The classes the products and inputs store in trees, as the dictionaries name them.
constexpr const char* kPersistentClasses[] = {
    "IoSdEvent",     "TSDMonCal",    "TSDRawMonitoring", "T2Tank",
    "md::Event",     "ObrixEvent",   "TEyeEventHeader",  "TEyePixelList",
    "TEyePixelData", "TEyeFADCData", "TEyeTotals",       "ZIRPevent",
    "RadioFileIO",   "IoSdStation",  "TSDCalibration",   "TMirrorEvent"};

std::string BranchNameOf(const char* className) {
  std::string name = className;
  for (char& c : name) {
    if (c == ':') {
      c = '_';
    }
  }
  return name;
}

#ifdef ZADAVUD_TEST_SEAMS
// Tests only: ZADAVUD_TEST_CRASH_READING=<subcommand>:<file> makes that subcommand
// crash (SIGSEGV) while marked as reading the file, before it does anything else.
void CrashPoint(const std::string& subcommand) {
  const char* value = std::getenv("ZADAVUD_TEST_CRASH_READING");
  const std::string text = value ? value : "";
  const size_t colon = text.find(':');
  if (colon != std::string::npos && text.compare(0, colon, subcommand) == 0) {
    ProductIO::ReadingFile guard(text.substr(colon + 1));
    ::raise(SIGSEGV);
  }
}
#else
void CrashPoint(const std::string&) {}
#endif

// `zadavud --help` lists each step with the one line it was registered with; a step's
// Define() may replace its description by the full text its own --help shows.
class StepListFormatter : public CLI::Formatter {
public:
  void Add(const std::string& name, const std::string& line) { fLines.emplace_back(name, line); }
  std::string make_subcommand(const CLI::App* sub) const override {
    for (const auto& [name, line] : fLines) {
      if (name == sub->get_name()) {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), line, get_column_width());
        return out.str();
      }
    }
    return CLI::Formatter::make_subcommand(sub);
  }

private:
  std::vector<std::pair<std::string, std::string>> fLines;
};

} // namespace

namespace ZaDavudTool {

// What escapes here is a fault in a step's option set-up or a lack of memory: it
// ends the program (std::terminate) as it does today.
// NOLINTNEXTLINE(bugprone-exception-escape)
int RunCommands(int argc, char** argv, const std::string& description) {
  if (ProgramDescription().empty()) {
    ProgramDescription() = description;
  }
  InstallCrashHandlers();
  CLI::App app{description};
  app.require_subcommand(1);
  const auto formatter = std::make_shared<StepListFormatter>();
  app.formatter(formatter);

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const CommandEntry& entry : RegisteredCommands()) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.description);
    formatter->Add(entry.name, entry.description);
    std::unique_ptr<Command> command = entry.make();
    command->Define(*sub);
    CheckNamePrefixOption(*sub);
    commands.emplace_back(sub, std::move(command));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is success; every refused command line is a usage error, status 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  for (auto& [sub, command] : commands) {
    if (sub->parsed()) {
      CrashPoint(sub->get_name());
      return command->Run();
    }
  }
  std::cerr << "zadavud: no step given (see zadavud --help)" << std::endl;
  return 2;
}

int RunSubcommand(const std::string& program, const std::vector<std::string>& command) {
  std::vector<std::string> words{program};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return RunCommands(static_cast<int>(words.size()), argv.data(), ProgramDescription());
}

void WarmUpRoot() {
  InstallCrashHandlers(); // starts ROOT
  const TDirectory::TContext keepDirectory;
  std::vector<std::pair<TClass*, void*>> objects;
  try {
    // The plug-in look-up that opening a ROOT file for reading makes (archive
    // members); its first run executes the handler macros in the interpreter.  The
    // readers open a local path as a plain TFile (RecordFile::OpenRootFile), which
    // takes no TFile plug-in: those handlers' macros (tens of ms) stay unloaded.
    if (TPluginManager* plugins = gROOT->GetPluginManager()) {
      plugins->FindHandler("TArchiveFile", "warm-up.root");
    }
    objects.reserve(std::size(kPersistentClasses));
    for (const char* name : kPersistentClasses) {
      TClass* type = TClass::GetClass(name);
      if (type && type->HasDictionary() && type->GetStreamerInfo()) {
        if (void* object = type->New()) {
          objects.emplace_back(type, object);
        }
      }
    }
    TMemFile file("zadavud-warm-up.root", "RECREATE");
    if (!file.IsZombie()) {
      auto* tree = new TTree("warmup", "dictionaries and streamers of the persistent classes");
      tree->SetDirectory(&file);
      for (auto& [type, object] : objects) {
        tree->Branch(BranchNameOf(type->GetName()).c_str(), type->GetName(), &object);
      }
      tree->Fill();
      file.Write();
      tree->GetEntry(0);
      tree->ResetBranchAddresses();
      file.Close(); // deletes the tree
    }
  } catch (const std::exception&) {
    // Only time is lost: the steps do it again and report what fails.
  }
  for (auto& [type, object] : objects) {
    type->Destructor(object);
  }
}

} // namespace ZaDavudTool
