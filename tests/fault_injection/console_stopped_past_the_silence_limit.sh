#!/usr/bin/env bash
# The console is stopped (Ctrl+Z in a terminal, SIGSTOP) for longer than its
# silence limit for a worker (330 s) while a healthy test runs, then
# continued (fg, SIGCONT). The worker never stopped writing: its lines wait
# in the pipe. Expected: the test is not ended, not recorded as failed, and
# the session ends APROVADO with status 0. Takes about 7 minutes.
source "$(dirname "$0")/common.sh"
STOP_S=${STOP_S:-345}

out="$WORK/parado"
# In a session of its own: a stopped process in a group that loses its
# parent would get SIGHUP from the kernel, which is not the fault here.
bash "$ROOT/tools/with-display.sh" setsid "$PROGRAM" --minutes 6.5 --only fractal --width 160 --height 90 --no-open \
  --allow-software-renderer --no-pdf --historico-db "$WORK/parado.sqlite" --output "$out" > "$WORK/parado.log" 2>&1 &
wrapper=$!
console=
for _ in $(seq 1 300); do  # the console is the program's process without --worker
  for p in $(pgrep -f -- "--output $out"); do
    if [ "$(cat /proc/$p/comm 2>/dev/null)" = orvalen-teste-g ] && ! tr '\0' ' ' < /proc/$p/cmdline | grep -q -- --worker
    then console=$p; fi
  done
  [ -n "$console" ] && grep -q '^\[1/1\]' "$WORK/parado.log" && break
  sleep 0.2
done
[ -n "$console" ] || { echo "console não encontrado"; exit 2; }
kill -STOP "$console"
echo "console $console parado por ${STOP_S}s"
sleep "$STOP_S"  # the fault itself: a console away for this long
kill -CONT "$console"
wait "$wrapper"
echo $? > "$WORK/parado.rc"
show parado
results_of "$out" | sed 's/^/  > /'
! grep -q "sem dar sinal de vida" "$WORK/parado.log"; expect "o processo de teste saudável não é encerrado" $?
results_of "$out" | grep -q "^fractal PASSOU"; expect "o teste saudável fica PASSOU" $?
[ "$(cat "$WORK/parado.rc")" = 0 ]; expect "status 0" $?
exit $FAILED
