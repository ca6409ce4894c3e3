#!/usr/bin/env bash
# Fails when a lower layer reaches up: nothing under platform, crypt, unpack, archive or extract
# (nor the packer) may include the installer's or the front ends' headers, and nothing there may
# end the process or allocate with the dying allocators.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
lower="src/platform src/crypt src/unpack src/archive src/extract"
if hits=$(grep -rnE '#include "(installer|ui)/' $lower tools/packer); then
  echo "layer check: these files include installer/ or ui/ headers:" >&2
  echo "$hits" >&2
  status=1
fi
# Ending the process is the installer's: only the process primitives and the interrupt handler may.
if hits=$(grep -rnE '\b(exit|_exit|abort|ExitProcess|fatalExit)\s*\(' $lower |
          grep -vE '^src/platform/(system_posix|system_win32|interrupt_posix|memory)\.cpp:'); then
  echo "layer check: a lower layer ends the process:" >&2
  echo "$hits" >&2
  status=1
fi
if hits=$(grep -rnE '\b(allocOrDie|reallocOrDie)\s*\(' $lower | grep -vE '^src/platform/memory\.(h|cpp):'); then
  echo "layer check: a lower layer allocates with a dying allocator (use tryAllocate):" >&2
  echo "$hits" >&2
  status=1
fi
[ $status -eq 0 ] && echo "layer check: passed"
exit $status
