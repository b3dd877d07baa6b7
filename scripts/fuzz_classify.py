#!/usr/bin/env python3
"""Places a crash report of a fuzz target: inside ROOT or in the project's code.

Reads the log of one crashing run (a sanitizer or libFuzzer report with its
stack) and prints "ROOT" or "project", and with --explain the frame that
decided, tab-separated.  The crash lies where its innermost frame outside the
runtimes lies: frames of the sanitizer and fuzzer runtimes, libc, the C++
runtime (an exception ending in std::terminate), the unwinder and the
allocator are passed over, and so are inlined standard-library templates that
name no module.  A frame is placed, in this order, by

  1. its module "(path+0xoffset)": a library of ROOT's wheel (found by its
     directory, or by its base name when the symbolizer printed no directory,
     or by the name of one of ROOT's libraries) or a compression library only
     ROOT's I/O calls is ROOT, every other module (the fuzz target, the
     project's libraries) is the project's;
  2. its source file: under the project's source tree is the project's;
  3. its function: a class or namespace of ROOT's (T... classes that are not
     the project's own, ROOT::, TStreamerInfoActions::, cling::, R__...,
     zlib/lz4/zstd/lzma entry points) is ROOT, anything else the project's.

When no frame decides, the crash is the project's: a report that cannot be
placed must not be waved through.  With --kind the report's kind comes first:
"timeout", "oom", "leak", "exception" (uncaught, ending in std::terminate) or
"crash".

Usage: fuzz_classify.py [--source DIR] [--root-lib DIR] [--kind] [--explain] LOG
"""

import argparse
import os
import re
import sys

# The first line of a report; the stack after it is the crash's.
REPORT = re.compile(
    r"ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|MemorySanitizer|"
    r"ThreadSanitizer|libFuzzer)|runtime error:|SUMMARY: |terminate called"
)
FRAME = re.compile(r"^\s*#(\d+)\s+(0x[0-9a-fA-F]+)?\s*(.*)$")
MODULE = re.compile(r"\(((?:[^()\s]|\([^()]*\))+?)\+0x[0-9a-fA-F]+\)")
UNKNOWN_MODULE = "(<unknown module>)"
SOURCE = re.compile(
    r"(\S+\.(?:c|cc|cpp|cxx|C|h|hh|hpp|hxx|icc|inc|tcc|S)|/usr/include/\S+?)(?::\d+)+"
)

# Runtime frames, by module ...
RUNTIME_MODULES = re.compile(
    r"libclang_rt|libasan|libubsan|liblsan|libc\.so|libc-|libm\.so|libm-|libstdc\+\+|libc\+\+|"
    r"libgcc_s|libunwind|ld-linux|libpthread|libdl\.so"
)
# ... by source file ...
RUNTIME_SOURCES = re.compile(
    r"compiler-rt/|/sanitizer_common/|/asan/|/ubsan/|/lsan/|/fuzzer/|"
    r"nptl/|/sysdeps/|libsupc\+\+|libgcc/|/stdlib/abort\.c|/signal/"
)
# ... and by function.
RUNTIME_FUNCTIONS = re.compile(
    r"^(__asan|__ubsan|__lsan|__sanitizer|__interceptor|__interception|___interceptor|"
    r"__cxa_|__cxxabiv1|__gxx_personality|_Unwind_|__gnu_cxx::__verbose_terminate_handler|"
    r"std::terminate|std::__terminate|std::rethrow_exception|std::__throw_|"
    r"abort$|raise$|gsignal$|pthread_kill|__pthread_kill|__GI_|__libc_|__restore_rt|"
    r"malloc$|calloc$|realloc$|free$|posix_memalign$|aligned_alloc$|memalign$|valloc$|"
    r"operator new|operator delete|fuzzer::|__sigsetjmp|longjmp|_start$)"
)
# The sanitizer's interceptors of C library functions, linked into the fuzz target
# under the functions' own names (a read() overflowing a buffer ROOT passed it).
INTERCEPTED_FUNCTIONS = re.compile(
    r"^(?:__interceptor_)?(read|pread|pread64|readv|preadv|write|pwrite|pwrite64|writev|"
    r"memcpy|memmove|memset|memcmp|bcmp|memchr|memrchr|strlen|strnlen|strcmp|strncmp|"
    r"strcasecmp|strncasecmp|strcpy|strncpy|strcat|strncat|strchr|strrchr|strstr|strdup|"
    r"strndup|strtol|strtoll|strtoul|strtoull|strtod|strtof|atoi|atol|atoll|fread|fwrite|"
    r"fgets|fputs|fopen|fclose|printf|fprintf|sprintf|snprintf|vsprintf|vsnprintf|"
    r"vfprintf|sscanf|vsscanf|__isoc99_sscanf|__isoc99_vsscanf|wcslen|getline|getdelim|"
    r"stat|lstat|fstat|open|open64|opendir|readdir|readdir64|realpath|localtime_r|"
    r"gmtime_r|mktime|time)$"
)
# Inlined standard-library code: placed by its module only.
STD_FUNCTIONS = re.compile(r"^(std::|__gnu_cxx::|__cxx11::)")

# ROOT's functions, for frames that carry neither module nor source file.
ROOT_QUALIFIERS = re.compile(
    r"^(ROOT|TStreamerInfoActions|TClassEdit|TMath|cling|clang|llvm|CppyyLegacy|Cppyy|CPyCppyy|"
    r"Internal|RooFit|TVirtualStreamerInfo)$"
)
ROOT_FREE_FUNCTIONS = re.compile(
    r"^(R__\w+|inflate\w*|deflate\w*|adler32|crc32\w*|LZ4_\w+|ZSTD_\w+|lzma_\w+|XXH\w+|"
    r"Tt__\w+|G__\w+)$"
)
# The base names of ROOT's libraries when the wheel's directory is not known.
ROOT_LIBRARY_NAMES = re.compile(
    r"^lib(Core|RIO|Tree|TreePlayer|Cling|Thread|Imt|Net|MathCore|MathMore|Matrix|Hist|"
    r"HistPainter|Graf|Graf3d|Gpad|Gui|Physics|Postscript|MultiProc|Rint|XMLIO|SQLIO|"
    r"ROOT\w*|CPyCppyy|cppyy\w*|RooFit\w*|RooStats|Minuit2?|GenVector|Smatrix|EG|Foam|"
    r"ASImage\w*|NetxNG|RootAuth|Recorder|Ged|Geom\w*)\.so"
)
# Compression libraries that only ROOT's I/O calls.
ROOT_SYSTEM_LIBRARIES = re.compile(r"^lib(z|lzma|zstd|lz4|xxhash)\.so")


def report_kind(text):
    """What ended the run: a timeout, running out of memory, a leak, or a crash."""
    if "ERROR: libFuzzer: timeout" in text or "AlarmCallback" in text:
        return "timeout"
    # libFuzzer's memory limits: a malloc over the limit (its stack passes through
    # the malloc hooks) or the process over its RSS limit (a heap profile).
    if (
        "out-of-memory" in text
        or "RssLimitCallback" in text
        or "HandleMalloc" in text
        or "MallocHook" in text
        or "Live Heap Allocations" in text
    ):
        return "oom"
    if "LeakSanitizer" in text or "detected memory leaks" in text:
        return "leak"
    # An exception nobody caught: the readers are meant to catch ROOT's.
    if "__cxa_throw" in text or "std::terminate" in text:
        return "exception"
    return "crash"


def project_names(source):
    """Classes, structs and namespaces declared in the project's headers and sources."""
    names = set()
    decl = re.compile(r"^\s*(?:class|struct|namespace)\s+([A-Za-z_]\w*)", re.M)
    for top, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if name.endswith((".h", ".cxx", ".cpp", ".hpp")):
                try:
                    with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                        names.update(decl.findall(f.read()))
                except OSError:
                    pass
    return names


def crash_stack(lines):
    """The frames of the crash's stack: the first stack after the report's first line."""
    start = 0
    for i, line in enumerate(lines):
        if REPORT.search(line):
            start = i
            break
    frames = []
    for line in lines[start:]:
        m = FRAME.match(line)
        if m:
            frames.append(m.group(3).strip())
        elif frames:
            break
    return frames


def parse_frame(text):
    """(function, source file, module) of a frame's text; each may be None."""
    module = None
    cut = len(text)
    modules = list(MODULE.finditer(text))
    if modules:
        # The last one printed (the stack format's own), the function before the first.
        module = modules[-1].group(1)
        cut = modules[0].start()
    elif UNKNOWN_MODULE in text:
        module = "<unknown module>"
        cut = text.index(UNKNOWN_MODULE)
    source = None
    s = SOURCE.search(text[:cut])
    if s:
        source = s.group(1)
        cut = s.start(1)
    function = None
    if text.startswith("in "):
        function = text[3:cut].strip() or None
    return function, source, module


def qualifiers(function):
    """The leading name of a function: its outermost namespace or class, or its own name."""
    name = function
    name = re.sub(r"^\(anonymous namespace\)::", "", name)
    # Drop a return type printed before the name ("void foo(...)").
    name = re.sub(r"^[\w:<>*&\s]+?\s+(?=[\w:~]+(?:<|\())", "", name)
    head = re.split(r"::|\(|<|\s", name, maxsplit=1)[0]
    return head, name


class Placer:
    def __init__(self, source, root_lib):
        self.source = os.path.realpath(source) if source else None
        self.root_lib = os.path.realpath(root_lib) if root_lib else None
        self.root_library_names = set()
        if self.root_lib and os.path.isdir(self.root_lib):
            self.root_library_names = {n for n in os.listdir(self.root_lib) if ".so" in n}
        self._names = None

    @property
    def names(self):
        # Read only when a frame names nothing but its function.
        if self._names is None:
            self._names = project_names(self.source) if self.source else set()
        return self._names

    def runtime(self, function, source, module):
        if (
            module
            and module != "<unknown module>"
            and RUNTIME_MODULES.search(os.path.basename(module))
        ):
            return True
        if source and RUNTIME_SOURCES.search(source):
            return True
        if function and RUNTIME_FUNCTIONS.search(function):
            return True
        if function and INTERCEPTED_FUNCTIONS.match(function):
            return True
        return False

    def by_module(self, module):
        if module == "<unknown module>":
            return None  # code made at run time: no module to go by
        base = os.path.basename(module)
        if "/site-packages/ROOT/" in module or "/root.libs/" in module:
            return "ROOT"
        if self.root_lib and os.path.dirname(os.path.realpath(module)) == self.root_lib:
            return "ROOT"
        if base in self.root_library_names or ROOT_LIBRARY_NAMES.match(base):
            return "ROOT"
        if ROOT_SYSTEM_LIBRARIES.match(base):
            return "ROOT"
        return "project"

    def by_source(self, source):
        if self.source and os.path.isabs(source):
            if os.path.realpath(source).startswith(self.source + os.sep):
                return "project"
        return None

    def by_function(self, function):
        if STD_FUNCTIONS.match(function):
            return None
        head, name = qualifiers(function)
        if head in self.names:
            return "project"
        if ROOT_QUALIFIERS.match(head) or ROOT_FREE_FUNCTIONS.match(head):
            return "ROOT"
        if re.match(r"^T[A-Z]\w*$", head) and "::" in name:
            return "ROOT"
        return "project"

    def place(self, lines):
        for text in crash_stack(lines):
            function, source, module = parse_frame(text)
            if self.runtime(function, source, module):
                continue
            verdict = None
            if module:
                verdict = self.by_module(module)
            if verdict is None and source:
                verdict = self.by_source(source)
            if verdict is None and function:
                verdict = self.by_function(function)
            if verdict is not None:
                return verdict, text
        return "project", "(no frame placed the crash)"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(
        description="Places a fuzz crash inside ROOT or in the project."
    )
    parser.add_argument(
        "--source",
        default=os.path.dirname(here),
        help="the project's source tree (default: this script's repository)",
    )
    parser.add_argument(
        "--root-lib",
        default=os.environ.get("ZADAVUD_ROOT_LIB_DIR"),
        help="the directory of ROOT's libraries",
    )
    parser.add_argument("--explain", action="store_true", help="also print the deciding frame")
    parser.add_argument("--kind", action="store_true", help="first print the report's kind")
    parser.add_argument("log")
    args = parser.parse_args(argv)
    try:
        with open(args.log, encoding="utf-8", errors="replace") as f:
            text = f.read()
            lines = text.splitlines()
    except OSError as error:
        print(f"fuzz_classify: cannot read {args.log}: {error.strerror}", file=sys.stderr)
        return 2
    verdict, frame = Placer(args.source, args.root_lib).place(lines)
    fields = (
        ([report_kind(text)] if args.kind else []) + [verdict] + ([frame] if args.explain else [])
    )
    print("\t".join(fields))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
