#!/usr/bin/env bash
# The package a shop downloads, used as a shop would use it, under Wine:
#  1. tools/package-windows.sh makes the zip; it is unpacked into a folder
#     whose name has accents and spaces, in a Wine prefix of its own;
#  2. both programs carry the subsystem their start needs (window program,
#     console twin) and import nothing but Windows' own libraries;
#  3. "--selftest" finds every component the package carries;
#  4. the window program started with no arguments opens the customer
#     window, at 96 and at 144 DPI (Wine's LogPixels); a picture of each is
#     kept in build/windows/screenshots;
#  5. a short session from the console twin, with a service-order PDF whose
#     fields carry accents: the report folder is complete, its PDF comes
#     from the built-in writer (there is no browser in the prefix) and the
#     service order's fields read back exactly.
# Status 77 (skipped) when the Windows build was not made.
#   package_test.sh ROOT BUILD
set -uo pipefail
ROOT="$(realpath "${1:?raiz do projeto}")"
BUILD="$(realpath "${2:?pasta de compilação}")"
[ -f "$BUILD/windows/build/app/orvalen-teste-gpu.exe" ] || {
  echo "package_test: compilação do Windows ausente (tools/build-windows.sh)"; exit 77; }
for tool in xwininfo xprop xwd xwdtopnm pnmtopng pdftotext pdftoppm unzip python3; do
  command -v "$tool" >/dev/null || { echo "package_test: $tool ausente"; exit 77; }
done

WORK="$BUILD/windows/package-test"
SHOTS="$BUILD/windows/screenshots"
export WINEPREFIX="$WORK/wineprefix"
WINE=(bash "$ROOT/tools/wine-test.sh")
fails=0
fail() { echo "FALHA: $*"; fails=$((fails + 1)); }
cleanup() {
  "${WINE[@]}" end "$WINEPREFIX" >/dev/null 2>&1
}
trap cleanup EXIT

rm -rf "$WORK"
mkdir -p "$WORK" "$SHOTS"
bash "$ROOT/tools/package-windows.sh" "$BUILD" || { echo "FALHA: o pacote não foi gerado"; exit 1; }
ZIP="$(ls "$BUILD"/orvalen-teste-gpu-*-windows-x64.zip | head -1)"
NAME="$(basename "$ZIP" .zip)"
for f in orvalen-teste-gpu.exe orvalen-teste-gpu.com logo.png logo_small.png config.json LEIA-ME.txt; do
  unzip -l "$ZIP" "$NAME/$f" >/dev/null || fail "$f não está no pacote"
done

"${WINE[@]}" start "$WINEPREFIX" || { echo "FALHA: o prefixo do Wine não foi criado"; exit 1; }
LOJA_WIN='C:\Loja Ação\Teste de Placas'
LOJA="$WINEPREFIX/drive_c/Loja Ação/Teste de Placas"
mkdir -p "$LOJA"
unzip -q "$ZIP" -d "$LOJA"
APP="$LOJA/$NAME"
APP_WIN="$LOJA_WIN\\$NAME"
wine() { "${WINE[@]}" run "$WINEPREFIX" "$@"; }
# Wine's own tools (reg) are no files of ours: run by Wine directly.
WINE_BIN="$(command -v wine64 || command -v wine)"
[ -x /usr/lib/wine/wine64 ] && WINE_BIN=/usr/lib/wine/wine64
set_dpi() {
  WINEDEBUG=-all "$WINE_BIN" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
    fail "LogPixels não foi gravado"
}

# --- the programs ------------------------------------------------------------
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '/^Subsystem/ {print $2}'; }
[ "$(subsystem "$APP/orvalen-teste-gpu.exe")" = 00000002 ] || fail "o .exe não é um programa de janela"
[ "$(subsystem "$APP/orvalen-teste-gpu.com")" = 00000003 ] || fail "o .com não é um programa de console"
# What a shop's Windows has: its own DLLs only, nothing to put beside the
# program.
SYSTEM_DLLS='^(advapi32|authz|comdlg32|d3d9|d3d11|dbghelp|dwmapi|dxgi|gdi32|imm32|kernel32|msvcrt|netapi32|ole32|oleaut32|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|ws2_32|wtsapi32|api-ms-win-[a-z0-9-]+)\.dll$'
for f in orvalen-teste-gpu.exe orvalen-teste-gpu.com; do
  other="$(x86_64-w64-mingw32-objdump -p "$APP/$f" | awk '/DLL Name:/ {print tolower($3)}' | grep -vE "$SYSTEM_DLLS")"
  [ -z "$other" ] || fail "$f depende de DLLs que o Windows não traz: $other"
done

# No folder of the build machine is a place the programs look in: the
# package carries its logo beside them.
for f in orvalen-teste-gpu.exe orvalen-teste-gpu.com; do
  ! grep -qaF "$ROOT/assets" "$APP/$f" || fail "$f procura arquivos em $ROOT/assets"
done

# --- the self-check ------------------------------------------------------------
selftest="$(wine "$APP/orvalen-teste-gpu.com" --selftest 2>&1)"
status=$?
echo "$selftest"
[ "$status" -eq 0 ] || fail "--selftest terminou com o status $status"
for component in "OK      GLFW" "OK      OpenGL (opengl32.dll)" "OK      libepoxy (estática)" \
                 "OK      Qt 6 Widgets 6.4.2 (estática, plugin de plataforma windows)" \
                 "OK      estilo nativo do Windows (windowsvista)" "OK      gerador de PDF interno (Qt PDF)" \
                 "OK      leitor de PDF poppler" "logo: $APP_WIN\\logo.png" \
                 "navegador para PDF: nenhum" "RESULTADO: OK"; do
  grep -qF -- "$component" <<<"$selftest" || fail "--selftest sem \"$component\""
done

# --- typed in cmd ------------------------------------------------------------
# "orvalen-teste-gpu" without extension, as a technician types it in a cmd
# opened in the program's folder (PATHEXT puts the console twin first; Wine's
# cmd would wait for the window program too, so the subsystems above are
# what tells them apart): its text shows and its status is handed on.
typed="$(cd "$APP" && WINEDEBUG=-all "$WINE_BIN" cmd /c "orvalen-teste-gpu --only nada" 2>&1)"
status=$?
[ "$status" -eq 2 ] || fail "em cmd, o status de um teste desconhecido foi $status, não 2"
grep -qF "Teste desconhecido: nada. Use --list." <<<"$typed" || fail "em cmd, a mensagem não apareceu: $typed"

# --- the customer window ---------------------------------------------------------
# The customer window of the process $1: its title, Wine's class name for
# the program, and the process id Wine gives its windows (other tests may
# show windows of the same name on this display: a worker's test window).
window_id() {
  local w
  for w in $(xwininfo -root -tree 2>/dev/null |
             awk '/"Orvalen Teste de Placa de Vídeo": \("orvalen-teste-gpu.exe"/ {print $1}'); do
    if xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -qE "= $1\$"; then echo "$w"; return; fi
  done
}
# Opens the window at a given DPI, waits until it is shown and its picture
# stops changing (the card list fills in after a moment), keeps the picture.
window_at() {
  local dpi="$1" pid id shot="" last="" i
  set_dpi "$dpi"
  WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null
  WINEPREFIX="$WINEPREFIX" wineserver -w 2>/dev/null
  # Wine itself, not through wine-test.sh: the window's _NET_WM_PID is this
  # very process.
  (cd "$APP" && WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" exec "$WINE_BIN" "$APP/orvalen-teste-gpu.exe") \
    >"$WORK/janela_$dpi.log" 2>&1 &
  pid=$!
  # Ended below with its prefix's wineserver: not a job whose end the
  # shell reports.
  disown "$pid"
  id=""
  for ((i = 0; i < 240; i++)); do
    id="$(window_id "$pid")"
    [ -z "$id" ] && kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ -z "$id" ]; then
    fail "a janela não apareceu a $dpi DPI"
  else
    for ((i = 0; i < 60; i++)); do
      shot="$(xwd -id "$id" -silent 2>/dev/null | md5sum)"
      [ "$shot" = "$last" ] && break
      last="$shot"
      sleep 1
    done
    xwd -id "$id" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SHOTS/janela_${dpi}dpi.png"
    echo "janela a $dpi DPI: $(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')" \
         "-> $SHOTS/janela_${dpi}dpi.png"
    kill -0 "$pid" 2>/dev/null || fail "a janela a $dpi DPI terminou sozinha"
  fi
  WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null
  WINEPREFIX="$WINEPREFIX" wineserver -w 2>/dev/null
}
window_at 96
window_at 144
set_dpi 96

# --- a short session with a service order ---------------------------------------
ORDENS="$WINEPREFIX/drive_c/Loja Ação/Ordens de Serviço"
mkdir -p "$ORDENS"
python3 - "$ORDENS/OS 7731 — João.pdf" <<'EOF'
# A one-page service order as the shop's form prints it (Helvetica,
# WinAnsi), offsets in the cross-reference table exact.
import sys
lines = ["ORDEM DE SERVIÇO   N° OS: 7731-Ç",
         "Cliente: João Conceição Araújo - CPF 123.456.789-00",
         "Equipamento: Placa de vídeo GeForce GTX 1660 Número Serial: SNÁ77Ç1",
         "Defeito Informado: Travamentos e artefatos após aquecimento",
         "Data de Entrada: 03/02/2025",
         "______________________________",
         "Assinatura do Técnico Responsável",
         "Zé Mário Gonçalves"]
def esc(s):
    return s.encode("cp1252").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
content = b"".join(b"BT /F1 11 Tf 50 %d Td (" % (800 - 20 * i) + esc(l) + b") Tj ET\n" for i, l in enumerate(lines))
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
pdf, offs = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offs.append(len(pdf))
    pdf += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(pdf)
EOF
OUTDIR="$WINEPREFIX/drive_c/Loja Ação/Relatórios/OS 7731"
session="$(cd "$APP" && wine "$APP/orvalen-teste-gpu.com" --minutes 0.25 --only alu --width 96 --height 96 --no-open \
  --allow-software-renderer --os-pdf 'C:\Loja Ação\Ordens de Serviço\OS 7731 — João.pdf' \
  --output 'C:\Loja Ação\Relatórios\OS 7731' 2>&1)"
status=$?
echo "$session" | tail -8
[ "$status" -eq 0 ] || [ "$status" -eq 1 ] || fail "a sessão terminou com o status $status"
for f in config_execucao.json eventos.log sensores_live.csv resultados.json resultados.csv sensores.csv; do
  [ -s "$OUTDIR/$f" ] || fail "$f ausente na pasta do relatório"
done
html="$(ls "$OUTDIR"/*.html 2>/dev/null | head -1)"
pdf="$(ls "$OUTDIR"/*.pdf 2>/dev/null | head -1)"
[ -n "$html" ] || fail "relatório HTML ausente"
if [ -z "$pdf" ]; then
  fail "PDF do relatório ausente"
else
  grep -qF "PDF: PDF gerado com Qt PDF (versão simplificada)" "$OUTDIR/eventos.log" ||
    fail "o PDF não veio do gerador interno: $(grep -F 'PDF:' "$OUTDIR/eventos.log")"
  pdftotext -layout "$pdf" "$WORK/relatorio.txt"
  grep -qF "João Conceição Araújo" "$WORK/relatorio.txt" || fail "o PDF não traz o nome do cliente com acentos"
  pdftoppm -png -r 60 -f 1 -l 1 "$pdf" "$SHOTS/relatorio_pdf"
fi
# The service order's fields, exactly as the PDF wrote them.
python3 - "$OUTDIR/config_execucao.json" "$OUTDIR/resultados.json" <<'EOF' || fail "campos da OS diferentes do PDF"
import json, sys
want = {"numero": "7731-Ç", "cliente": "João Conceição Araújo",
        "equipamento": "Placa de vídeo GeForce GTX 1660", "serial": "SNÁ77Ç1",
        "defeito": "Travamentos e artefatos após aquecimento", "entrada": "03/02/2025",
        "tecnico": "Zé Mário Gonçalves"}
cfg = json.load(open(sys.argv[1], encoding="utf-8"))["os"]
meta = json.load(open(sys.argv[2], encoding="utf-8"))["meta"]["os"]
for name, got in (("config_execucao.json", cfg), ("resultados.json", meta)):
    if got != want:
        print(name, "=", json.dumps(got, ensure_ascii=False))
        sys.exit(1)
EOF

if [ "$fails" -gt 0 ]; then
  echo "package_test: $fails falha(s)"
  exit 1
fi
echo "package_test: OK"
