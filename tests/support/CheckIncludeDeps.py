#!/usr/bin/env python3
"""Each folder includes only what its libraries link.

A source of a program folder (app, platform, bridgecommon, exporters, setup,
handoff, tools) may include a header of another folder only when a library
of that folder is among the libraries its own folder's libraries depend on,
directly or through others (the DEPS of mivra_library, mivra_program and
mivra_test, and target_link_libraries, in the folders' CMakeLists.txt).  A
folder is the nearest one up that has a CMakeLists.txt defining a target.
Exits 1 naming each folder pair that breaks it, with an example include.

usage: CheckIncludeDeps.py SOURCE_DIR
"""

import collections
import os
import re
import sys

from SourceTree import tree_folders

TARGET = re.compile(r"(mivra_library|mivra_program|mivra_test|add_executable|add_library)\(\s*([A-Za-z0-9_]+)(.*?)\)", re.S)
LINK = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_]+)\s+(?:PRIVATE|PUBLIC|INTERFACE)?(.*?)\)", re.S)
NAME = re.compile(r"[A-Za-z0-9_:]+")
PROGRAM_FOLDERS = re.compile(r"(app|platform|bridgecommon|exporters|setup|handoff|tools)(/|$)")
INCLUDE = re.compile(r'#include "((?:app|platform|bridgecommon|exporters|setup|handoff|tools)/[^"]+)"')



def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    dependencies = collections.defaultdict(list)
    folder_targets = collections.defaultdict(list)
    for folder, files in tree_folders(root):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(root, folder, "CMakeLists.txt"), encoding="utf-8") as file:
            text = file.read()
        for match in TARGET.finditer(text):
            deps = re.search(r"\bDEPS\b(.*)", match.group(3), re.S)
            dependencies[match.group(2)].extend(NAME.findall(deps.group(1)) if deps else [])
            folder_targets[folder].append(match.group(2))
        for match in LINK.finditer(text):
            dependencies[match.group(1)].extend(NAME.findall(match.group(2)))

    reached = {}

    def reach(target):
        if target not in reached:
            seen, todo = {target}, [target]
            while todo:
                for dependency in dependencies.get(todo.pop(), []):
                    if dependency in dependencies and dependency not in seen:
                        seen.add(dependency)
                        todo.append(dependency)
            reached[target] = seen
        return reached[target]

    def owner(path):
        folder = os.path.dirname(path)
        while folder and folder not in folder_targets:
            folder = os.path.dirname(folder)
        return folder

    broken = {}
    for folder, files in tree_folders(root):
        if not PROGRAM_FOLDERS.match(folder):
            continue
        for name in files:
            if not re.search(r"\.(h|cpp|c)$", name):
                continue
            source = os.path.join(folder, name)
            source_owner = owner(source)
            if not source_owner:
                continue
            linked = set().union(*(reach(target) for target in folder_targets[source_owner]))
            with open(os.path.join(root, source), encoding="utf-8", errors="replace") as file:
                includes = INCLUDE.findall(file.read())
            for include in includes:
                include_owner = owner(include)
                if not include_owner or include_owner == source_owner:
                    continue
                if not any(target in linked for target in folder_targets[include_owner]):
                    broken.setdefault((source_owner, include_owner), (source, include))
    if broken:
        print("Folders that include what their libraries do not link:")
        for (source_owner, include_owner), (source, include) in sorted(broken.items()):
            print(f"  {source_owner} includes {include_owner} ({source}: {include})")
        return 1
    print(f"CheckIncludeDeps: the includes of {len(folder_targets)} folders follow their libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
