# Writes the current payload catalog of the CADSTAR set-up program from the
# staged runtime package: each file's size and SHA-256 (upper case), in the
# catalog's order.  -DRELEASE=<package folder> -DOUTPUT=<header>
set(entries "build/Release/CadstarOdbExport" "build/Release/CadstarExportHandoff")
set(body "")
foreach(entry IN LISTS entries)
  file(SIZE ${RELEASE}/${entry} size)
  file(SHA256 ${RELEASE}/${entry} digest)
  string(TOUPPER ${digest} digest)
  string(APPEND body "        {\"${entry}\", ${size}u, \"${digest}\"},\n")
endforeach()
file(WRITE ${OUTPUT} "// Generated from the staged runtime package; do not edit.
#pragma once
#include \"setup/cadstar/PayloadCatalogs.h\"
namespace cadstar_setup {
inline PayloadCatalog CompiledCurrentCatalog() {
    return PayloadCatalog{kPackageName, {
${body}    }};
}
}  // namespace cadstar_setup
")
