#!/usr/bin/env bash
# The main job: builds the controller and runs the kernel's interpreter on the bundled example
# resource, printing what the program computed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
build/default/tools/lzsrun/lzsrun examples/blend.il 100
