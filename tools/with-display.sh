#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb
# started for the command and stopped after it.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
unset DISPLAY
# -noreset: by default Xvfb resets when its last client disconnects, and a
# test process that connects during that reset fails to open the display
# (seen as "glfw.init() falhou" when GL tests run one after another or in
# parallel).
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$@"
