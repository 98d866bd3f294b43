#!/usr/bin/env bash
# A disk too full for the worker's own folder check: the console must say
# "disco cheio" and end with status 1, without taking it for a crash of the
# card's driver, recording a set-up failure in the report, or relaunching a
# worker that cannot start on that disk. Needs root (tmpfs mounts).
source "$(dirname "$0")/common.sh"

echo "1) a 64 KiB disk at the start (the console's check passes, the worker's does not)"
small_disk "$WORK/d64" 64k
session inicio "$WORK/d64/rel" -- --only alu
show inicio
grep -q "disco cheio" "$WORK/inicio.log"; expect "a mensagem diz que o disco está cheio" $?
! grep -qi "reset do driver" "$WORK/inicio.log"; expect "nenhuma linha culpa o driver de vídeo" $?
[ "$(cat "$WORK/inicio.rc")" = 1 ]; expect "status 1" $?

echo "2) a crash in the first test leaves under 64 KiB free for the relaunched worker"
small_disk "$WORK/d100" 100k
session relancamento "$WORK/d100/rel" $(preload_vars relancamento "1:swap:segv") -- --only alu fractal
show relancamento
results_of "$WORK/d100/rel" | sed 's/^/  > /'
! results_of "$WORK/d100/rel" | grep -q "^preparacao FALHOU"; expect "o disco cheio não vira 'Preparação do teste' FALHOU" $?
[ "$(grep -c 'Reiniciando o processo' "$WORK/relancamento.log")" -le 1 ]; expect "nenhum reinício depois do disco cheio" $?
! grep -qi "Preparação do teste\" (possível reset do driver)" "$WORK/relancamento.log"; expect "o console não atribui o disco cheio ao driver" $?
[ "$(cat "$WORK/relancamento.rc")" = 1 ]; expect "status 1" $?
exit $FAILED
