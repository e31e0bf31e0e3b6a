// How the module's entry points are made visible. On Linux by symbol
// visibility (the module hides everything else and its version script
// names what stays); on Windows the module's export definition file names
// them, and the attribute has no meaning there.
#pragma once

#ifdef _WIN32
#define QVL_MODULE_EXPORT
#else
#define QVL_MODULE_EXPORT __attribute__((visibility("default")))
#endif
