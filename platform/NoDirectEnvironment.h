#pragma once
// Forced into every source of the programs and libraries (the build's
// `-include`; not into the tests nor into the one reader,
// platform/Environment.cpp): the environment is read only through
// EnvironmentValue and TestSeamValue.  The headers that declare the C
// library's and Qt's readers come first; then their names are poisoned, and
// any later use of one does not compile.

#ifdef __cplusplus
#include <cstdlib>
#endif
#include <stdlib.h>
#if defined(__cplusplus) && __has_include(<QtCore/qglobal.h>)
#include <QtCore/qglobal.h>
#endif
// FreeType's configuration names getenv in a macro of its own.
#if __has_include(<ft2build.h>)
#include <ft2build.h>
#include FT_CONFIG_STANDARD_LIBRARY_H
#endif

#pragma GCC poison getenv secure_getenv qgetenv qEnvironmentVariable qEnvironmentVariableIsSet
#pragma GCC poison qEnvironmentVariableIsEmpty qEnvironmentVariableIntValue
