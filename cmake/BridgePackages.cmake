# The bridge packages that ship beside Mivra: "Lonvexes/<tool>" in Mivra's
# own folder, where each bridge installer looks for its files.  Building
# Mivra stages them (the target bridge_packages), so a run of the built
# program can install every bridge whose programs this build makes.

set(MIVRA_BRIDGE_PACKAGE_STAMPS)

# mivra_bridge_package(<tool> FILES <source> <name> ... [MANIFESTS <folder>...]
#                      [DEPENDS <target>...])
# Copies each source to Lonvexes/<tool>/<name> (names may hold subfolders),
# then writes the BFM manifest of each named folder ("." is the package
# folder itself) with bfm-make.  The package folder is made afresh each time,
# so a file no longer listed does not linger in it.
function(mivra_bridge_package tool)
  cmake_parse_arguments(ARG "" "" "FILES;MANIFESTS;DEPENDS" ${ARGN})
  if(NOT ARG_FILES)
    return()
  endif()
  set(stage $<TARGET_FILE_DIR:Mivra>/Lonvexes/${tool})
  set(stamp ${CMAKE_BINARY_DIR}/bridge_packages/${tool}.stamp)
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} COMMAND ${CMAKE_COMMAND} -E make_directory ${stage})
  set(sources)
  list(LENGTH ARG_FILES count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR name_index "${index} + 1")
    list(GET ARG_FILES ${index} source)
    list(GET ARG_FILES ${name_index} name)
    get_filename_component(folder ${name} DIRECTORY)
    if(folder)
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${folder})
    endif()
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${source} ${stage}/${name})
    list(APPEND sources ${source})
  endforeach()
  set(folders)
  foreach(folder IN LISTS ARG_MANIFESTS)
    if(folder STREQUAL ".")
      list(APPEND folders ${stage})
    else()
      list(APPEND folders ${stage}/${folder})
    endif()
  endforeach()
  if(folders)
    list(APPEND commands COMMAND $<TARGET_FILE:bfm-make> ${folders})
  endif()
  add_custom_command(OUTPUT ${stamp} ${commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${ARG_DEPENDS} bfm-make
    COMMENT "Staging the ${tool} bridge package beside Mivra" VERBATIM)
  set(MIVRA_BRIDGE_PACKAGE_STAMPS ${MIVRA_BRIDGE_PACKAGE_STAMPS} ${stamp} PARENT_SCOPE)
endfunction()

# A program target as a package file, when this build makes it.
macro(mivra_bridge_program_file list target name)
  if(TARGET ${target})
    list(APPEND ${list} $<TARGET_FILE:${target}> ${name})
    list(APPEND ${list}_targets ${target})
  endif()
endmacro()

# The KiCad package's one list of files, in the order in which the installer
# checks and installs them; the installer (app/bridges/KiCadPlugin.cpp) takes
# it from the generated KiCadPackageFiles.inc.  The exporter is this build's
# program; every other file comes from data/Lonvexes/KiCad or, failing that,
# exporters/kicad/package.
set(kicad_package_names KiCadOdbExport plugin.json icon.png icon-150.png icon-200.png)
list(JOIN kicad_package_names "\",\n\"" kicad_names_text)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/KiCadPackageFiles.inc CONTENT "\"${kicad_names_text}\",\n")
set(kicad_files)
foreach(name IN LISTS kicad_package_names)
  if(name STREQUAL "KiCadOdbExport")
    mivra_bridge_program_file(kicad_files KiCadOdbExport ${name})
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/data/Lonvexes/KiCad/${name})
    list(APPEND kicad_files ${PROJECT_SOURCE_DIR}/data/Lonvexes/KiCad/${name} ${name})
  else()
    list(APPEND kicad_files ${PROJECT_SOURCE_DIR}/exporters/kicad/package/${name} ${name})
  endif()
endforeach()
mivra_bridge_package(KiCad FILES ${kicad_files} MANIFESTS . DEPENDS ${kicad_files_targets})

set(altium_files)
mivra_bridge_program_file(altium_files AltiumOdbExport AltiumOdbExport)
mivra_bridge_package(AltiumDesigner FILES ${altium_files} MANIFESTS . DEPENDS ${altium_files_targets})

# Windows names where the installer verifies them so (DipTrace, PADS, the
# Fusion helper); the programs themselves are this build's.
set(diptrace_files)
mivra_bridge_program_file(diptrace_files DipTraceOdbExport DipTraceOdbExport.exe)
mivra_bridge_package(DipTrace FILES ${diptrace_files} MANIFESTS . DEPENDS ${diptrace_files_targets})

set(pads_files)
mivra_bridge_program_file(pads_files PadsOdbExport PadsOdbExport.exe)
mivra_bridge_package(PADS FILES ${pads_files} MANIFESTS . DEPENDS ${pads_files_targets})

set(easyeda_files)
mivra_bridge_program_file(easyeda_files EasyEdaOdbExport EasyEdaOdbExport)
mivra_bridge_package(EasyEDA FILES ${easyeda_files} MANIFESTS . DEPENDS ${easyeda_files_targets})

set(fusion_files)
mivra_bridge_program_file(fusion_files FusionExportSetup FusionExportSetup)
mivra_bridge_program_file(fusion_files FusionExportHelper Bin/FusionExportHelper.exe)
mivra_bridge_package(Fusion FILES ${fusion_files} MANIFESTS . Bin DEPENDS ${fusion_files_targets})

set(orcad_files)
mivra_bridge_program_file(orcad_files OrcadExportSetup OrcadExportSetup)
mivra_bridge_program_file(orcad_files OrcadExportHelper Bin/OrcadExportHelper)
mivra_bridge_package(OrCAD FILES ${orcad_files} MANIFESTS . Bin DEPENDS ${orcad_files_targets})

# CADSTAR: the set-up's own stage (its program, the runtime package and that
# package's manifest), which its catalog was made from, copied whole with
# the file times that manifest records.
if(TARGET CadstarExportSetup)
  set(cadstar_package $<TARGET_FILE_DIR:Mivra>/Lonvexes/CADSTAR)
  set(cadstar_stamp ${CMAKE_BINARY_DIR}/bridge_packages/CADSTAR.stamp)
  add_custom_command(OUTPUT ${cadstar_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${cadstar_package}
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:Mivra>/Lonvexes
    COMMAND cp -a ${CMAKE_BINARY_DIR}/setup/cadstar/Lonvexes/CADSTAR ${cadstar_package}
    COMMAND ${CMAKE_COMMAND} -E touch ${cadstar_stamp}
    DEPENDS CadstarExportSetup
    COMMENT "Staging the CADSTAR bridge package beside Mivra" VERBATIM)
  list(APPEND MIVRA_BRIDGE_PACKAGE_STAMPS ${cadstar_stamp})
endif()

add_custom_target(bridge_packages DEPENDS ${MIVRA_BRIDGE_PACKAGE_STAMPS})
add_dependencies(Mivra bridge_packages)
