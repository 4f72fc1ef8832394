#!/usr/bin/env python3
"""Every identifier the map of the code (docs/ARCHITECTURE.md) and the
folders' README.md files give in backticks is a word of the tree's sources.

A backticked text that is a C++ name (`ReplaceFileContents`,
`TFormCNC::Timer1Timer`, `MIVRA_TEST_PROCESS_SCOPE`, `ApplyProfile()`) must
stand, each part of it, as a word in a source, build or script file of the
clone (not in a document: the map cannot vouch for itself).  Paths and file
names are CheckMapNames.cmake's.  Exits 1 naming each name not found.

usage: CheckMapIdentifiers.py SOURCE_DIR
"""

import os
import re
import sys

from SourceTree import tree_folders

SOURCE_SUFFIXES = re.compile(r"\.(h|hpp|cpp|c|cmake|sh|py|in|json|ini|INI|proto|txt)$")
IDENTIFIER = re.compile(r"~?[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)*(\(\))?")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")



def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    words = set()
    documents = [os.path.join(root, "docs", "ARCHITECTURE.md")]
    for relative, files in tree_folders(root):
        for name in files:
            path = os.path.join(root, relative, name)
            if name == "README.md" and relative != "." and not relative.startswith("tests/data"):
                documents.append(path)
            if name == "CMakeLists.txt" or SOURCE_SUFFIXES.search(name):
                with open(path, encoding="utf-8", errors="replace") as file:
                    words.update(WORD.findall(file.read()))
    missing = []
    checked = 0
    for document in documents:
        with open(document, encoding="utf-8") as file:
            text = file.read()
        for span in re.findall(r"`([^`\n]+)`", text):
            if not IDENTIFIER.fullmatch(span):
                continue
            checked += 1
            if any(part not in words for part in WORD.findall(span)):
                missing.append(f"{os.path.relpath(document, root)}: {span}")
    if missing:
        print("Identifiers the map gives that no source holds:")
        for entry in sorted(set(missing)):
            print("  " + entry)
        return 1
    print(f"CheckMapIdentifiers: {checked} identifiers in {len(documents)} documents, all in the sources")
    return 0


if __name__ == "__main__":
    sys.exit(main())
