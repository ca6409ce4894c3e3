#!/usr/bin/env bash
# The main job: builds the packer and the module, packs a demo installer and runs it silently.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh native
work=$(mktemp -d /tmp/kivdemo.XXXXXX)
if [ -x build/native/kivpack ]; then
  mkdir -p "$work/src/docs"
  echo "Hello from the demo installer" > "$work/src/readme.txt"
  cp README.md "$work/src/docs/"
  printf 'Title=Demo installer\nPath=.\\demo\nOverwrite=1\n' > "$work/script.txt"
  build/native/kivpack a -y -m3 -sfx"$PWD/build/native/kivsfx" -z"$work/script.txt" "$work/demo-setup" "$work/src/."
  mkdir -p "$work/run" && cd "$work/run"
  set +e; "$work/demo-setup" -s; rc=$?; set -e
  echo "installer exit code: $rc"; find . -type f | sort
else
  set +e; build/native/kivsfx -s; rc=$?; set -e
  echo "module exit code: $rc"
fi
