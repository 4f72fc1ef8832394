#!/usr/bin/env python3
"""GCC's front-end warnings over every compile unit that a build did not compile.

Reads the build folder's compile_commands.json and runs each command whose
object file the build did not make with -fsyntax-only instead of -c/-o, the
warnings made errors by the command's own -Werror.  The front-end warnings
(-Wdangling-else, -Wparentheses, -Wunused-*, ...) are all found that way;
those GCC gives only when it optimises are left to the units the build
compiled.  Exits 1 when a unit gives a warning or an error, naming it.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def syntax_only(arguments):
    """The compile command with its output dropped and -fsyntax-only added."""
    kept = []
    skip_next = False
    for argument in arguments:
        if skip_next:
            skip_next = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if argument in ("-c", "-MD", "-MMD"):
            continue
        kept.append(argument)
    return kept[:1] + ["-fsyntax-only"] + kept[1:]


def output_of(arguments):
    for index, argument in enumerate(arguments[:-1]):
        if argument == "-o":
            return arguments[index + 1]
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: gcc_syntax_pass.py BUILD_DIR", file=sys.stderr)
        return 2
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    units = []
    for entry in entries:
        arguments = shlex.split(entry["command"])
        output = output_of(arguments)
        directory = entry["directory"]
        if output and os.path.exists(os.path.join(directory, output)):
            continue
        units.append((entry["file"], directory, syntax_only(arguments)))

    def check(unit):
        source, directory, arguments = unit
        result = subprocess.run(arguments, cwd=directory, capture_output=True, text=True)
        return source, result.returncode, result.stderr

    failed = []
    workers = os.cpu_count() or 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for source, code, errors in pool.map(check, units):
            if code != 0:
                failed.append(source)
                sys.stderr.write(errors)
    print(f"gcc syntax pass: {len(units)} units not compiled by the build checked, {len(failed)} with warnings")
    for source in failed:
        print(f"  {source}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
