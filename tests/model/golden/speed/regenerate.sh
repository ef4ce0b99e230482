#!/bin/sh
# Rewrites the expected outputs of the cases in cases.txt with the program
# given as $1 (for the gradient-method cases, a build of faithful-1) and, for
# the -method lbfgs cases, the program given as $2. Run from anywhere.
set -e
here=$(cd "$(dirname "$0")" && pwd)
gradient=$1
lbfgs=${2:-$1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while read -r name input args; do
  [ -n "$name" ] || continue
  program=$gradient
  case "$args" in *lbfgs*) program=$lbfgs ;; esac
  rm -f "$work"/*
  cp "$here/$input" "$work/train.txt"
  # shellcheck disable=SC2086
  (cd "$work" && "$program" -est -trainfile train.txt $args >stdout.txt)
  cp "$work/stdout.txt" "$here/$name.out"
  cp "$work/dict.txt" "$here/$name.dict.txt"
  cp "$work/probability_lp.txt" "$here/$name.probability_lp.txt"
done <"$here/cases.txt"
