#!/usr/bin/env bash
# The Results window's filter count across keys beside the run that found the strings, on the two
# rows of its goals: XOR8 over every key of 64 MiB of random bytes with four secrets
# (scripts/hide_text.pl), and ANY over the first MiB of /usr/bin/ssh; printable alphabet, min 7,
# the filter "http" as typed in the filter box. Prints build/bench/match_count_bench's figures
# (the run as the window runs it and the count, interleaved, medians of three, with the count key
# by key, one pass each, timed once) and veskor-scan's time on the same row (median of three).
#
#   bench/count_vs_run.sh [build]
set -euo pipefail
build="${1:-build}"
mib=1
. "$(dirname "$0")/bench_inputs.sh"
hide="$(dirname "$0")/../scripts/hide_text.pl"

# Four secrets in one file: the bytes before a secret are the seed's whatever SIZE is, so each
# secret after the first is made from a file that ends with it and copied into place.
random="$work/random64.bin"
size=$((64 << 20))
secrets=("1048576 0x5A http://203.0.113.7/gate.php?bot=%s&os=linux"
  "16777216 0x21 password=Tr0ub4dor&3"
  "41943040 0x7F C:\\Users\\admin\\AppData\\Roaming\\svc.exe"
  "62914560 0xC3 -----BEGIN RSA PRIVATE KEY-----")
perl "$hide" 4 "$size" 0 XOR8 0 '' > "$random"
for secret in "${secrets[@]}"; do
  read -r offset key text <<< "$secret"
  perl "$hide" 4 $((offset + ${#text})) "$offset" XOR8 "$key" "$text" | tail -c "${#text}" |
    dd of="$random" seek="$offset" oflag=seek_bytes conv=notrunc status=none
done
ssh="$work/ssh1m.bin"
head -c $((1 << 20)) /usr/bin/ssh > "$ssh"

median() { tr ' ' '\n' | grep . | sort -n | sed -n 2p; }
for row in "$random XOR8" "$ssh ANY"; do
  read -r file algo <<< "$row"
  "$build/bench/match_count_bench" "$file" "$algo" "$work/printable" 7 http --each-key
  times=""
  for round in 1 2 3; do
    /usr/bin/time -o "$work/t" -f "%e %U %S" "$build/veskor-scan" --algo "$algo" \
      --alphabet-file "$work/printable" --min 7 "$file" > /dev/null 2>&1
    times="$times $(awk '{print $1}' "$work/t")"
  done
  printf "  %-36s %8s\n" "veskor-scan, the same row (log)" "$(echo "$times" | median)"
  rm -f "$file"_*.log
done
