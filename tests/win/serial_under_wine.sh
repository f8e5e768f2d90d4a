#!/usr/bin/env bash
# The Windows CLI's serial path under Wine: the Linux simulator on a
# pseudo-terminal, mapped into the Wine prefix as COM7. probe, info, a Flow
# test run to its saved record, records --get and import records through it,
# probe finding it through the serial device map,
# and Ctrl+C during a test;
# the record the Windows CLI saves equals, value for value, the one the Linux
# CLI saves from the same scenario. Prints both run times.
#   serial_under_wine.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
lin=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
sim=$lin/tools/pxr-sim/pxr-sim
cli=$lin/src/cli/rivuletrix-cli
wcli=$win/src/cli/rivuletrix-cli.exe
wine_run=$top/scripts/wine-run.sh
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix}
work=$(mktemp -d /tmp/rx-wine-serial.XXXXXX)
sims=()
cleanup() {
    for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -f "$WINEPREFIX/dosdevices/com7" "$WINEPREFIX/dosdevices/com8"
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# One analyzer: a Flow profile without noise whose test the analyzer itself
# ends after 60 samples, so that both runs record the same values.
start_sim() { # link name, [samples the analyzer's test lasts]
    "$sim" --link "$work/$1" --serial 81110001 --sample-period 100 --accel 20 --prime-delay 300 \
        --profile "2:noise=0,pnoise=0,samples=${2:-60}" --preset-records 2 --log "$work/$1.log" \
        >"$work/$1.out" 2>&1 &
    sims+=($!)
    for _ in $(seq 100); do [ -s "$work/$1.out" ] && return 0; sleep 0.1; done
    fail "the simulator did not start"
}
seconds() { date +%s.%N; }

"$wine_run" "$wcli" --help >/dev/null 2>&1 || true # makes the prefix
start_sim pty-win
ln -sfn "$work/pty-win" "$WINEPREFIX/dosdevices/com7"

probe=$("$wine_run" "$wcli" probe COM7)
grep -q '"81110001"' <<<"$probe" || fail "probe found no analyzer on COM7: $probe"
echo "probe COM7: $probe"
# With no port named, probe asks Windows' serial device map for USB serial
# bridges. The map lives only while the Wine server runs: a server that stays
# takes the place of the one running (which would end with its last program).
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p >/dev/null 2>&1
"$wine_run" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial7' /t REG_SZ /d COM8 /f >/dev/null
"$wine_run" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP0' /t REG_SZ /d COM7 /f >/dev/null
probe=$(RIVULETRIX_PORTS= "$wine_run" "$wcli" probe)
grep -q '"port": "COM7"' <<<"$probe" || fail "probe found no analyzer through the serial device map: $probe"
"$wine_run" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP0' /f >/dev/null
"$wine_run" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial7' /f >/dev/null
echo "probe through the serial device map: ok"
info=$("$wine_run" "$wcli" info COM7)
grep -q '81110001' <<<"$info" || fail "info: $info"
echo "info COM7: ok"

t0=$(seconds)
"$wine_run" "$wcli" run COM7 --channel 2 --type flow --rate 300 --control WINE1 \
    --data-folder "$work/win-data" >"$work/win-run.out" || fail "run under Wine: $(cat "$work/win-run.out")"
t1=$(seconds)
win_record=$(ls "$work"/win-data/RXr_F*.p8d 2>/dev/null | head -1)
[ -n "$win_record" ] || fail "the Windows CLI saved no record: $(cat "$work/win-run.out")"

count=$("$wine_run" "$wcli" records COM7 | tr -d '\r')
[ "$count" -ge 2 ] 2>/dev/null || fail "records: $count, not the 2 stored"
"$wine_run" "$wcli" records COM7 --get 1 --out "$work/got.p8d" >/dev/null || fail "records --get"
[ -s "$work/got.p8d" ] || fail "records --get wrote nothing"
"$wine_run" "$wcli" import records COM7 --items all --data-folder "$work/imported" >/dev/null ||
    fail "import records"
imported=$(ls "$work"/imported/RXr_*.p8d 2>/dev/null | wc -l)
[ "$imported" -eq "$count" ] || fail "import records saved $imported records, not $count"
echo "records: $count; records --get 1 and import records of all: ok"

# Ctrl+C (the console's control event, which Wine makes of SIGINT) ends a
# running test on the analyzer, which keeps its record.
start_sim pty-int 100000
ln -sfn "$work/pty-int" "$WINEPREFIX/dosdevices/com8"
"$wine_run" "$wcli" run COM8 --channel 2 --type flow --rate 300 --data-folder "$work/int-data" \
    >"$work/int.out" 2>"$work/int.err" &
runner=$!
started() { [ "$(grep -c ' RX \[C' "$work/pty-int.log" 2>/dev/null)" -ge 2 ]; }
for _ in $(seq 600); do started && break; sleep 0.1; done
started || fail "the test under Wine never started: $(cat "$work/int.err")"
cli_pid=$(pgrep -f 'rivuletrix-cli.exe run COM8' | head -1)
[ -n "$cli_pid" ] || fail "no process of the Windows CLI's run"
kill -INT "$cli_pid"
code=0
wait "$runner" || code=$?
rm -f "$WINEPREFIX/dosdevices/com8"
[ "$code" -eq 130 ] || fail "Ctrl+C: exit code $code, not 130: $(cat "$work/int.err")"
grep -q 'interrupted by SIGINT: the test on channel 2 was ended on the analyzer' "$work/int.err" ||
    fail "Ctrl+C: $(cat "$work/int.err")"
grep -q ' RX \[END' "$work/pty-int.log" || fail "Ctrl+C: no END reached the analyzer"
ln -sfn "$work/pty-int" "$WINEPREFIX/dosdevices/com8"
kept=$("$wine_run" "$wcli" records COM8 | tr -d '\r')
rm -f "$WINEPREFIX/dosdevices/com8"
[ "$kept" -eq 3 ] 2>/dev/null || fail "Ctrl+C: the analyzer holds $kept records, not the 2 it had and the ended test's"
echo "Ctrl+C: the test was ended on the analyzer, which keeps its record: ok"

start_sim pty-linux
t2=$(seconds)
"$cli" run "$work/pty-linux" --channel 2 --type flow --rate 300 --control WINE1 \
    --data-folder "$work/linux-data" >"$work/linux-run.out" 2>/dev/null || fail "run on Linux"
t3=$(seconds)
linux_record=$(ls "$work"/linux-data/RXr_F*.p8d | head -1)

# Value for value: every sample, and every field but the start date and time.
diff <("$cli" record samples "$win_record") <("$cli" record samples "$linux_record") ||
    fail "the samples differ"
diff <("$cli" record show "$win_record" | grep -v '"Start') \
    <("$cli" record show "$linux_record" | grep -v '"Start') || fail "the record fields differ"
samples=$("$cli" record samples "$win_record" | tail -n +2 | wc -l)
echo "run: the same record ($samples samples) from both builds"
awk -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" \
    'BEGIN { printf "run time: Windows CLI under Wine %.1f s, Linux CLI %.1f s\n", t1 - t0, t3 - t2 }'
echo "PASS"
