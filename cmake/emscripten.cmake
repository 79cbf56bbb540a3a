# Cross-builds for WebAssembly (wasm32) with Debian's emscripten (package
# emscripten), for now as programs that node runs: kivrat.js, the loader,
# beside kivrat.wasm, and `node kivrat.js ARGS` runs kivrat on the files of
# this machine (emscripten's NODERAWFS), with node's environment.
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

# For node: the files of this machine as they are, the environment of node
# (emscripten's own environment otherwise), memory that grows as the heap
# needs, and the module compiled as it loads, which keeps the loader from
# fetching kivrat.wasm by a URL that node's fetch does not take.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-fexceptions -sNODERAWFS=1 -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1 \
--pre-js ${CMAKE_CURRENT_LIST_DIR}/emscripten_node_environment.js")

# The linker runs node scripts of emscripten's that need Debian's acorn
# (package node-acorn), which a node from elsewhere does not look for in
# Debian's folder of node modules.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
