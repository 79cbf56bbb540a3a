// Loaded before the program by the node build (cmake/emscripten.cmake): the
// program's getenv() sees node's environment in place of emscripten's own.
Module['preRun'] = [function () { Object.assign(ENV, process.env); }];
