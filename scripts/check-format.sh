#!/usr/bin/env bash
# The format check: every tracked C++ file must be laid out as .clang-format
# says (clang-format 14). Lists the files that are not and exits 1; takes
# seconds. Fix them with: clang-format-14 -i <file>...
#   scripts/check-format.sh            the whole tree
#   scripts/check-format.sh file...    only these files
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

format=$(command -v clang-format-14 || true)
if [[ -z "$format" ]]; then
  echo "check-format: clang-format-14 is missing (Debian package clang-format-14)" >&2
  exit 2
fi

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
[[ ${#files[@]} -eq 0 ]] && exit 0

# One clang-format per file, in parallel; a file that differs prints its name.
unformatted=$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 1 sh -c \
    '"$0" --style=file --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$format" |
  sort)
if [[ -n "$unformatted" ]]; then
  echo "check-format: $(echo "$unformatted" | wc -l) file(s) differ from .clang-format:" >&2
  echo "$unformatted" >&2
  echo "check-format: fix with: clang-format-14 -i <file>..." >&2
  exit 1
fi
