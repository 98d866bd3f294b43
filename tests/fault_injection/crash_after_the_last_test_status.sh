#!/usr/bin/env bash
# Every test passed and was recorded; the worker then dies as it starts the
# PDF export. The report rebuilt from the folder says APROVADO: the exit
# status must agree with the verdict printed and stored (0 for APROVADO; a
# status 1 needs a verdict that is not APROVADO).
source "$(dirname "$0")/common.sh"

WITH_PDF=1 session fim "$WORK/fim" $(preload_vars fim "1:pdf:segv") -- --only alu fractal
show fim
results_of "$WORK/fim" | sed 's/^/  > /'
verdict=$(results_of "$WORK/fim" | awk '/^veredito/ {print $2}')
status=$(cat "$WORK/fim.rc")
printed=$(sed -n 's/^Resultado: \([A-Z]*\).*/\1/p' "$WORK/fim.log")
[ "$printed" = "$verdict" ]; expect "o veredito mostrado ($printed) é o do relatório ($verdict)" $?
{ [ "$verdict" = APROVADO ] && [ "$status" = 0 ]; } || { [ "$verdict" != APROVADO ] && [ "$status" = 1 ]; }
expect "o status ($status) concorda com o veredito ($verdict)" $?
exit $FAILED
