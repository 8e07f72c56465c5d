#!/usr/bin/env bash
# The mesh scenes of bench_mesh, ours beside OpenGL's fixed-function pipeline (Mesa's llvmpipe),
# on the X display in DISPLAY, as the processors given to both grow: PEERS_ROUNDS interleaved
# rounds (default 5) of every way, then one table of the medians, milliseconds per frame.
#
# The processors are PEERS_CORES (a taskset list, default every one this script may run on);
# k of them means the first k of the list, for each k of PEERS_KS (default "1 2 3 4 all", "all"
# being the whole list). On k processors ours runs with k drawing threads and llvmpipe with
# LP_NUM_THREADS=k, both pinned there; for k = 1 llvmpipe gets LP_NUM_THREADS=0, which
# rasterises on the calling thread, and for "all" ours takes its default, a thread per
# processor it may run on. The CPU time is the whole process's.
#
# The scenes run at each size of PEERS_SIZES (default "800x600 1920x1080 3840x2160"), all of them
# at 800x600 and the pixel-heavy ones (the quads, the fogged sphere) at the others. Arguments,
# if any, are the scenes to run, at every size. Usage: mesh_table.sh BIN_DIR [SCENE...]
set -euo pipefail
bin=$1
shift
rounds=${PEERS_ROUNDS:-5}
read -r -a ks <<<"${PEERS_KS:-1 2 3 4 all}"
read -r -a sizes <<<"${PEERS_SIZES:-800x600 1920x1080 3840x2160}"
heavy=(quad_plain quad_textured sphere_fog_blend)

# The processor list, one number each.
list=${PEERS_CORES:-$(taskset -pc $$ | sed 's/.*: //')}
cores=()
IFS=, read -r -a parts <<<"$list"
for p in "${parts[@]}"; do
    if [[ $p == *-* ]]; then
        for c in $(seq "${p%-*}" "${p#*-}"); do cores+=("$c"); done
    else
        cores+=("$p")
    fi
done
first() { # the first $1 processors, as a taskset list
    local IFS=,
    echo "${cores[*]:0:$1}"
}

results=$(mktemp)
trap 'rm -f "$results" "$results.err"' EXIT
failed=0
run() { # label, then the command; the first word of each line becomes the label
    local label=$1
    shift
    if ! "$@" 2>"$results.err" | awk -v l="$label" 'NF == 4 { $1 = l; print }' >>"$results"; then
        echo "$label: failed" >&2
        tail -n 20 "$results.err" >&2
        failed=1
    fi
}
for r in $(seq "$rounds"); do
    echo "round $r of $rounds, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    for size in "${sizes[@]}"; do
        scenes=("$@")
        [ ${#scenes[@]} -eq 0 ] && [ "$size" != 800x600 ] && scenes=("${heavy[@]}")
        for k in "${ks[@]}"; do
            n=$k threads=$k lp=$k
            if [ "$k" = all ]; then
                n=${#cores[@]} threads=0 lp=${#cores[@]}
            fi
            [ "$n" -gt "${#cores[@]}" ] && continue
            [ "$k" = 1 ] && lp=0
            pin=$(first "$n")
            run "ours:$k" env PEERS_SIZE="$size" PEERS_THREADS="$threads" taskset -c "$pin" \
                "$bin/peer_mesh_ours" "${scenes[@]}"
            run "gl:$k" env PEERS_SIZE="$size" LP_NUM_THREADS="$lp" taskset -c "$pin" \
                "$bin/peer_gl_fixed" "${scenes[@]}"
        done
    done
done
if [ "$failed" != 0 ]; then
    echo "mesh_table: a run failed, so there is no table" >&2
    exit 1
fi

echo
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
virt=$(lscpu 2>/dev/null | sed -n 's/^Hypervisor vendor:[[:space:]]*//p')
echo "Machine: ${model:-unknown}, $(nproc --all) processors${virt:+, a $virt guest}; processors used: $(first ${#cores[@]}) (all = ${#cores[@]})."
echo "Medians of $rounds rounds, ms per frame; speed-up is ours on 1 over ours on k, wall."
echo
awk '
function median(key,   n, i, j, t, v) {
  n = split(vals[key], v, " ")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
{ split($1, w, ":"); way = w[1]; k = w[2]
  if (!($2 in seen)) { seen[$2] = 1; order[++ns] = $2 }
  if (!(k in kseen)) { kseen[k] = 1; korder[++nk] = k }
  vals[way " " k " " $2 " wall"] = vals[way " " k " " $2 " wall"] " " $3
  vals[way " " k " " $2 " cpu"] = vals[way " " k " " $2 " cpu"] " " $4 }
END {
  printf "| %-26s | %3s | %8s | %14s | %9s | %8s | %13s | %8s |\n", "scene", "k", "speed-up", "wall ours/llvm", "ours wall", "ours cpu", "llvmpipe wall", "llvm cpu"
  printf "| %-26s | %3s | %8s | %14s | %9s | %8s | %13s | %8s |\n", "---", "---", "---:", "---:", "---:", "---:", "---:", "---:"
  for (i = 1; i <= ns; i++) {
    s = order[i]
    o1 = median("ours 1 " s " wall")
    for (j = 1; j <= nk; j++) {
      k = korder[j]
      if (vals["ours " k " " s " wall"] == "") continue
      ow = median("ours " k " " s " wall"); oc = median("ours " k " " s " cpu")
      gw = median("gl " k " " s " wall"); gc = median("gl " k " " s " cpu")
      printf "| %-26s | %3s | %8.2f | %14.2f | %9.3f | %8.3f | %13.3f | %8.3f |\n", s, k, o1 / ow, ow / gw, ow, oc, gw, gc
    }
  }
}' "$results"
