#!/usr/bin/env bash
# The layer check refuses the folder of wrong files, and each of them for the
# rule its "refused as:" line names; the project's own tree it passes.
# Usage: refuses_each_probe.sh check-layers.sh wrong-folder
set -uo pipefail
check="$1"
wrong="$2"
if out=$(bash "$check" "$wrong"); then
  echo "the check passed the wrong files"
  exit 1
fi
echo "$out"
status=0
cd "$wrong"
while IFS= read -r file; do
  file="${file#./}"
  rule=$(sed -n 's|^// refused as: ||p' "$file")
  if [ -z "$rule" ]; then
    echo "$file: says no rule it breaks"
    status=1
  elif ! grep -qF -- "$file includes " <<<"$out" ||
       ! grep -F -- "$file includes " <<<"$out" | grep -qF -- ": $rule"; then
    echo "not refused for \"$rule\": $file"
    status=1
  fi
done < <(find . -type f -name '*.cpp' | sort)
exit $status
