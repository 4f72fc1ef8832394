cmake_minimum_required(VERSION 3.25)
# The compiler keeps the programs' sources from reading the environment but
# through platform/Environment.h (the documented settings) and
# platform/TestSeams.h (answered only in test builds).  This check shows that
# it does, and that the build asks it to:
# 1. A source compiled as the build compiles the programs' sources (with
#    platform/NoDirectEnvironment.h forced in) does not compile when it calls
#    getenv, std::getenv, secure_getenv, qgetenv or one of Qt's
#    qEnvironmentVariable readers, nor when it asks EnvironmentValue for a
#    name that is not a setting; it compiles when it asks for a setting.
# 2. Every compilation of a program's or library's source in the build
#    (compile_commands.json) has the header forced in, but those of the one
#    reader and of the folders the build exempts (MIVRA_DIRECT_ENVIRONMENT_FOLDERS).
# Arguments: SOURCE_DIR, BINARY_DIR, COMPILER, QT_INCLUDE_DIRS (joined with
# '|'), WORK_DIR.
set(header "${SOURCE_DIR}/platform/NoDirectEnvironment.h")
string(REPLACE "|" ";" qt_folders "${QT_INCLUDE_DIRS}")
set(qt_options "")
foreach(folder IN LISTS qt_folders)
  list(APPEND qt_options -isystem "${folder}")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")

function(compile_probe name text result output)
  file(WRITE "${WORK_DIR}/${name}.cpp" "${text}\n")
  execute_process(COMMAND "${COMPILER}" -std=c++20 -fPIC -fsyntax-only -I "${SOURCE_DIR}" ${qt_options}
      -include "${header}" "${WORK_DIR}/${name}.cpp"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_poisoned name text)
  compile_probe(${name} "${text}" code output)
  if(code EQUAL 0 OR NOT output MATCHES "poisoned")
    set(failures ${failures} "a direct read through ${name} compiled (or failed for another reason): ${output}"
      PARENT_SCOPE)
  endif()
endfunction()
expect_poisoned(getenv "#include <cstdlib>\nint main() { return ::getenv(\"HOME\") != nullptr; }")
expect_poisoned(std_getenv "#include <cstdlib>\nint main() { return std::getenv(\"HOME\") != nullptr; }")
expect_poisoned(secure_getenv "#include <stdlib.h>\nint main() { return secure_getenv(\"HOME\") != nullptr; }")
expect_poisoned(qgetenv "#include <QtCore/QByteArray>\nint main() { return qgetenv(\"HOME\").size(); }")
expect_poisoned(qEnvironmentVariable "#include <QtCore/QString>\nint main() { return qEnvironmentVariable(\"HOME\").size(); }")
expect_poisoned(qEnvironmentVariableIsSet "#include <QtCore/QString>\nint main() { return qEnvironmentVariableIsSet(\"HOME\"); }")
compile_probe(unlisted "#include \"platform/Environment.h\"\nint main() { return mivra::platform::EnvironmentValue(\"MIVRA_AUTOCLOSE_MS\") != nullptr; }" code output)
if(code EQUAL 0 OR NOT output MATCHES "not an environment setting")
  list(APPEND failures "EnvironmentValue of a name outside the settings compiled:\n${output}")
endif()
compile_probe(listed "#include \"platform/Environment.h\"\n#include \"platform/TestSeams.h\"\nint main() { return mivra::platform::EnvironmentValue(\"HOME\") != nullptr && mivra::platform::TestSeamValue(\"MIVRA_AUTOCLOSE_MS\"); }" code output)
if(NOT code EQUAL 0)
  list(APPEND failures "EnvironmentValue of a setting did not compile:\n${output}")
endif()

# Every program's and library's source compiles with the header.
file(READ "${BINARY_DIR}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(checked 0)
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
  if(NOT relative MATCHES "^(app|platform|bridgecommon|exporters|setup|handoff|tools)/" OR NOT relative MATCHES "\\.cpp$")
    # Unity files of the build folder stand for the sources they hold.
    if(NOT relative MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
      continue()
    endif()
    string(REGEX REPLACE "^build/[^/]+/" "" relative "${relative}")
    if(relative MATCHES "^\\.\\./")
      file(RELATIVE_PATH relative "${BINARY_DIR}" "${file}")
    endif()
    if(NOT relative MATCHES "^(app|platform|bridgecommon|exporters|setup|handoff|tools)/")
      continue()
    endif()
  endif()
  # The exempt: the one reader and the generator of a table that the build
  # runs (no shipped program).
  if(relative MATCHES "^(platform/(Environment|TestSeams)\\.cpp$|platform/CMakeFiles/mivra_environment|app/importers/glyphs/)")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  string(FIND "${command}" "-include ${header}" at)
  if(at EQUAL -1)
    list(APPEND failures "${relative} compiles without ${header}")
  endif()
endforeach()
if(checked EQUAL 0)
  list(APPEND failures "no compilation of a program's source found in ${BINARY_DIR}/compile_commands.json")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "Direct reads of the environment do not compile; ${checked} compilations of the programs have the guard")
