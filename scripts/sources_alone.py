#!/usr/bin/env python3
"""Compiles every source of a build alone, as the plain build compiles it.

The test build compiles its sources eight at a time as one file and reads
the common headers precompiled, so a source that uses a name without
including its header still compiles there whenever a neighbour in its unity
file, or the precompiled header, brought the declaration in; the plain build
(scripts/run.sh, `cmake -S . -B build`) then fails on it.  This pass takes
the build's compile commands, splits each unity file back into its sources
and runs the compiler's front end over each source on its own, without the
build's precompiled headers, with the Release build's macros and with
warnings as errors, so that a missing include and every warning fail,
naming the source: clang's front end (its unused functions and variables
are named only in the file it compiles, not in the sources a unity file
includes), GCC's whole compile, unoptimised, to assembly thrown away (GCC
names unused functions only once it generates code).

A source's result depends only on its compile command, the compiler and
system headers, and the text of the project files its includes reach (a
header the build generates counts by its name: its text follows from its
generator's inputs, and making one can mean building whole programs).  The
record of each compiler (tests/SourcesAlone-clang.txt, -gcc.txt) keeps a key
of those for every source that compiled alone; a source whose key is in it is not compiled again, so a run
compiles only the sources whose inputs changed since the record was made.
`--record` compiles what the record does not know and writes it anew.

Parsing the standard library's, Qt's and GoogleTest's headers is most of a
source's time, so when many sources are to be compiled the pass precompiles
headers of its own, one per group of sources compiled alike, holding only
system headers that every source of the group reaches anyway through its
own includes (read from the compiler's dependency output): such a header
gives a source nothing the plain build would not give it, so it can hide no
missing include.

Usage: sources_alone.py BUILD_DIR [--record] [--all]  (one compiler's build)
Exits 1 when a source fails, naming each.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

# Changes whenever what the key covers or how a source is compiled changes,
# so that an old record is not trusted for a new check.
CHECK_VERSION = "2"

# Below this many sources to compile, precompiled headers cost more than they
# save; a group smaller than SMALLEST_SHARED_GROUP compiles without one.
FEWEST_FOR_SHARED_HEADERS = 150
SMALLEST_SHARED_GROUP = 4

# Options of the test build that the plain Release build does not have, or
# that only concern the object file (the value: how many arguments follow).
DROPPED_OPTIONS = {"-o": 1, "-MF": 1, "-MT": 1, "-MQ": 1, "-c": 0, "-MD": 0, "-MMD": 0,
                   "-Winvalid-pch": 0, "-fpch-instantiate-templates": 0}
DROPPED_PREFIXES = ("-fsanitize", "-fno-sanitize", "-g", "-O", "-fno-omit-frame-pointer")
RELEASE_OPTIONS = ["-DNDEBUG", "-DQT_NO_DEBUG"]


def compiler_kind(compiler):
    return "clang" if "clang" in os.path.basename(compiler) else "gcc"


def optimisation(compiler):
    # clang's front end sees the Release build's optimisation macros; GCC
    # compiles unoptimised, as the plain Debug build does, since optimising
    # is most of a compile's time.
    return "-O2" if compiler_kind(compiler) == "clang" else "-O0"


def check_options(compiler):
    if compiler_kind(compiler) == "clang":
        return ["-fsyntax-only", "-Werror"]
    return ["-S", "-o", os.devnull, "-Werror"]


def precompiled_output(compiler, header):
    return header + (".pch" if compiler_kind(compiler) == "clang" else ".gch")


def precompiled_use(compiler, header):
    # GCC reads the header itself as text where it finds the precompiled
    # form unfit: the same declarations, only slower.
    return ["-include-pch", header + ".pch"] if compiler_kind(compiler) == "clang" else ["-include", header]

INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def unity_sources(path):
    """The sources a CMake unity file includes, in its order."""
    with open(path, encoding="utf-8") as file:
        return re.findall(r'^#include "([^"]+)"$', file.read(), re.M)


def alone_arguments(arguments, unit_file, source):
    """The compile command of `source` alone: no output, no precompiled
    header, no sanitizer or debug options, the Release macros."""
    kept = []
    index = 0
    while index < len(arguments):
        argument = arguments[index]
        if argument in DROPPED_OPTIONS:
            index += 1 + DROPPED_OPTIONS[argument]
            continue
        if argument == "-Xclang" and arguments[index + 1:index + 2] in (["-include-pch"], ["-include"]):
            index += 4  # -Xclang -include-pch -Xclang FILE
            continue
        if argument == "-include" and arguments[index + 1].endswith("cmake_pch.hxx"):
            index += 2
            continue
        if argument.startswith(DROPPED_PREFIXES):
            index += 1
            continue
        kept.append(source if os.path.abspath(argument) == os.path.abspath(unit_file) else argument)
        index += 1
    release = [optimisation(kept[0])] + [option for option in RELEASE_OPTIONS if option not in kept]
    return kept[:1] + release + kept[1:]


def compile_units(build):
    """One unit per source of the build's compile commands."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    units = {}
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        directory = entry["directory"]
        unit_file = os.path.normpath(os.path.join(directory, entry["file"]))
        if unit_file.endswith(("cmake_pch.hxx.cxx", "cmake_pch.h.c")):
            continue
        sources = unity_sources(unit_file) if "/Unity/unity_" in unit_file else [unit_file]
        for source in sources:
            if source.startswith(os.path.join(build, "")):
                continue  # generated: compiled, warnings as errors, by the build
            command = alone_arguments(arguments, unit_file, source)
            units.setdefault((source, tuple(command)), {"source": source, "directory": directory, "arguments": command})
    return list(units.values())


def run(arguments, directory):
    result = subprocess.run(arguments, cwd=directory, capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


class ProjectFiles:
    """The project's own files a source can read, found by following its
    include lines (whatever the conditions around them, so a superset), and
    their contents' digests."""

    def __init__(self, roots, generated=frozenset()):
        self.roots = tuple(os.path.join(root, "") for root in roots)
        # Contents are digested with the folders' paths put as placeholders:
        # CMake's generated files name them (a precompiled header's wrapper
        # includes the source tree's header by its full path), and a key
        # must be the same wherever the clone lies.
        self.placeholders = sorted(((root.encode(), f"<root{index}>".encode()) for index, root in enumerate(roots)),
                                   key=lambda pair: -len(pair[0]))
        # The headers the build makes: each counts by its name only, made
        # yet or not (see generated_headers).
        self.generated = generated
        self.includes = {}
        self.digests = {}
        self.resolutions = {}

    def is_project(self, path):
        return path.startswith(self.roots)

    def digest(self, path):
        if path not in self.digests:
            with open(path, "rb") as file:
                content = file.read()
            for folder, placeholder in self.placeholders:
                content = content.replace(folder, placeholder)
            self.digests[path] = hashlib.sha256(content).hexdigest()
        return self.digests[path]

    def named(self, path):
        if path not in self.includes:
            with open(path, encoding="utf-8", errors="replace") as file:
                self.includes[path] = INCLUDE_LINE.findall(file.read())
        return self.includes[path]

    def resolved(self, path, quote_folders, folders):
        """The files `path` includes that exist (project or not), and the
        names it includes that are found nowhere."""
        key = (path, quote_folders, folders)
        if key not in self.resolutions:
            found_files, missing = [], []
            for kind, name in self.named(path):
                search = ((os.path.dirname(path),) + quote_folders if kind == '"' else ()) + folders
                for folder in search:
                    candidate = os.path.normpath(os.path.join(folder, name))
                    if candidate in self.generated or os.path.isfile(candidate):
                        found_files.append(candidate)
                        break
                else:
                    missing.append(name)
            self.resolutions[key] = (found_files, missing)
        return self.resolutions[key]

    def reached(self, source, forced, quote_folders, folders):
        """(path or unresolved name, digest) of every project file reached."""
        seen = {}
        pending = [source] + forced
        while pending:
            path = pending.pop()
            if path in seen:
                continue
            if path in self.generated:
                seen[path] = "generated"
                continue
            seen[path] = self.digest(path)
            found_files, missing = self.resolved(path, quote_folders, folders)
            # A name found nowhere now: a file of that name made later must
            # change the key.
            for name in missing:
                seen.setdefault("missing:" + name, "")
            pending.extend(found for found in found_files if self.is_project(found))
        return sorted(seen.items())


def generated_headers(build):
    """The headers the build makes (the glyph table, the CADSTAR catalog):
    what they hold follows from their generators' inputs, and some are made
    only by building whole programs first, so a source's key counts each by
    its name alone, and they are built only when some source is to be
    compiled that reaches one (build_generated_headers)."""
    code, output, _ = run(["ninja", "-C", build, "-t", "targets", "all"], build)
    if code != 0:
        return {}
    made = {}
    for line in output.splitlines():
        match = re.match(r"^([^/][^:]*\.(?:h|hpp|hxx|inc)): (?:phony|CUSTOM_COMMAND)$", line)
        if match and not match.group(1).startswith("CMakeFiles/"):
            made[os.path.normpath(os.path.join(build, match.group(1)))] = match.group(1)
    return made


def build_generated_headers(build, generated):
    targets = sorted(set(generated.values()))
    if not targets:
        return True
    code, output, errors = run(["cmake", "--build", build, "--target"] + targets, build)
    if code != 0:
        print(f"sources alone: the generated headers did not build:\n{output}{errors}", file=sys.stderr)
    return code == 0


def option_values(arguments, option):
    values = []
    for index, argument in enumerate(arguments):
        if argument == option and index + 1 < len(arguments):
            values.append(arguments[index + 1])
        elif argument.startswith(option) and len(argument) > len(option) and option in ("-I", "-iquote"):
            values.append(argument[len(option):])
    return values


def environment_text(compilers):
    """The compilers and the versions of the packages whose headers every
    source reads: a record holds only for the environment it was made in."""
    lines = []
    for compiler in sorted(compilers):
        code, output, _ = run([compiler, "--version"], os.getcwd())
        lines.append(output.splitlines()[0] if code == 0 and output else compiler)
    code, output, _ = run(["dpkg-query", "-W", "-f", "${Package} ${Version}\\n", "libstdc++-12-dev", "libc6-dev",
                           "qt6-base-dev", "libgtest-dev", "libgmock-dev", "libbenchmark-dev"], os.getcwd())
    lines.append(output)
    return "\n".join(lines)


def unit_key(unit, files, root, build, environment):
    arguments = unit["arguments"]
    folders = option_values(arguments, "-I") + option_values(arguments, "-isystem")
    quote_folders = option_values(arguments, "-iquote")
    forced = [os.path.normpath(os.path.join(unit["directory"], path)) for path in option_values(arguments, "-include")]
    reached = files.reached(unit["source"], [path for path in forced if files.is_project(path)],
                            tuple(quote_folders), tuple(folders))

    def placed(text):
        return text.replace(build, "<build>").replace(root, "<root>")

    digest = hashlib.sha256()
    for part in [CHECK_VERSION, environment, placed(unit["directory"])] + [placed(a) for a in arguments]:
        digest.update(part.encode() + b"\0")
    # Whether the source needs the generated headers made before it compiles.
    unit["reaches_generated"] = any(content == "generated" for _, content in reached)
    # In the order of the placed names, which is the same wherever the clone
    # and its build folder lie.
    for path, content in sorted((placed(path), content) for path, content in reached):
        digest.update(path.encode() + b"\0" + content.encode() + b"\0")
    return digest.hexdigest()[:32]


def read_record(path):
    known = {}
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as file:
            for line in file:
                if line.strip() and not line.startswith("#"):
                    key, source = line.rstrip("\n").split(" ", 1)
                    known[key] = source
    return known


def write_record(path, entries):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as file:
        file.write("# Sources that compiled alone (scripts/sources_alone.py --record): key, source.\n")
        for key, source in sorted(entries, key=lambda entry: (entry[1], entry[0])):
            file.write(f"{key} {source}\n")
    os.replace(temporary, path)


def dependency_closure(unit):
    """Every file the source reads, from the compiler's -M output."""
    code, output, _ = run(unit["arguments"] + ["-M"], unit["directory"])
    if code != 0:
        return None
    words = output.replace("\\\n", " ").split(":", 1)[1].split()
    return {os.path.normpath(os.path.join(unit["directory"], word)) for word in words}


def compiler_search_path(compiler):
    code, _, errors = run([compiler, "-E", "-v", "-x", "c++", os.devnull], os.getcwd())
    lines = errors.splitlines()
    if code != 0 or "#include <...> search starts here:" not in lines:
        return []
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.", start)
    return [os.path.normpath(line.strip()) for line in lines[start:end]]


def group_key(arguments):
    """What a precompiled header must share with the sources that read it:
    the compiler, the language options and macros (not the sources' own path
    macros), and the system include folders."""
    shared = [arguments[0]]
    for index, argument in enumerate(arguments[1:-1], start=1):
        if argument.startswith("-D") and "/" not in argument:
            shared.append(argument)
        elif argument.startswith(("-std", "-f", "-m", "-O", "-W")):
            shared.append(argument)
        elif argument == "-isystem":
            shared.append("-isystem=" + arguments[index + 1])
    return tuple(shared)


def header_command(arguments):
    """The options for a precompiled header read by sources compiled with
    `arguments`: theirs, without the source, the forced includes and the
    sources' own path macros (they differ within a group; no system header
    reads them)."""
    kept = []
    index = 1
    while index < len(arguments) - 1:
        if arguments[index] == "-include":
            index += 2
            continue
        if not (arguments[index].startswith("-D") and "/" in arguments[index]):
            kept.append(arguments[index])
        index += 1
    return [arguments[0]] + kept


def share_system_headers(units, files, folder, workers):
    """Gives groups of C++ units a precompiled header of the system headers
    they all reach; returns how many headers were made."""
    units = [unit for unit in units if unit["arguments"][0].endswith("++")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        closures = list(pool.map(dependency_closure, units))
    names = set()
    for closure in closures:
        for path in closure or ():
            if files.is_project(path):
                names.update(name for kind, name in files.named(path) if kind == "<")
    search_paths = {}
    groups = collections.defaultdict(list)
    for unit, closure in zip(units, closures):
        if closure is None:
            continue
        arguments = unit["arguments"]
        compiler = arguments[0]
        if compiler not in search_paths:
            search_paths[compiler] = compiler_search_path(compiler)
        folders = option_values(arguments, "-isystem") + search_paths[compiler]
        reached = set()
        for name in names:
            for include_folder in folders:
                path = os.path.normpath(os.path.join(include_folder, name))
                if os.path.isfile(path):
                    if path in closure:
                        reached.add(name)
                    break
        # Sources of one kind reach much the same system headers: grouping by
        # the large families keeps each group's common part large.
        family = tuple(any(name.startswith(prefix) for name in reached)
                       for prefix in ("QtWidgets/", "QWidget", "gtest/", "QString", "QImage"))
        groups[(group_key(arguments), family)].append((unit, frozenset(reached)))

    os.makedirs(folder, exist_ok=True)
    jobs = []
    for (key, _), members in groups.items():
        common = frozenset.intersection(*(reached for _, reached in members))
        if len(members) < SMALLEST_SHARED_GROUP or not common:
            continue
        # The standard library's headers first, then the others by name.
        text = "".join(f"#include <{name}>\n" for name in
                       sorted(common, key=lambda n: ("." in n or "/" in n or n[0].isupper(), n)))
        header = os.path.join(folder, "system-" + hashlib.sha256((repr(key) + text).encode()).hexdigest()[:16] + ".h")
        with open(header, "w", encoding="utf-8") as file:
            file.write(text)
        first = members[0][0]
        compiler = first["arguments"][0]
        jobs.append((header_command(first["arguments"]) + ["-x", "c++-header", header, "-o",
                                                           precompiled_output(compiler, header)],
                     first["directory"], header, [unit for unit, _ in members]))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        made = list(pool.map(lambda job: run(job[0], job[1])[0], jobs))
    for (_, _, header, members), code in zip(jobs, made):
        if code == 0:
            for unit in members:
                unit["pch"] = header
    return sum(1 for code in made if code == 0)


def main():
    parser = argparse.ArgumentParser(description="Compiles every source of a build alone.")
    parser.add_argument("build")
    parser.add_argument("--record", action="store_true", help="write the record anew")
    parser.add_argument("--all", action="store_true", help="compile every source, whatever the record says")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    workers = len(os.sched_getaffinity(0))

    units = compile_units(build)
    compilers = {compiler_kind(unit["arguments"][0]) for unit in units}
    if len(compilers) != 1:
        print(f"sources alone: one compiler's build expected, {build} has {sorted(compilers)}", file=sys.stderr)
        return 2
    record_path = os.path.join(root, "tests", f"SourcesAlone-{compilers.pop()}.txt")
    generated = generated_headers(build)
    files = ProjectFiles([root, build], frozenset(generated))
    environment = environment_text({unit["arguments"][0] for unit in units})
    known = {} if options.all else read_record(record_path)
    for unit in units:
        unit["key"] = unit_key(unit, files, root, build, environment)
    pending = [unit for unit in units if unit["key"] not in known]

    if any(unit["reaches_generated"] for unit in pending) and not build_generated_headers(build, generated):
        return 1
    shared = 0
    if len(pending) >= FEWEST_FOR_SHARED_HEADERS:
        shared = share_system_headers(pending, files, os.path.join(build, "sources-alone"), workers)

    def check(unit):
        arguments = list(unit["arguments"])
        compiler = arguments[0]
        arguments[1:1] = check_options(compiler) + (precompiled_use(compiler, unit["pch"]) if "pch" in unit else [])
        code, _, errors = run(arguments, unit["directory"])
        return unit, code, errors

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for unit, code, errors in pool.map(check, pending):
            if code != 0:
                failed.append(unit)
                sys.stderr.write(errors)
    print(f"sources alone: {len(units)} sources, {len(units) - len(pending)} unchanged since they compiled alone, "
          f"{len(pending)} compiled each on its own ({shared} shared system headers), {len(failed)} failed")
    for source in sorted({unit["source"] for unit in failed}):
        print(f"  {os.path.relpath(source, root)}")
    if options.record:
        failed_keys = {unit["key"] for unit in failed}
        write_record(record_path, [(unit["key"], os.path.relpath(unit["source"], root).replace(build, "<build>"))
                                   for unit in units if unit["key"] not in failed_keys])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
