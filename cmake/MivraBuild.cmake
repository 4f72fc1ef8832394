# Shared build settings and helpers for every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # ccache names a compilation by its paths relative to the folder that holds
  # the clone (the corpus lies beside it) and leaves out the build folder, so
  # that a clone in another place (CI's) finds what any other clone compiled.
  get_filename_component(MIVRA_CCACHE_BASE "${PROJECT_SOURCE_DIR}/.." ABSOLUTE)
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${MIVRA_CCACHE_BASE} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-ffp-contract=off)
set(MIVRA_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports impossible overlaps inside std::string concatenation when
  # optimising (GCC bug 105329); the warning says nothing about our code.
  list(APPEND MIVRA_WARNINGS -Wno-restrict)
endif()

if(MIVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The test configuration keeps line tables only (-g1): the sanitizers'
  # reports and a debugger's backtrace still name file and line, and the
  # compiler and linker handle a third of the debug information.  The code
  # under test compiles with -Og, which keeps it debuggable and runs the
  # tests' heavy computations several times faster than -O0; the test
  # programs' own sources stay at -O0 (mivra_test).  For a debugger's view of
  # local variables, configure with -DCMAKE_CXX_FLAGS="-g".
  add_compile_options($<$<CONFIG:Debug>:-g1> $<$<CONFIG:Debug>:-Og>)
endif()
# With the sanitizers (the test configuration) the programs and test programs
# link as position-dependent executables: a Debug program with the sanitizers
# holds millions of pointers in its data, which a position-independent
# executable relocates at every start (a third of the start-up time of a
# large test program), and the tests start test programs, Mivra and mvtool
# hundreds of times.  They link with LLVM's lld when the compiler is clang
# (scripts/test.sh builds the tests so), otherwise with gold: either links
# these programs of a few hundred megabytes (mostly debug information) in
# half the time of the default linker or less.  Release, the benchmarks and
# ThreadSanitizer keep position-independent executables and the default
# linker.
set(MIVRA_EXECUTABLE_LINK_OPTIONS)
if(MIVRA_SANITIZE)
  set(MIVRA_EXECUTABLE_LINK_OPTIONS -no-pie)
  include(CheckLinkerFlag)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    check_linker_flag(CXX -fuse-ld=lld MIVRA_HAVE_LLD)
  endif()
  if(MIVRA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    check_linker_flag(CXX -fuse-ld=gold MIVRA_HAVE_GOLD)
    if(MIVRA_HAVE_GOLD)
      add_link_options(-fuse-ld=gold)
    endif()
  endif()
endif()
if(MIVRA_BUILD_FUZZ)
  # Coverage for the fuzzer in every library the targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(MIVRA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# MIVRA_UNITY_LIBS=N: each library and program of the project compiles its
# sources N at a time as one file (CMake's unity build), which parses the
# shared headers once per N sources; 0 compiles them one by one (the plain
# form).  A source with compile options of its own compiles alone (CMake
# leaves it out of the unity files); a source that cannot share a file with
# the others of its library is marked SKIP_UNITY_BUILD_INCLUSION in its
# folder's CMakeLists.txt.
set(MIVRA_UNITY_LIBS 0 CACHE STRING "Sources per unity file of the libraries and programs (0: no unity build)")
if(NOT MIVRA_UNITY_LIBS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "MIVRA_UNITY_LIBS is a number of sources (0: no unity build), not \"${MIVRA_UNITY_LIBS}\"")
endif()

# mivra_unity_build(<target> <sources per file>)
# Compiles the target's sources <sources per file> at a time as one file
# (nothing for 0).
function(mivra_unity_build target batch)
  if(batch)
    # Sources of one unity file share Qt's keyword macros once any of them has
    # included Qt, and the app's structures have members named "slots": the
    # keywords stay off throughout (Q_SIGNALS, Q_SLOTS, Q_EMIT instead).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch}
      UNITY_BUILD_CODE_BEFORE_INCLUDE "#ifndef QT_NO_KEYWORDS\n#define QT_NO_KEYWORDS\n#endif")
    # GCC warns about a class in an included file whose base lies in an
    # anonymous namespace; in a unity file every source is an included file.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Network Test)
set(CMAKE_AUTOMOC OFF)

# In the test configuration (MIVRA_SANITIZE) the libraries and programs of
# the project read the standard library's and Qt's most used headers
# precompiled (cmake/precompiled/): half of the time of compiling a source of
# the windows went into reading those headers.  There are three, as a
# precompiled header serves only code compiled as it was, and a compiler
# that finds it unfit reads its header as text, which must then find every
# header it names: mivra_library_pch_qt (the standard library's and Qt's
# headers, Qt Widgets among them) for the targets that link Qt Widgets,
# directly or through another library; mivra_library_pch_pic (the standard
# library's only) for the other targets that link Qt; both compiled
# position-independent as Qt asks of the code that uses it (CMake adds -fPIC
# there); mivra_library_pch (the standard library's only, as the build
# compiles) for the others.  Which one a target takes is decided once every
# target is known (mivra_assign_library_pch, called at the end of the top
# folder).  A source with compile options of its own, and a target optimised
# otherwise, read the headers as text.
if(MIVRA_SANITIZE)
  foreach(variant mivra_library_pch mivra_library_pch_pic mivra_library_pch_qt)
    add_library(${variant} OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled/LibraryPrecompiled.cpp
      ${PROJECT_SOURCE_DIR}/cmake/precompiled/LibraryPrecompiledC.c)
    target_compile_options(${variant} PRIVATE ${MIVRA_WARNINGS})
    target_compile_definitions(${variant} PRIVATE QT_NO_KEYWORDS=)
  endforeach()
  target_precompile_headers(mivra_library_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled/LibraryPrecompiled.h)
  target_precompile_headers(mivra_library_pch_pic PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled/LibraryPrecompiled.h)
  target_precompile_headers(mivra_library_pch_qt PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled/LibraryPrecompiledQt.h)
  # Qt's folders only, not its targets: a precompiled header serves only
  # where every macro it was made with is defined, and a library that uses
  # only part of Qt lacks the others' QT_*_LIB.
  target_include_directories(mivra_library_pch_qt SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  # Qt's headers read QT_NO_DEBUG, which Qt defines for its users outside
  # Debug: the precompiled form is made with it too.
  target_compile_definitions(mivra_library_pch_qt PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
  set_target_properties(mivra_library_pch_pic mivra_library_pch_qt PROPERTIES POSITION_INDEPENDENT_CODE ON)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL mivra_assign_library_pch)
endif()

# mivra_use_library_pch(<target>)
# Marks a library or program for the precompiled headers above.
function(mivra_use_library_pch target)
  if(MIVRA_SANITIZE)
    set_property(GLOBAL APPEND PROPERTY MIVRA_LIBRARY_PCH_TARGETS ${target})
  endif()
endfunction()

function(mivra_assign_library_pch)
  get_property(targets GLOBAL PROPERTY MIVRA_LIBRARY_PCH_TARGETS)
  foreach(target IN LISTS targets)
    # A target optimised otherwise than the build (an -O2 test library)
    # reads the headers as text: GCC 12 fails on a precompiled header made
    # at another optimisation.
    get_target_property(target_options ${target} COMPILE_OPTIONS)
    if(target_options MATCHES "(^|;)-O[0-3s](;|$)")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links)
    endif()
    mivra_links_qt(qt_linked ${links})
    if(qt_linked STREQUAL "WIDGETS")
      target_precompile_headers(${target} REUSE_FROM mivra_library_pch_qt)
    elseif(qt_linked STREQUAL "QT")
      target_precompile_headers(${target} REUSE_FROM mivra_library_pch_pic)
    else()
      target_precompile_headers(${target} REUSE_FROM mivra_library_pch)
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      get_source_file_property(options "${source}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      if(options)
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# Every C++ source of the programs and libraries is compiled with
# platform/NoDirectEnvironment.h forced in: the environment is read through
# platform/Environment.h and platform/TestSeams.h only.  The tests' and
# benchmarks' own programs and libraries (tests/, bench/) read it as they
# like: the folders of MIVRA_DIRECT_ENVIRONMENT_FOLDERS compile without it.
set(MIVRA_DIRECT_ENVIRONMENT_FOLDERS ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)

# mivra_read_environment_through_platform(<target>)
function(mivra_read_environment_through_platform target)
  foreach(folder IN LISTS MIVRA_DIRECT_ENVIRONMENT_FOLDERS)
    string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${folder}/" at)
    if(at EQUAL 0)
      return()
    endif()
  endforeach()
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/platform/NoDirectEnvironment.h>")
endfunction()

# mivra_optimise_in_tests(<target>...)
# Libraries whose loops run under most tests (the polygon engine, the raster
# walks, the Gerber reader, the tool-path steps, the G-code run) compile
# optimised (-O2) in the test configuration too, where the rest compiles at
# -Og: the sanitizers check them as they check the rest, and the heaviest
# tests of the main window take a sixth less time.  Such a library reads
# the precompiled headers as text (mivra_assign_library_pch).
function(mivra_optimise_in_tests)
  if(MIVRA_SANITIZE)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -O2)
    endforeach()
  endif()
endfunction()

# mivra_library(<name> SOURCES ... [DEPS ...] [QT])
# One static library per subsystem directory; DEPS are other project libraries
# or imported targets.  Public include root is the source tree, so headers are
# included as "app/core/TrackedHeap.h".
function(mivra_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${MIVRA_WARNINGS})
  # Qt's keyword macros (signals, slots, emit) stay off: the app's structures
  # have members named "slots" (Q_SIGNALS, Q_SLOTS, Q_EMIT instead).
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS=)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  mivra_unity_build(${name} ${MIVRA_UNITY_LIBS})
  mivra_use_library_pch(${name})
  mivra_read_environment_through_platform(${name})
endfunction()

# The line the test support prints when every test of a run skipped itself;
# ctest counts such an entry as not run (the text is its regular expression
# too: no special characters).
set(MIVRA_ALL_SKIPPED_MARK "Every test of this run skipped itself")
set(MIVRA_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MivraTestSuites.cmake)
# The folder of the reference programs the tests start by name, ahead of the
# installed ones on the tests' PATH (tests/quickpng).
set(MIVRA_REFERENCE_BIN_DIR ${PROJECT_BINARY_DIR}/tests/reference-bin)
# A suite with more tests runs as several ctest entries.
set(MIVRA_TESTS_PER_ENTRY 10)
# How long the entries took in a whole run: the order in which ctest starts
# them on a fresh build (see mivra_write_suite_tests).
set(MIVRA_TEST_TIMES_FILE ${PROJECT_SOURCE_DIR}/tests/EntryTimes.txt)
# A suite that took longer in all runs as parts of about this many seconds.
set(MIVRA_SECONDS_PER_ENTRY 60)

# mivra_add_test_suites(<target>)
# One ctest entry per test suite of the GoogleTest program <target>, found
# when ctest starts (the program lists its tests once after each build).
function(mivra_add_test_suites target)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(include_file "${base}_suites_include.cmake")
  set(ctest_file "${base}_suites.cmake")
  # The reference programs the tests start (gerbv, rs274), which use the C
  # library's allocator, ask for huge pages for their large blocks: gerbv's
  # pictures of a layer at 1,000 dpi take hundreds of megabytes, and it runs
  # a quarter faster so.  The sanitizers' allocator does not read it.
  # AddressSanitizer keeps the 12 innermost frames of each allocation's and
  # release's stack (30 by default): a report still names the code that made
  # and freed the block, and the sanitized programs, which allocate all the
  # time, run 5 to 8 % faster.  The stack of the faulty access itself is
  # always reported whole.
  set(environment
    "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:malloc_context_size=12;UBSAN_OPTIONS=print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.txt"
    "GLIBC_TUNABLES=glibc.malloc.hugetlb=1")
  set(executable "$<TARGET_FILE:${target}>")
  # The tests' PATH starts with the reference programs' folder (the gerbv
  # of tests/quickpng).
  set(path_prepend "PATH=path_list_prepend:${MIVRA_REFERENCE_BIN_DIR}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${executable}]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${executable}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${MIVRA_TEST_SUITES_SCRIPT}]==] OR
     (EXISTS [==[${MIVRA_TEST_TIMES_FILE}]==] AND NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${MIVRA_TEST_TIMES_FILE}]==]))
    include([==[${MIVRA_TEST_SUITES_SCRIPT}]==])
    mivra_write_suite_tests([==[${target}]==] [==[${executable}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      [==[${environment}]==] [==[${ctest_file}]==] [==[${MIVRA_ALL_SKIPPED_MARK}]==] ${MIVRA_TESTS_PER_ENTRY}
      [==[${MIVRA_TEST_TIMES_FILE}]==] ${MIVRA_SECONDS_PER_ENTRY} [==[${path_prepend}]==])
  endif()
  include([==[${ctest_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# MIVRA_UNITY_TESTS=N: each test program compiles its sources N at a time as
# one file (CMake's unity build), which parses the shared headers once per N
# sources; 8 by default, 0 compiles them one by one (the plain form).
set(MIVRA_UNITY_TESTS 8 CACHE STRING "Sources per unity file of the test programs (0: no unity build)")
if(NOT MIVRA_UNITY_TESTS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "MIVRA_UNITY_TESTS is a number of sources (0: no unity build), not \"${MIVRA_UNITY_TESTS}\"")
endif()

# The test programs' own sources compile without optimisation and without
# debug information in the test configuration (the code under test gets -Og
# and line tables there, see above): a sanitizer's report still names the
# test's functions, and gtest's messages their file and line; the test
# programs compile a tenth faster so.
# They all compile position-independent, as Qt asks of the programs that
# use it, so that one set of precompiled headers (made with the same
# options) serves every test program.
# Qt's keywords stay off in them too, as in the libraries (the precompiled
# Qt headers are made so).
# Nor does UndefinedBehaviorSanitizer check their uses of pointers for null
# and alignment: those two checks took a fifth of the test programs' compile
# time, and a null pointer a test follows still stops it, reported by
# AddressSanitizer.  The code under test keeps every check.
set(MIVRA_TEST_COMPILE_OPTIONS -fPIC -DQT_NO_KEYWORDS=)
if(MIVRA_SANITIZE)
  list(APPEND MIVRA_TEST_COMPILE_OPTIONS $<$<CONFIG:Debug>:-O0> $<$<CONFIG:Debug>:-g0> -fno-sanitize=alignment,null)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12, when it optimises the tests' "text" + std::string expressions
  # and their tables of such cases, reports overflows, over-reads and
  # out-of-bounds copies inside libstdc++'s inlined string copies that
  # cannot happen (the family of the -Wrestrict reports above); the
  # sanitizers check those copies when the tests run.
  list(APPEND MIVRA_TEST_COMPILE_OPTIONS -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()

# mivra_links_qt(<result> <libraries>...)
# Sets <result> to WIDGETS when any of the libraries, or a library any of
# them links, is Qt Widgets; else to QT when one is any other of Qt's; else
# to NONE.
function(mivra_links_qt result)
  set(seen)
  set(pending ${ARGN})
  set(found NONE)
  while(pending AND NOT found STREQUAL "WIDGETS")
    list(POP_FRONT pending library)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
    if(library IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${library})
    if(library MATCHES "^Qt6?::Widgets$")
      set(found WIDGETS)
    elseif(library MATCHES "^Qt6?::")
      set(found QT)
    endif()
    # Qt's own targets are walked too: Qt Print Support links Qt Widgets.
    if(TARGET ${library})
      get_target_property(aliased ${library} ALIASED_TARGET)
      if(aliased)
        list(APPEND pending ${aliased})
      else()
        get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
        if(links)
          list(APPEND pending ${links})
        endif()
      endif()
    endif()
  endwhile()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# mivra_test(<name> SOURCES ... [DEPS ...] [QT] [OWN_MAIN])
# A GoogleTest executable run by ctest; each test suite is its own ctest
# entry (mivra_add_test_suites), run as one process.
# OWN_MAIN: the sources bring main() (for example to create a QApplication).
function(mivra_test name)
  cmake_parse_arguments(ARG "QT;OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MIVRA_WARNINGS} ${MIVRA_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} mivra_testsupport GTest::gtest GTest::gmock Threads::Threads)
  # GoogleTest's and the standard library's headers (and Qt's most used
  # ones, for a program that links Qt Widgets) come precompiled once for
  # every test program (mivra_test_pch and mivra_test_pch_qt in
  # tests/CMakeLists.txt).  A compiler that finds the precompiled header
  # unfit reads it as text, which then finds only the headers of the Qt
  # modules the program links.
  if(TARGET mivra_test_pch)
    mivra_links_qt(qt_linked ${ARG_DEPS})
    if(qt_linked STREQUAL "WIDGETS")
      target_precompile_headers(${name} REUSE_FROM mivra_test_pch_qt)
    else()
      target_precompile_headers(${name} REUSE_FROM mivra_test_pch)
    endif()
  endif()
  target_link_options(${name} PRIVATE ${MIVRA_EXECUTABLE_LINK_OPTIONS})
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    MIVRA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
    MIVRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  mivra_unity_build(${name} ${MIVRA_UNITY_TESTS})
  mivra_add_test_suites(${name})
endfunction()

# mivra_version_block(<target> [VERSION x.y.z.w] [PRODUCT_NAME text] [DESCRIPTION text])
# Adds the version block (key=value lines in the ELF section ".mivra_version")
# to an executable; the version defaults to the project's, the product name
# to "Mivra".
function(mivra_version_block target)
  cmake_parse_arguments(ARG "TIMESTAMP_POLICY" "VERSION;PRODUCT_NAME;DESCRIPTION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  set(MIVRA_PRODUCT_NAME Mivra)
  if(ARG_PRODUCT_NAME)
    set(MIVRA_PRODUCT_NAME ${ARG_PRODUCT_NAME})
  endif()
  set(MIVRA_PROGRAM_NAME ${target})
  string(MAKE_C_IDENTIFIER ${target} MIVRA_PROGRAM_ID)
  set(MIVRA_FILE_VERSION ${ARG_VERSION})
  # A set-up program that installs through the timestamp-preserving file
  # installer says so; Mivra runs no other for an install.
  set(MIVRA_VERSION_EXTRA "")
  if(ARG_TIMESTAMP_POLICY)
    string(APPEND MIVRA_VERSION_EXTRA "\"BridgeTimestampPolicy=1\\n\"")
  endif()
  if(ARG_DESCRIPTION)
    string(APPEND MIVRA_VERSION_EXTRA "\"FileDescription=${ARG_DESCRIPTION}\\n\"")
  endif()
  set(block ${PROJECT_BINARY_DIR}/generated/version_block_${target}.c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionBlock.c.in ${block} @ONLY)
  target_sources(${target} PRIVATE ${block})
endfunction()

# mivra_program(<name> SOURCES ... [DEPS ...] [VERSION x.y.z.w] [TIMESTAMP_POLICY]
#               [PRODUCT_NAME text] [DESCRIPTION text])
# An executable that carries its version block in the ELF section ".mivra_version".
function(mivra_program name)
  cmake_parse_arguments(ARG "QT;TIMESTAMP_POLICY" "VERSION;PRODUCT_NAME;DESCRIPTION" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set(block_options VERSION ${ARG_VERSION})
  if(ARG_TIMESTAMP_POLICY)
    list(APPEND block_options TIMESTAMP_POLICY)
  endif()
  if(ARG_PRODUCT_NAME)
    list(APPEND block_options PRODUCT_NAME ${ARG_PRODUCT_NAME})
  endif()
  if(ARG_DESCRIPTION)
    list(APPEND block_options DESCRIPTION ${ARG_DESCRIPTION})
  endif()
  mivra_version_block(${name} ${block_options})
  target_compile_options(${name} PRIVATE ${MIVRA_WARNINGS})
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS=)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  target_link_options(${name} PRIVATE ${MIVRA_EXECUTABLE_LINK_OPTIONS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  mivra_unity_build(${name} ${MIVRA_UNITY_LIBS})
  mivra_use_library_pch(${name})
  mivra_read_environment_through_platform(${name})
endfunction()

# mivra_place_shipped_files(<target>)
# Copies the files that ship beside the programs (data/: default settings,
# tool tables, templates) beside the target, where its data folder finds them.
function(mivra_place_shipped_files target)
  # Subfolders (the sample folders) keep their place below the program.
  file(GLOB_RECURSE shipped_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/data ${PROJECT_SOURCE_DIR}/data/*)
  # The bridge packages are staged whole by cmake/BridgePackages.cmake.
  list(FILTER shipped_files EXCLUDE REGEX "^Lonvexes/")
  set(placed_files)
  foreach(name IN LISTS shipped_files)
    set(shipped ${PROJECT_SOURCE_DIR}/data/${name})
    set(placed ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_custom_command(OUTPUT ${placed}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${shipped} ${placed}
      DEPENDS ${shipped})
    list(APPEND placed_files ${placed})
  endforeach()
  add_custom_target(${target}_shipped_files ALL DEPENDS ${placed_files})
  add_dependencies(${target} ${target}_shipped_files)
endfunction()
