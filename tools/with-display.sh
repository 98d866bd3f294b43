#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb
# started for the command and stopped after it.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
unset DISPLAY
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
