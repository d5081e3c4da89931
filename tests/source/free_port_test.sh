#!/usr/bin/env bash
# Two tests picking a port at the same moment, before either has a server on
# it: the second must get another port while the first holds its pick, and
# the port is to be had again once the first has exited. Both shells draw
# the same random numbers, so without the reservation both pick one port.
set -euo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
seed=$RANDOM

pick() { RANDOM=$seed; free_port port; printf '%s\n' "$port"; }

mkfifo "$scratch/release"
# The first picker holds its port until something is written to the fifo.
(pick >"$scratch/first"; read -r _ <"$scratch/release") &
holder=$!
until [ -s "$scratch/first" ]; do
    kill -0 "$holder" 2>/dev/null || die "the first picker failed"
    sleep 0.05
done
first=$(<"$scratch/first")
second=$(pick)
echo go >"$scratch/release"
wait "$holder"
again=$(pick)

status=0
if [ "$second" != "$first" ]; then echo "ok - a held port is not picked again"
else echo "not ok - both pickers got port $first"; status=1; fi
if [ "$again" = "$first" ]; then echo "ok - the port is free again once its holder exited"
else echo "not ok - port $first still held after its holder exited (picked $again)"; status=1; fi
exit "$status"
