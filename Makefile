# Entry points of the project.  `make demo` runs the main job on a synthetic
# observatory day; `make test` builds everything and runs the test suite.
# Both prepare the machine first (scripts/setup.sh is idempotent).

MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR ?= demo-output
DEMO_DATE ?= 2004-06-02
DEMO_SEED ?= 20040602

.PHONY: all setup configure build test test-slow bench bench-full demo format install clean \
        checked-build sanitize fuzz fuzz-campaign format-check fuzz-merge fuzz-summary tidy \
        bench-campaign

all: build

setup:
	@./scripts/setup.sh > $(BUILD_DIR).python

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DZADAVUD_TEST_SEAMS=ON -DZADAVUD_WARNINGS_AS_ERRORS=ON \
	  -DZADAVUD_PYTHON="$$(tail -n 1 $(BUILD_DIR).python)" > $(BUILD_DIR).configure.log \
	  || { cat $(BUILD_DIR).configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# clang-tidy 14 (.clang-tidy: bugprone-*, performance-*, chosen readability-*) over the library, the
# layers, Production, Simulation and the tools, with the build's
# compile_commands.json; fails on any finding (run by CI; about 4 CPU minutes).
RUN_CLANG_TIDY ?= run-clang-tidy-14
TIDY_SOURCES ?= '^$(CURDIR)/(ZaDavud|ProductIO|RecordFile|SimulationTools|SdStore|EyeEvent|SdMonitoring|MdEvent|RdEvent|DateUtils|Production|Simulation|tools)/.*\.cxx$$'

tidy: build
	@./scripts/setup.sh clang-tidy-14 > /dev/null
	@$(RUN_CLANG_TIDY) -p $(BUILD_DIR) -j $(JOBS) -quiet $(TIDY_SOURCES) > $(BUILD_DIR).tidy.log 2>&1; \
	  status=$$?; sed -i 's/\x1b\[[0-9;]*m//g' $(BUILD_DIR).tidy.log; \
	  if [ $$status -ne 0 ] || grep -qE ': (warning|error):' $(BUILD_DIR).tidy.log; then \
	    grep -E ': (warning|error):' $(BUILD_DIR).tidy.log | sort -u; \
	    echo "tidy: clang-tidy findings (full log in $(BUILD_DIR).tidy.log)"; exit 1; \
	  fi; \
	  echo "tidy: clean"

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE slow

test-slow: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L slow

# `make bench` leaves out the by-the-letter forms that take many minutes (their
# names end in "Form"); `make bench-full` runs everything.
bench: build
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@for b in $(BUILD_DIR)/bin/bench_*; do echo "== $$b"; $$b --benchmark_filter=-HistogramForm || exit 1; done

bench-full: build
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@for b in $(BUILD_DIR)/bin/bench_*; do echo "== $$b"; $$b || exit 1; done

# `make bench-campaign` (not in CI, about a quarter of an hour): 60 simulated days
# reprocessed with `zadavud reprocess --jobs <cores>`: days per hour and core, time
# and memory of the first and the last day, failed days.
bench-campaign: build
	@cmake --build $(BUILD_DIR) --target campaign_days -j $(JOBS)
	@$(BUILD_DIR)/bin/campaign_days

# The checked build (clang-14, AddressSanitizer + UndefinedBehaviorSanitizer over
# the library, tools and tests, with the libFuzzer targets of fuzz/) in its own
# directory.  `make sanitize` runs the tests there and fails on any sanitizer
# report; `make fuzz` runs each fuzz target for FUZZ_SECONDS from its seed corpus.
# `make fuzz-campaign` (not in CI) fuzzes each target for FUZZ_CAMPAIGN_SECONDS
# with FUZZ_JOBS processes, one target after another, growing the corpora kept in
# $(SAN_BUILD_DIR)/fuzz-campaign; `make fuzz-merge` minimises them into fuzz/corpus/;
# `make fuzz-summary` prints the last campaign's table again, its reports placed anew.
SAN_BUILD_DIR ?= build-asan
SAN_CXX ?= clang++-14
FUZZ_SECONDS ?= 60
FUZZ_CAMPAIGN_SECONDS ?= 600
FUZZ_JOBS ?= 4

checked-build:
	@./scripts/setup.sh clang-14 libclang-rt-14-dev > $(SAN_BUILD_DIR).python
	@cmake -S . -B $(SAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(SAN_CXX) -DZADAVUD_SANITIZE=ON -DZADAVUD_FUZZ=ON \
	  -DZADAVUD_BUILD_BENCHMARKS=OFF -DZADAVUD_TEST_SEAMS=ON -DZADAVUD_WARNINGS_AS_ERRORS=ON \
	  -DZADAVUD_PYTHON="$$(tail -n 1 $(SAN_BUILD_DIR).python)" > $(SAN_BUILD_DIR).configure.log \
	  || { cat $(SAN_BUILD_DIR).configure.log; exit 1; }
	@cmake --build $(SAN_BUILD_DIR) -j $(JOBS)

sanitize: checked-build
	@./scripts/sanitize.sh $(SAN_BUILD_DIR) $(JOBS)

fuzz: checked-build
	@./scripts/fuzz.sh $(SAN_BUILD_DIR) $(FUZZ_SECONDS)

fuzz-campaign: checked-build
	@./scripts/fuzz.sh --campaign $(SAN_BUILD_DIR) $(FUZZ_CAMPAIGN_SECONDS) $(FUZZ_JOBS)

fuzz-merge: checked-build
	@./scripts/fuzz.sh --merge $(SAN_BUILD_DIR)

fuzz-summary:
	@./scripts/fuzz.sh --summary $(SAN_BUILD_DIR)

demo: build
	@./scripts/demo.sh $(BUILD_DIR) $(DEMO_DIR) $(DEMO_DATE) $(DEMO_SEED)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(or $(PREFIX),install)

# `eval "$(make -s env)"` puts ROOT (root, hadd, rootls, rootprint), the venv's
# python and this build's zadavud, libraries and headers in the shell; an installed
# tree has the same in `<prefix>/bin/zadavud-env`.
.PHONY: env
env:
	@./scripts/env.sh $(BUILD_DIR)

# clang-format 14 (Debian's clang-format-14) on every C++ file, shfmt (Debian's) on
# every shell script and ruff (pinned, scripts/format-tools.sh) on every Python file;
# `make format-check` fails on any file they would change (run by CI).
CLANG_FORMAT ?= clang-format-14
SHFMT_FLAGS ?= -i 2 -ci -sr -bn
RUFF_FLAGS ?= --line-length 100

format:
	@./scripts/setup.sh clang-format-14 shfmt > /dev/null
	@git ls-files '*.h' '*.cxx' '*.cpp' | xargs $(CLANG_FORMAT) -i
	@git ls-files '*.sh' | xargs shfmt $(SHFMT_FLAGS) -w
	@git ls-files '*.py' | xargs "$$(./scripts/format-tools.sh)" format -q $(RUFF_FLAGS)

format-check:
	@./scripts/setup.sh clang-format-14 shfmt > /dev/null
	@git ls-files '*.h' '*.cxx' '*.cpp' | xargs $(CLANG_FORMAT) --dry-run --Werror \
	  || { echo "format-check: run 'make format' (clang-format 14)"; exit 1; }
	@git ls-files '*.sh' | xargs shfmt $(SHFMT_FLAGS) -d \
	  || { echo "format-check: run 'make format' (shfmt)"; exit 1; }
	@git ls-files '*.py' | xargs "$$(./scripts/format-tools.sh)" format --check -q $(RUFF_FLAGS) \
	  || { echo "format-check: run 'make format' (ruff)"; exit 1; }

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR).python $(BUILD_DIR).configure.log $(BUILD_DIR).tidy.log
	@rm -rf $(SAN_BUILD_DIR) $(SAN_BUILD_DIR).python $(SAN_BUILD_DIR).configure.log
