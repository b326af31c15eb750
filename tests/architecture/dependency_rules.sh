#!/usr/bin/env bash
# Fails, naming the file and the include, when a folder of the tree includes a header of a folder
# it may not depend on, or when a Qt-free folder includes Qt. Dependencies point one way: the
# algorithm cores build on plugin/support (and the host's sorts), the operators on their core,
# the contract and the frame, the module on the operators, the hosts on host/services.
set -euo pipefail
cd "$(dirname "$0")/../.."

# folder: the folders (besides itself) its files may include from.
declare -A allowed=(
  [plugin/support]=""
  [plugin/contract/sorting]=""
  [plugin/contract]="plugin/contract/sorting"
  [neighbours/core]="plugin/support plugin/contract/sorting"
  [reduction/core]="neighbours/core plugin/support plugin/contract/sorting"
  [assignment/core]="plugin/support plugin/contract/sorting"
  [plugin/frame]="plugin/contract plugin/support"
  [neighbours]="neighbours/core plugin/frame plugin/contract plugin/support"
  [reduction]="reduction/core neighbours/core plugin/frame plugin/contract plugin/support"
  [assignment]="assignment/core plugin/frame plugin/contract plugin/support"
  [plugin]="assignment neighbours reduction plugin/frame plugin/contract plugin/support"
  [host/lib]="plugin/contract plugin/contract/sorting"
  [host/services]="host/lib plugin/contract"
  [host/distributed]="host/services host/lib plugin/contract plugin/support"
  [host/runner]="host/distributed host/services host/lib plugin/contract plugin/support"
  [host/studio]="host/studio/plots host/services host/lib plugin/contract"
  [host/studio/plots]="host/services host/lib plugin/contract"
  [python/native]="host/services host/lib plugin/contract"
)
# The one folder that speaks MPI: the algorithm cores, the operators and the other hosts meet the
# ranks of a run only through plugin/support/collectives.h.
mpi_folders="host/distributed"
# Folders whose code runs without Qt.
qt_free="plugin/support plugin/contract/sorting neighbours/core reduction/core assignment/core"

failures=0
fail() {
  echo "$1"
  failures=1
}
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]*)[">]'
while IFS= read -r file; do
  folder=${file%/*}
  [ "$folder" = "$file" ] && folder=.
  # Tests, benchmarks and fuzz harnesses may reach anything, but by path too.
  if [[ $folder =~ ^(tests|bench|fuzz)(/|$) ]]; then
    anywhere=1
  elif [ -z "${allowed[$folder]+set}" ]; then
    fail "$file: its folder $folder has no dependency rule (add one to $0)"
    continue
  else
    anywhere=0
  fi
  while IFS= read -r line; do
    [[ $line =~ $include_re ]] || continue
    header=${BASH_REMATCH[2]}
    if [ "${BASH_REMATCH[1]}" = '"' ]; then
      from=${header%/*}
      if [[ $header == *.moc || $header == moc_* ]]; then
        : # written by the build beside the file
      elif [ "$from" = "$header" ]; then
        fail "$file: includes \"$header\" by bare name; name it by its path from the top of the tree"
      elif [ "$anywhere" = 0 ] && [ "$from" != "$folder" ] && [[ " ${allowed[$folder]} " != *" $from "* ]]; then
        fail "$file: includes \"$header\", but $folder may not depend on $from"
      fi
    elif [[ $header == mpi.h || $header == mpi/* ]] && [ "$anywhere" = 0 ] \
      && [[ " $mpi_folders " != *" $folder "* ]]; then
      fail "$file: includes <$header>, but only $mpi_folders speaks MPI"
    elif [[ $header == Q* && " $qt_free " == *" $folder "* ]]; then
      fail "$file: includes <$header>, but $folder is free of Qt"
    fi
  done <"$file"
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
exit "$failures"
