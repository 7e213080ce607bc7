#!/usr/bin/env bash
# The tree's lint (tools/lint.sh): clang-format, clang-tidy with the release
# build's compile commands, and pyflakes, over every C, C++ and Python file
# of the checkout. A file not formatted as .clang-format says, a clang-tidy
# finding or a pyflakes finding fails the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
bash tools/lint.sh
