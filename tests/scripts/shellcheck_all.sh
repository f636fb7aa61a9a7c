#!/usr/bin/env bash
# Every shell script of the repository through shellcheck (settings in
# .shellcheckrc): scripts/, bench/, the tests' scripts and the CI entry.
# A missing shellcheck fails with the command that installs it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
command -v shellcheck >/dev/null ||
  { echo "shellcheck is missing; install it with: bash scripts/install-deps.sh" >&2; exit 1; }

scripts=()
while IFS= read -r -d '' f; do scripts+=("$f"); done < <(
  find scripts bench tests -name build -prune -o -type f -name '*.sh' -print0 | sort -z)
scripts+=(.ci/run)
echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p') over ${#scripts[@]} scripts"
shellcheck "${scripts[@]}"
