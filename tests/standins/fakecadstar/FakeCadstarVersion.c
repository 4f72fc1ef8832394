/* The editor's identity, in the version block that every program carries. */
__attribute__((used, section(".mivra_version"), aligned(1)))
const char fake_cadstar_version_block[] =
    "FileVersion=2021.0.0.0\n"
    "ProductName=CADSTAR\n"
    "OriginalFilename=desedit.exe\n";
