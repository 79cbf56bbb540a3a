# Front door to the CMake build. Each target does its own set-up.
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local

# PyGlossary's user plugin folder: ~/.pyglossary/plugins on Linux and other
# Unix systems, ~/Library/Preferences/PyGlossary/plugins on macOS.
ifeq ($(shell uname -s 2>/dev/null),Darwin)
PYGLOSSARY_PLUGINS ?= $(HOME)/Library/Preferences/PyGlossary/plugins
else
PYGLOSSARY_PLUGINS ?= $(HOME)/.pyglossary/plugins
endif

# Warnings are errors in every tree these targets build (WERROR=OFF to
# build without); a plain CMake build leaves them warnings.
WERROR ?= ON
CMAKE_FLAGS = -DKIVRAT_WERROR=$(WERROR)

VERSION := $(shell sed -n 's/^project.kivrat VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

FUZZ_TARGET ?= convert
FUZZ_SECONDS ?= 0

.PHONY: all demo test test-release test-libcxx test-clang test-arm64 test-scans test-plain-scan sanitize tidy fuzz bench build install pyglossary-plugin windows windows-test package package-deb package-windows package-web wasm-check web web-test web-bench clean

all: build

build:
	cmake -S . -B build/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DKIVRAT_TESTS=OFF
	cmake --build build/release -j $(JOBS)

# A complete conversion of the bundled word list, in the scratch folder demo/;
# then the same entries in UTF-8, converted in demo/utf8/, which must give
# the same two dictionaries.
demo: build
	rm -rf demo && mkdir -p demo/utf8
	cp examples/sample.txt examples/sample-utf8.txt demo/
	cd demo && ../build/release/kivrat sample.txt Your EnTh Sample / > console.txt; \
	  status=$$?; head -n 1 console.txt; tail -n 1 console.txt; rm -f console.txt; \
	  echo "exit status $$status"; ls -l
	cd demo && ../build/release/kivrat-dump Sample.pdb Sample_EnTh.pdb | head -n 40
	build/release/kivrat -q -C demo/utf8 --encoding=utf-8 demo/sample-utf8.txt Your EnTh Sample /
	cmp demo/Sample.pdb demo/utf8/Sample.pdb && cmp demo/Sample_EnTh.pdb demo/utf8/Sample_EnTh.pdb && \
	  echo "sample-utf8.txt with --encoding=utf-8 gives the same two dictionaries"

# Every test, through ctest.
test:
	cmake -S . -B build/debug $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKIVRAT_TESTS=ON
	cmake --build build/debug -j $(JOBS)
	cd build/debug && ctest --output-on-failure -j $(JOBS)

# Every test again, built as a release is, with full optimisation.
test-release:
	cmake -S . -B build/release-test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DKIVRAT_TESTS=ON
	cmake --build build/release-test -j $(JOBS)
	cd build/release-test && ctest --output-on-failure -j $(JOBS)

# Every test again, built by clang against LLVM's C++ library, libc++ (the
# library of the browser build's compiler), with GoogleTest built from its
# source beside them: Debian's packages clang, libc++-14-dev,
# libc++abi-14-dev and googletest.
GTEST_SOURCE ?= /usr/src/googletest

test-libcxx:
	cmake -S . -B build/libcxx $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKIVRAT_TESTS=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
	  -DKIVRAT_GTEST_SOURCE=$(GTEST_SOURCE)
	cmake --build build/libcxx -j $(JOBS)
	cd build/libcxx && ctest --output-on-failure -j $(JOBS)

# Every test again once with each version of the kernels that the
# processor can run, chosen by KIVRAT_SCAN (src/core/kernels.h): the plain
# byte-by-byte twin, SSE2, AVX2 and AVX-512 (with BW and VBMI2), or on
# 64-bit ARM NEON, as kivrat-kernels, the build's own test of the
# processor, lists them; SCANS=... names others. make test runs the fastest.
SCANS ?=

# The recipe's lines that run every test of the tree $(1) once with each
# version named in the shell variable scans.
define each-scan
for scan in $$scans; do \
	  echo "== every test with KIVRAT_SCAN=$$scan"; \
	  (cd $(1) && KIVRAT_SCAN=$$scan ctest --output-on-failure -j $(JOBS)) || exit 1; \
	done
endef

test-scans:
	cmake -S . -B build/debug $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKIVRAT_TESTS=ON
	cmake --build build/debug -j $(JOBS)
	scans='$(SCANS)'; [ -n "$$scans" ] || scans=$$(build/debug/kivrat-kernels) || exit 1; \
	$(call each-scan,build/debug)

# Every test again, with the plain byte-by-byte block scan in place of the
# processor's vector instructions.
test-plain-scan:
	$(MAKE) test-scans SCANS=plain

# Every test again, built by clang (Debian's clang, version 14) against the
# GNU C++ library, as g++ builds them.
CLANG ?= clang
CLANGXX ?= clang++

test-clang:
	cmake -S . -B build/clang $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKIVRAT_TESTS=ON \
	  -DCMAKE_C_COMPILER=$(CLANG) -DCMAKE_CXX_COMPILER=$(CLANGXX)
	cmake --build build/clang -j $(JOBS)
	cd build/clang && ctest --output-on-failure -j $(JOBS)

# Every test again, cross-built for 64-bit ARM (AArch64) as a release is,
# and run under qemu's user-mode emulator once with each version of the
# kernels, the plain twin and NEON: Debian's packages g++-aarch64-linux-gnu,
# qemu-user-static, libc6:arm64 and libstdc++6:arm64 (whose gconv modules
# the tests' iconv loads), and googletest, built in the tree. The tests are
# told of the emulator (KIVRAT_UNDER_EMULATOR), whose limits they skip,
# naming each. A run under emulation tells nothing of the kernels' speed.
test-arm64:
	cmake -S . -B build/arm64 $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DKIVRAT_TESTS=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DKIVRAT_GTEST_SOURCE=$(GTEST_SOURCE)
	cmake --build build/arm64 -j $(JOBS)
	scans=$$(build/arm64/tests/emulated/kivrat-kernels) || exit 1; \
	[ "$$(echo $$scans)" = "plain neon" ] || { echo "the ARM64 build runs $$scans, not plain and neon"; exit 1; }; \
	export KIVRAT_UNDER_EMULATOR=qemu; \
	$(call each-scan,build/arm64)

# Every test again, with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build/sanitize $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKIVRAT_TESTS=ON -DKIVRAT_SANITIZE=ON
	cmake --build build/sanitize -j $(JOBS)
	cd build/sanitize && ctest --output-on-failure -j $(JOBS)

# The WebAssembly build, with Debian's emscripten (packages emscripten,
# nodejs, googletest): in build/wasm with SIMD128 and in build/wasm-plain
# without, each with the kernels' tests run under node; then the programs
# of both, run by node on the bundled word lists and on the word lists of
# 30 MB that make bench converts (made in bench/out), against build/release's:
# the same files, console and exit status, and the timings. Not a part of
# make test.
WASM_RUNS ?= 5

wasm-check: build
	for tree in wasm:ON wasm-plain:OFF; do \
	  dir=build/$${tree%%:*}; \
	  [ $$dir/CMakeCache.txt -nt cmake/emscripten.cmake ] || rm -rf $$dir; \
	  cmake -S . -B $$dir $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DKIVRAT_SIMD128=$${tree##*:} -DKIVRAT_TESTS=ON -DKIVRAT_GTEST_SOURCE=$(GTEST_SOURCE) && \
	  cmake --build $$dir -j $(JOBS) && (cd $$dir && ctest --output-on-failure -j $(JOBS)) || exit 1; \
	done
	mkdir -p build/bench
	c++ -std=c++20 -O2 -o build/bench/kivrat-bench bench/bench.cpp
	build/bench/kivrat-bench --lists bench/out 30
	python3 tests/wasm/wasm_check.py build/release/kivrat build/wasm build/wasm-plain bench/out $(WASM_RUNS)

# The web page that converts in the browser, in build/web: index.html, its
# script page.js, and kivrat-web.js, the script of its worker, which carries
# kivrat's WebAssembly module (the target kivrat-web, built in
# build/web-wasm for a worker, in one file) and src/web/worker.js inside one
# function, kivratWorker, after src/web/discard.js, which the page and the
# worker both use. Needs Debian's emscripten.

# The toolchain file's link flags are read at a tree's first configure
# only: a tree older than the file is made anew.
web:
	[ build/web-wasm/CMakeCache.txt -nt cmake/emscripten.cmake ] || rm -rf build/web-wasm
	cmake -S . -B build/web-wasm $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKIVRAT_WASM_HOST=web -DKIVRAT_TESTS=OFF
	cmake --build build/web-wasm -j $(JOBS) --target kivrat-web
	mkdir -p build/web
	{ echo '// The worker of the kivrat web page: kivrat compiled to WebAssembly, then the page'"'"'s worker.'; \
	  cat src/web/discard.js; \
	  echo 'function kivratWorker() {'; cat build/web-wasm/kivrat-web.js src/web/worker.js; echo '}'; } > build/web/kivrat-web.js.new
	mv build/web/kivrat-web.js.new build/web/kivrat-web.js
	cp src/web/index.html src/web/page.js build/web/

# The web page in a headless Chromium (Debian's chromium, driven by
# puppeteer-core from npm, installed in build/web-test with npm's cache
# there too): conversions served over HTTP and opened from a file, compared
# with build/release's kivrat; screenshots in build/web-test/screenshots.
WEB_TEST = build/web-test

web-test: web build
	mkdir -p $(WEB_TEST)
	cp tests/web/package.json tests/web/package-lock.json $(WEB_TEST)/
	cd $(WEB_TEST) && npm_config_cache=$(CURDIR)/$(WEB_TEST)/npm-cache npm ci --no-audit --no-fund --update-notifier=false
	KIVRAT_WEB=build/web KIVRAT_NATIVE=build/release/kivrat KIVRAT_WEB_MODULES=$(WEB_TEST)/node_modules \
	  KIVRAT_SCREENSHOTS=$(WEB_TEST)/screenshots node --test --test-concurrency=1 tests/web/web_test.js

# The web page in a headless Chromium against the native kivrat on the
# benchmark's word lists of 1, 30 and 300 MB, in TIS-620 and in UTF-8 (made
# once in bench/out): time and the page's memory, the median of rounds of
# both (KIVRAT_WEB_BENCH_ROUNDS, 5 unless told), as a table. Not a test,
# and too slow for CI.
WEB_BENCH_SIZES = 1 30 300

web-bench: web build
	mkdir -p $(WEB_TEST) build/bench
	cp tests/web/package.json tests/web/package-lock.json $(WEB_TEST)/
	cd $(WEB_TEST) && npm_config_cache=$(CURDIR)/$(WEB_TEST)/npm-cache npm ci --no-audit --no-fund --update-notifier=false
	c++ -std=c++20 -O2 -o build/bench/kivrat-bench bench/bench.cpp
	for mb in $(WEB_BENCH_SIZES); do build/bench/kivrat-bench --lists bench/out $$mb || exit 1; done
	KIVRAT_WEB=build/web KIVRAT_NATIVE=build/release/kivrat KIVRAT_WEB_MODULES=$(WEB_TEST)/node_modules \
	  node tests/web/web_bench.js $(foreach mb,$(WEB_BENCH_SIZES),bench/out/words-$(mb)MB-tis620.txt bench/out/words-$(mb)MB-utf8.txt)

# Times conversions of word lists of 1, 30 and 300 MB against cp; not a test.
# BASE=COMMIT times that version of kivrat beside this one.
bench:
	JOBS=$(JOBS) BASE=$(BASE) bench/run.sh

# clang-tidy (Debian's clang-tidy, version 14) with the check of
# .clang-tidy, no function above a cognitive complexity of 20, over every
# file of src/ that the Linux build compiles, headers of src/ included, and
# over those of src/platform/ and src/web/ as the Windows build compiles
# them, against mingw-w64's headers, and the web page's, against
# emscripten's; in parallel, from the compile commands of build/tidy,
# build/tidy-windows and build/tidy-web. Any warning fails.
CLANG_TIDY ?= clang-tidy
MINGW_CXX ?= x86_64-w64-mingw32-g++-posix
# mingw-w64's C++ headers, which clang does not find beside a gcc of
# version "12-posix" on its own; emscripten's target and headers, as em++
# gives them to its clang (but the options for LLVM's passes).
TIDY_WINDOWS_ARGS = $(foreach d,$(shell $(MINGW_CXX) -xc++ -E -v /dev/null 2>&1 | \
  sed -n 's|^ \(/.*/include/c++.*\)|\1|p'),--extra-arg=-isystem$(d))
TIDY_WEB_ARGS = $(foreach f,$(shell em++ --cflags | sed 's/-mllvm [^ ]*//g'),--extra-arg=$(f))

# The recipe's line that starts clang-tidy in the background over the
# files of the tree $(1) in src/, or only in its folders $(2), with the
# options $(3), and adds its job to `jobs`; the job fails when clang-tidy
# does or finds no file. clang's count of the warnings it left out, each
# file's, is dropped from what it tells.
define tidy-tree
( sed -n 's/^ *"file": "\(.*\)",\{0,1\}$$/\1/p' $(1)/compile_commands.json | \
	    grep -F $(if $(2),$(foreach d,$(2),-e '$(CURDIR)/src/$(d)'),-e '$(CURDIR)/src/') | sort -u > $(1)/tidy.files; \
	  [ -s $(1)/tidy.files ] || { echo "no file of src/ in $(1)/compile_commands.json" >&2; exit 1; }; \
	  status=0; \
	  xargs -r -n 1 -P $(JOBS) $(CLANG_TIDY) --quiet -p $(1) $(3) < $(1)/tidy.files 2> $(1)/tidy.stderr || status=1; \
	  sed '/^[0-9]* warnings* generated\.$$/d' $(1)/tidy.stderr >&2; \
	  exit $$status ) & jobs="$$jobs $$!"
endef

tidy:
	cmake -S . -B build/tidy $(CMAKE_FLAGS) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DKIVRAT_TESTS=OFF > /dev/null
	cmake -S . -B build/tidy-windows $(CMAKE_FLAGS) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKIVRAT_TESTS=OFF > /dev/null
	cmake -S . -B build/tidy-web $(CMAKE_FLAGS) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DKIVRAT_WASM_HOST=web -DKIVRAT_TESTS=OFF > /dev/null
	@jobs=; \
	$(call tidy-tree,build/tidy,,); \
	$(call tidy-tree,build/tidy-windows,platform/,$(TIDY_WINDOWS_ARGS)); \
	$(call tidy-tree,build/tidy-web,platform/ web/,$(TIDY_WEB_ARGS)); \
	status=0; for job in $$jobs; do wait $$job || status=1; done; \
	[ $$status = 0 ] && echo "clang-tidy: no function of src/ above a cognitive complexity of 20"; \
	exit $$status

# Fuzzes FUZZ_TARGET (convert or dump) for FUZZ_SECONDS, 0 meaning until
# stopped. Needs clang.
fuzz:
	JOBS=$(JOBS) fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_TARGET)

# kivrat.exe and kivrat-dump.exe for Windows, cross-built with mingw-w64.
windows:
	cmake -S . -B build-windows $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKIVRAT_TESTS=OFF
	cmake --build build-windows -j $(JOBS)

# Conversions by kivrat.exe under wine, whose cmd.exe runs the rename
# script, compared with the Linux build's.
windows-test: windows build
	tests/windows/wine_e2e.sh build/release/kivrat build-windows/kivrat.exe

# Both programs and their man pages, under PREFIX, itself under DESTDIR when
# that is given (DESTDIR=/tmp/stage make install: /tmp/stage/usr/local/...).
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The PyGlossary plugin, copied into the folder where PyGlossary looks for
# its user's plugins (PYGLOSSARY_PLUGINS=DIR names another).
pyglossary-plugin:
	mkdir -p "$(PYGLOSSARY_PLUGINS)"
	cp contrib/pyglossary/kivrat_pdb.py "$(PYGLOSSARY_PLUGINS)/"

# The Debian package and the Windows zip, in dist/.
package: package-deb package-windows package-web

# The Debian package, built by dpkg-buildpackage from debian/ in a copy of
# the source tree under build/deb (which also receives the build's by-products).
package-deb:
	rm -rf build/deb && mkdir -p build/deb/kivrat-$(VERSION) dist
	tar -cf - --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./dist \
	  --exclude=./demo --exclude=./bench/out . | tar -xf - -C build/deb/kivrat-$(VERSION)
	cd build/deb/kivrat-$(VERSION) && \
	  DEB_BUILD_OPTIONS="parallel=$(JOBS) noautodbgsym $(DEB_BUILD_OPTIONS)" dpkg-buildpackage -b -us -uc
	rm -f dist/kivrat_*.deb dist/kivrat_*.buildinfo dist/kivrat_*.changes
	mv build/deb/kivrat_*.deb build/deb/kivrat_*.buildinfo build/deb/kivrat_*.changes dist/

# kivrat.exe, kivrat-dump.exe, the README, the pages of docs/ that it links
# to and the man pages as plain text with CR LF line ends, in one folder of
# a zip; beside them the PyGlossary plugin as it is, and how to install it
# on Windows (CR LF).
package-windows: windows
	rm -rf build/zip && mkdir -p build/zip/kivrat-$(VERSION) dist
	x86_64-w64-mingw32-strip -o build/zip/kivrat-$(VERSION)/kivrat.exe build-windows/kivrat.exe
	x86_64-w64-mingw32-strip -o build/zip/kivrat-$(VERSION)/kivrat-dump.exe build-windows/kivrat-dump.exe
	cp README.md build/zip/kivrat-$(VERSION)/README.md
	mkdir -p build/zip/kivrat-$(VERSION)/docs && cp docs/*.md build/zip/kivrat-$(VERSION)/docs/
	cp contrib/pyglossary/kivrat_pdb.py contrib/pyglossary/kivrat_pdb.txt build/zip/kivrat-$(VERSION)/
	for page in kivrat kivrat-dump; do \
	  groff -k -man -Tutf8 -rHY=0 -P-cbou man/$$page.1 > build/zip/kivrat-$(VERSION)/$$page.txt || exit 1; \
	done
	rm -f dist/kivrat-$(VERSION)-windows.zip
	cd build/zip && zip -q -X ../../dist/kivrat-$(VERSION)-windows.zip kivrat-$(VERSION)/*.exe kivrat-$(VERSION)/*.py && \
	  zip -q -X -l ../../dist/kivrat-$(VERSION)-windows.zip kivrat-$(VERSION)/*.md kivrat-$(VERSION)/docs/*.md \
	    kivrat-$(VERSION)/*.txt

# The web page's folder, build/web, as one folder of a zip: it runs from
# wherever it is unpacked, opened from disk or served by any web host.
package-web: web
	rm -rf build/web-zip && mkdir -p build/web-zip/kivrat-$(VERSION)-web dist
	cp build/web/* build/web-zip/kivrat-$(VERSION)-web/
	rm -f build/kivrat-$(VERSION)-web.zip
	cd build/web-zip && zip -q -X -r ../kivrat-$(VERSION)-web.zip kivrat-$(VERSION)-web
	cp build/kivrat-$(VERSION)-web.zip dist/

clean:
	rm -rf build build-* demo dist
