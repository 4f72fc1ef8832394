"""The clone's folders as the checks walk them: every folder but the build
folders and git's, each with its path relative to the clone."""

import os


def tree_folders(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith("build") and s != ".git"]
        yield os.path.relpath(folder, root), files
