#!/usr/bin/env python3
"""Writes the archives the ODB++ archive tests read, with Python's own tarfile
and zipfile, into the folder given as the first argument:

  hostile archives   names that lead outside the destination ("../x", "/x",
                     "C:x", "a\\..\\..\\x"), a link member followed by a file
                     through it, a member whose CRC does not match, members
                     cut short, and bombs beyond the tests' limits (entries,
                     folders made for them, bytes, depth, gzip data), also
                     inside a second archive;
  names.zip          a member name in Windows-1252 without the UTF-8 flag
                     and one in UTF-8 with it;
  many.zip, toomany.zip
                     16 and 17 zips inside a zip, the job in the last.

The tests expect a destination folder "dest" beside a folder "canary"; the
link members point at "../canary".
"""

import gzip
import io
import os
import sys
import tarfile
import zipfile


def tar_bytes(members, fmt=tarfile.USTAR_FORMAT, compress=False):
    """members: (name, data) for files, (name, None) for folders,
    (name, "->target") for links."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz" if compress else "w", format=fmt) as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            elif isinstance(data, str) and data.startswith("->"):
                info.type = tarfile.SYMTYPE
                info.linkname = data[2:]
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def zip_bytes(members):
    """members: (name, data) stored files, (name, "->target") Unix links,
    (name, bytes, True) deflated files."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for member in members:
            name, data = member[0], member[1]
            info = zipfile.ZipInfo(name, date_time=(2023, 5, 6, 7, 8, 10))
            info.create_system = 3
            if isinstance(data, str) and data.startswith("->"):
                info.external_attr = 0o120777 << 16
                archive.writestr(info, data[2:])
                continue
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED if len(member) > 2 else zipfile.ZIP_STORED
            archive.writestr(info, data)
    return out.getvalue()


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def corrupt_stored_member(archive, member):
    """Flips one data byte of a stored member: its CRC no longer matches."""
    data = bytearray(archive)
    info = zipfile.ZipFile(io.BytesIO(archive)).getinfo(member)
    header = info.header_offset
    name_length = int.from_bytes(data[header + 26:header + 28], "little")
    extra_length = int.from_bytes(data[header + 28:header + 30], "little")
    data[header + 30 + name_length + extra_length] ^= 0xFF
    return bytes(data)


class Cp1252Name(zipfile.ZipInfo):
    """A member whose name is stored in Windows-1252, without the UTF-8 flag."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp1252"), self.flag_bits


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    ok = ("ok.txt", b"kept\n")
    zeros_300k = bytes(300 * 1024)
    zeros_8m = bytes(8 * 1024 * 1024)
    deep = "/".join(["d"] * 10) + "/f.txt"

    for kind, escaping in (("dotdot", "../x"), ("absolute", "/x"), ("drive", "C:x"),
                           ("backslash", "a\\..\\..\\x")):
        write(folder, "tar-%s.tar" % kind, tar_bytes([ok, (escaping, b"escaped\n")]))
        write(folder, "zip-%s.zip" % kind, zip_bytes([ok, (escaping, b"escaped\n")]))
    write(folder, "tar-link.tar", tar_bytes([ok, ("l", "->../canary"), ("l/x", b"through the link\n")]))
    write(folder, "zip-link.zip", zip_bytes([ok, ("l", "->../canary"), ("l/x", b"through the link\n")]))
    write(folder, "tar-entries.tar", tar_bytes([("e%03d" % i, b"") for i in range(60)]))
    write(folder, "zip-entries.zip", zip_bytes([("e%03d" % i, b"") for i in range(60)]))
    # Few members, each making eight folders that no member names.
    folders = [("p%d/%s/x" % (i, "/".join(["d"] * 7)), b"") for i in range(6)]
    write(folder, "tar-folders.tar", tar_bytes(folders))
    write(folder, "zip-folders.zip", zip_bytes(folders))
    write(folder, "tar-size.tar", tar_bytes([ok, ("zeros.bin", zeros_300k)]))
    write(folder, "zip-size.zip", zip_bytes([ok, ("zeros.bin", zeros_8m, True)]))
    write(folder, "tar-depth.tar", tar_bytes([ok, (deep, b"deep\n")]))
    write(folder, "zip-depth.zip", zip_bytes([ok, (deep, b"deep\n")]))
    write(folder, "gzip-bomb.tgz", tar_bytes([("zeros.bin", zeros_8m)], compress=True))
    write(folder, "gzip-bomb.gz", gzip.compress(zeros_8m))
    cut = tar_bytes([ok, ("big.bin", bytes(range(256)) * 400)])
    write(folder, "tar-cut.tar", cut[:512 + 512 + 512 + 50000])
    write(folder, "zip-crc.zip", corrupt_stored_member(zip_bytes([ok, ("bad.txt", b"0123456789" * 100)]), "bad.txt"))
    write(folder, "nested-unsafe.zip", zip_bytes([ok, ("inner.tgz", tar_bytes([("../x", b"escaped\n")], compress=True))]))
    # Each under the size limit alone, beyond it together.
    inner = tar_bytes([("b.bin", bytes(150 * 1024))], compress=True)
    write(folder, "nested-together.zip", zip_bytes([("a.bin", bytes(150 * 1024)), ("inner.tgz", inner)]))

    # Zips of zips a01.zip, a02.zip, ...: only the last holds a job.
    job = [("job/steps/pcb/layers/top/features", b"UNITS=MM\n")]
    for name, count in (("many.zip", 16), ("toomany.zip", 17)):
        inner = [("a%02d.zip" % i, zip_bytes(job if i == count else [("x.txt", b"no job\n")]))
                 for i in range(1, count + 1)]
        write(folder, name, zip_bytes(inner))

    names = io.BytesIO()
    with zipfile.ZipFile(names, "w") as archive:
        archive.writestr(Cp1252Name("Maß/Größe.txt", date_time=(2023, 5, 6, 7, 8, 10)), b"1252\n")
        archive.writestr(zipfile.ZipInfo("Ünïcode/ß.txt", date_time=(2023, 5, 6, 7, 8, 10)), b"utf-8\n")
    write(folder, "names.zip", names.getvalue())


if __name__ == "__main__":
    main()
