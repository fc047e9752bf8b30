#!/bin/sh
# Every C++ source of the tree is formatted as .clang-format says.
# Skipped (77) where clang-format or the git checkout is missing.
cd "$1" || exit 1
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is not installed"; exit 77; }
git rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
