// The running of a registered subcommand, shared by `zadavud` and its companion
// `zadavud-simulation`: the command line, and a crashing step's last words.
#include "Dispatch.h"

#include "Command.h"
#include "ToolSupport.h"

#include "ProductIO/ReadingFile.h"
#include "Production/ChildProcess.h"
#include "Storage/StorageLayout.h"

#include <CLI/CLI.hpp>
#include <TClass.h>
#include <TDirectory.h>
#include <TEnv.h>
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
#include <new>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// True while ROOT's interpreter starts (the first use of gROOT).
volatile std::sig_atomic_t gStartingRoot = 0;

// Async-signal-safe: the decimal digits of `value` appended to `line`.
void AppendNumber(char* line, size_t& size, size_t capacity, unsigned long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0 && size < capacity - 1) {
    line[size++] = digits[--count];
  }
}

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
  append(Production::kCrashLineStart);
  AppendNumber(line, size, sizeof line, static_cast<unsigned long>(signal));
  append(")");
  if (const char* file = ProductIO::FileBeingRead()) {
    append(" while reading ");
    append(file);
  } else if (gStartingRoot) {
    // ROOT's start (its interpreter) is where a small address space runs out first.
    append(" while starting ROOT");
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      append(": out of memory? the address space is limited to ");
      AppendNumber(line, size, sizeof line, static_cast<unsigned long>(limit.rlim_cur / 1024));
      append(" kB");
    }
  }
  line[size++] = '\n';
  (void)!::write(STDERR_FILENO, line, size);
  ::raise(signal);
}

// ROOT's own crash handling (a stack-trace banner, a debugger started to print the
// stack) is turned off and replaced by the tools' handlers, so that a step's last
// line names the file it read and a crash ends at once.
void ReplaceRootCrashHandlers() {
  if (gEnv) {
    gEnv->SetValue("Root.Stacktrace", "no");
  }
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

// A failed allocation names the file being read when it happens (the marker is gone
// once the exception has unwound the reader).
char gReadingWhenMemoryRanOut[1024];

void OnOutOfMemory() {
  if (gReadingWhenMemoryRanOut[0] == '\0') {
    if (const char* file = ProductIO::FileBeingRead()) {
      std::strncpy(gReadingWhenMemoryRanOut, file, sizeof gReadingWhenMemoryRanOut - 1);
    }
  }
  throw std::bad_alloc();
}

// ROOT's system layer (gSystem, gEnv, its handlers) is set up as its library loads;
// its interpreter starts at the first use of gROOT, which needs much memory: the
// handlers are replaced before that, and again after it.
void InstallCrashHandlers() {
  std::set_new_handler(OnOutOfMemory);
  ReplaceRootCrashHandlers();
  gStartingRoot = 1;
  (void)gROOT;
  gStartingRoot = 0;
  ReplaceRootCrashHandlers();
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

ZaDavudTool::CrashPointHook gCrashPointHook = nullptr; // test programs only

void CrashPoint(const std::string& subcommand) {
  if (gCrashPointHook) {
    gCrashPointHook(subcommand);
  }
}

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

namespace {

// The command line of every registered subcommand, as RunCommands parses it.
class CommandLine {
public:
  explicit CommandLine(const std::string& description) : fApp(description) {
    fApp.require_subcommand(1);
    const auto formatter = std::make_shared<StepListFormatter>();
    fApp.formatter(formatter);
    for (const CommandEntry& entry : RegisteredCommands()) {
      CLI::App* sub = fApp.add_subcommand(entry.name, entry.description);
      formatter->Add(entry.name, entry.description);
      std::unique_ptr<Command> command = entry.make();
      command->Define(*sub);
      CheckNamePrefixOption(*sub);
      fCommands.emplace_back(sub, std::move(command));
    }
  }

  // -1 when `argv` is accepted (Chosen() names what runs); otherwise the exit status:
  // 0 for help, 2 for a refused command line, its message written to `out` or `err`.
  int Parse(int argc, char** argv, std::ostream& out, std::ostream& err) {
    try {
      fApp.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      // Help is success; every refused command line is a usage error, status 2.
      return fApp.exit(e, out, err) == 0 ? 0 : 2;
    }
    if (!Chosen().first) {
      err << "zadavud: no step given (see zadavud --help)" << std::endl;
      return 2;
    }
    return -1;
  }

  // The subcommand given and its command, or nulls.
  std::pair<CLI::App*, Command*> Chosen() const {
    for (const auto& [sub, command] : fCommands) {
      if (sub->parsed()) {
        return {sub, command.get()};
      }
    }
    return {nullptr, nullptr};
  }

private:
  CLI::App fApp;
  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> fCommands;
};

} // namespace

// What escapes here is a fault in a step's option set-up or a lack of memory: it
// ends the program (std::terminate) as it does today.
// NOLINTNEXTLINE(bugprone-exception-escape)
int RunCommands(int argc, char** argv, const std::string& description) {
  if (ProgramDescription().empty()) {
    ProgramDescription() = description;
  }
  InstallCrashHandlers();
  CommandLine commandLine(description);
  const int status = commandLine.Parse(argc, argv, std::cout, std::cerr);
  if (status >= 0) {
    return status;
  }
  // Before any step changes directory or starts a child.
  std::string prefixError;
  if (!ZaDavud::SettleStoragePrefix(prefixError)) {
    std::cerr << "zadavud: " << prefixError << std::endl;
    return 2;
  }
  const auto [sub, command] = commandLine.Chosen();
  CrashPoint(sub->get_name());
  try {
    return command->Run();
  } catch (const std::bad_alloc&) {
    // Not a damaged input: the step ran out of memory.
    const std::string reading = gReadingWhenMemoryRanOut;
    std::cerr << "zadavud " << sub->get_name() << ": out of memory while "
              << (reading.empty() ? "running the step" : "reading " + reading)
              << "; nothing written" << std::endl;
    return 1;
  }
}

int ParseCommandLine(int argc, char** argv, const std::string& description, std::ostream& out,
                     std::ostream& err, std::string& subcommand) {
  CommandLine commandLine(description);
  const int status = commandLine.Parse(argc, argv, out, err);
  subcommand = status < 0 ? commandLine.Chosen().first->get_name() : std::string();
  return status;
}

void SetCrashPointHook(CrashPointHook hook) {
  gCrashPointHook = hook;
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
