#!/usr/bin/env bash
# The shared scenario list (scenarios.json), which the Windows program also
# answers to, against the Linux program in tmux.
# Usage: scenarios_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
exec python3 "$2/tests/e2e/scenarios.py" --platform linux "$1"
