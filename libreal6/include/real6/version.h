/* real6: the library's version, for C and C++. The major number is the
   shared library's soname version: it changes only when the interface
   changes incompatibly. */
#ifndef REAL6_VERSION_H
#define REAL6_VERSION_H

#define REAL6_VERSION_MAJOR 1
#define REAL6_VERSION_MINOR 0
#define REAL6_VERSION_PATCH 0
#define REAL6_VERSION_STRING "1.0.0"

#endif
