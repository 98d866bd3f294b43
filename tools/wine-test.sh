#!/usr/bin/env bash
# Runs the Windows test programs under Wine, in a prefix of their own:
#   wine-test.sh start PREFIX          makes a fresh prefix (removing an old one)
#   wine-test.sh run PREFIX EXE ARGS   runs EXE in it; status 77 (skipped)
#                                      when the Windows build was not made
#   wine-test.sh end PREFIX            ends the prefix's wineserver, removes it
# Wine's own messages are silenced (WINEDEBUG=-all); it never offers to
# install its Mono or Gecko add-ons.
set -uo pipefail
cmd="${1:-}"
export WINEPREFIX="$(realpath -m "${2:?prefixo do Wine}")"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
WINE="$(command -v wine64 || command -v wine || true)"
[ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64
case "$cmd" in
  start)
    if [ -z "$WINE" ]; then echo "wine-test: Wine não instalado"; exit 0; fi
    [ -d "$WINEPREFIX" ] && WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1
    rc=$?
    # A crash under test must end the process, not open Wine's debugger.
    "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$WINE" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1
    wineserver -w
    exit $rc
    ;;
  run)
    exe="${3:?programa}"
    shift 3
    if [ -z "$WINE" ] || [ ! -f "$exe" ] || [ ! -d "$WINEPREFIX" ]; then
      echo "wine-test: $exe ou o Wine ausente (tools/build-windows.sh não foi executado?)"
      exit 77
    fi
    # The program writes to a file, shown once it has ended: the wineserver
    # and the system processes that a run may start (services, the desktop
    # process of a window) inherit that file instead of CTest's pipe, and
    # CTest waits for a test's pipe to close, so they would hold this test
    # (and every test sharing the server) until the prefix is ended.
    log="$(mktemp "${TMPDIR:-/tmp}/orv-wine-run.XXXXXX")"
    "$WINE" "$exe" "$@" >"$log" 2>&1 </dev/null
    rc=$?
    cat "$log"
    rm -f "$log"
    exit $rc
    ;;
  end)
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k 2>/dev/null
      wineserver -w 2>/dev/null
      rm -rf "$WINEPREFIX"
    fi
    exit 0
    ;;
  *)
    echo "uso: wine-test.sh start|run|end PREFIXO [programa argumentos...]" >&2
    exit 2
    ;;
esac
