/* real6: the library's version, for C and C++; the build takes its own
   from here. The major number is the shared library's soname version: it
   changes only when the interface changes incompatibly. The minor number
   grows when names are added; each minor version's new names carry a
   symbol version of their own (REAL6_1.1 for 1.1). */
#ifndef REAL6_VERSION_H
#define REAL6_VERSION_H

#define REAL6_VERSION_MAJOR 1
#define REAL6_VERSION_MINOR 1
#define REAL6_VERSION_PATCH 0
#define REAL6_VERSION_STRING "1.1.0"

#endif
