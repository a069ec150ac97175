#!/usr/bin/env bash
# Times the commands users wait for with two builds, alternately: each round
# runs every command once with the old build and once with the new, in turn
# (which goes first alternates too), so a busy machine slows both alike; the
# table gives each side's median time and the median of the per-round ratios
# new / old. Not part of the tests.
#   scripts/bench-compare.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]
# A build dir is a configured native tree (tools/morvu, tools/morvu-sample,
# desktop/morvu-thumbnailer inside it).
set -uo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
rounds=${3:-7}

work=$(mktemp -d /tmp/morvu-bench-compare-XXXXXX)
trap 'fusermount3 -u -z "$work/mnt" 2>/dev/null; rm -rf "$work"' EXIT
"$old/tools/morvu-sample" --bench "$work" >/dev/null
# One-byte members, as many as a big archive of the games holds and more.
python3 - "$work" <<'EOF'
import struct, sys
for count, name in ((100_000, 'small100k.nsc'), (1_000_000, 'small1m.nsc')):
    table_end = 4 + 4 * (count + 1)
    offsets = [table_end + i for i in range(count)] + [table_end + count]
    with open(f'{sys.argv[1]}/{name}', 'wb') as f:
        f.write(b'NSCF' + struct.pack(f'<{count + 1}I', *offsets) + bytes(i & 0xff for i in range(count)))
EOF

commands=(
  "list many.nsc"
  "info many.nsc"
  "test many.nsc"
  "test large.nsc"
  "extract -q -f many.nsc -o out"
  "extract -q -f --raw many.nsc -o out"
  "extract -q -f --png -j 4 large.nsc -o out"
  "extract -q -f -j 1 large.nsc -o out"
  "list small1m.nsc"
  "test small100k.nsc"
  "thumbnailer -s 256 large.nsc thumb.png"
  "mount-cat large.nsc"
)

now() { date +%s%N; }
run_one() {  # tree command: prints nanoseconds
  local tree=$1 command=$2 start end
  rm -rf "$work/out" "$work/thumb.png"
  case $command in
    thumbnailer*)
      start=$(now); (cd "$work" && "$tree/desktop/morvu-thumbnailer" ${command#thumbnailer }) >/dev/null 2>&1; end=$(now) ;;
    mount-cat*)
      mkdir -p "$work/mnt"
      "$tree/tools/morvu" mount "$work/${command#mount-cat }" "$work/mnt" 2>/dev/null
      start=$(now); cat "$work/mnt"/* >/dev/null; end=$(now)
      fusermount3 -u "$work/mnt" ;;
    *)
      start=$(now); (cd "$work" && "$tree/tools/morvu" $command) >/dev/null 2>&1; end=$(now) ;;
  esac
  echo $((end - start))
}

declare -A times_old times_new ratios
for ((round = 0; round < rounds; round++)); do
  for command in "${commands[@]}"; do
    if ((round % 2 == 0)); then
      a=$(run_one "$old" "$command"); b=$(run_one "$new" "$command")
    else
      b=$(run_one "$new" "$command"); a=$(run_one "$old" "$command")
    fi
    times_old[$command]+="$a "
    times_new[$command]+="$b "
    ratios[$command]+="$(echo "scale=4; $b / $a" | bc) "
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {printf "%.6f\n", (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
printf '| %s | %s | %s | %s |\n|---|---|---|---|\n' command "old (s)" "new (s)" "ratio new/old"
for command in "${commands[@]}"; do
  o=$(echo "${times_old[$command]}" | median)
  n=$(echo "${times_new[$command]}" | median)
  r=$(echo "${ratios[$command]}" | median)
  printf '| `%s` | %.3f | %.3f | %.2f |\n' "$command" "$(echo "$o / 1000000000" | bc -l)" "$(echo "$n / 1000000000" | bc -l)" "$r"
done
