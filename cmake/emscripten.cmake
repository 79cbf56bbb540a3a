# Cross-builds for WebAssembly (wasm32) with Debian's emscripten (package
# emscripten): by default as programs that node runs: kivrat.js, the loader,
# beside kivrat.wasm, and `node kivrat.js ARGS` runs kivrat on the files of
# this machine (emscripten's NODERAWFS), with node's environment; with
# KIVRAT_WASM_HOST=web as the module of the web page's worker (see below).
#
# The kernels are built for WebAssembly's 128-bit vectors (SIMD128), which
# every current browser and node runs; -DKIVRAT_SIMD128=OFF builds them
# without, to the plain ones.
set(KIVRAT_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Where emscripten is installed")
set(KIVRAT_SIMD128 ON CACHE BOOL "Build the kernels for WebAssembly's SIMD128")
include(${KIVRAT_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# Exceptions are caught: without -fexceptions every throw ends the run,
# even a bad_alloc or a system_error that the program catches and reports.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
if(KIVRAT_SIMD128)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -msimd128")
endif()

# KIVRAT_WASM_HOST chooses what the programs are built as:
#  - node (the default): programs for node, on the files of this machine as
#    they are, with the environment of node (emscripten's own environment
#    otherwise), memory that grows as the heap needs, and the module compiled
#    as it loads, which keeps the loader from fetching kivrat.wasm by a URL
#    that node's fetch does not take;
#  - web: the module of the web page's worker (src/web/kivrat_web.cpp, the
#    target kivrat-web): one file, kivrat-web.js, that carries the
#    WebAssembly inside it and a factory, createKivrat, that the worker
#    calls with the object through which the module reads the user's file
#    and hands back the databases (platform/browser.h); no file system and
#    no main(), and memory that grows as the entry file needs, up to 4 GiB;
#    built with ASYNCIFY for its one import that may wait, the read of the
#    user's file (platform/browser.cpp), so that the worker takes the bytes
#    that its reader sends while the module waits: the module's exports that
#    read are called through ccall with {async: true}.
set(KIVRAT_WASM_HOST node CACHE STRING "What the WebAssembly programs run in: node or web")
set_property(CACHE KIVRAT_WASM_HOST PROPERTY STRINGS node web)
if(KIVRAT_WASM_HOST STREQUAL "web")
  set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fexceptions -sENVIRONMENT=worker -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=createKivrat \
--no-entry -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sEXPORTED_FUNCTIONS=_malloc,_free \
-sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sEXPORTED_RUNTIME_METHODS=stringToUTF8,lengthBytesUTF8,ccall")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fexceptions -sNODERAWFS=1 -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1 \
--pre-js ${CMAKE_CURRENT_LIST_DIR}/emscripten_node_environment.js")
endif()

# The linker runs node scripts of emscripten's that need Debian's acorn
# (package node-acorn), which a node from elsewhere does not look for in
# Debian's folder of node modules.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
