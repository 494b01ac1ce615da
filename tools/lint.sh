#!/bin/sh
# Static checks of the shipped code (src/ and sim/).
# Usage: lint.sh tidy|cppcheck|format BUILD_DIR
# Exits 77 (skipped) when the checker is not installed.
set -eu
what=$1
build=$2
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sources=$(git ls-files 'src/*.cpp' 'sim/*.cpp' 2>/dev/null || find src sim -name '*.cpp')

need() { command -v "$1" >/dev/null 2>&1 || { echo "skipped: $1 not installed"; exit 77; }; }

case $what in
tidy)
    need clang-tidy
    [ -f "$build/compile_commands.json" ] || { echo "no compile_commands.json in $build"; exit 1; }
    if command -v run-clang-tidy >/dev/null 2>&1; then
        # shellcheck disable=SC2086
        run-clang-tidy -quiet -j 2 -p "$build" $sources
    else
        # shellcheck disable=SC2086
        clang-tidy --quiet -p "$build" $sources
    fi
    ;;
cppcheck)
    need cppcheck
    cppcheck --std=c++20 --language=c++ --enable=style,warning,performance,portability \
        --suppress=useStlAlgorithm --inline-suppr --error-exitcode=1 -q -j 2 -I src src sim
    ;;
format)
    need clang-format
    # shellcheck disable=SC2046
    clang-format --dry-run --Werror $(git ls-files 'src/*.cpp' 'src/*.h' 'sim/*.cpp' 'sim/*.h' \
        'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.c')
    ;;
*)
    echo "usage: lint.sh tidy|cppcheck|format BUILD_DIR" >&2
    exit 2
    ;;
esac
