# Helpers of the peer scripts (sourced): the three kinds of content and the
# CPU time of one pinned process.

# content_filter KIND SIZE RATE FRAMES: the lavfi source of one kind of content.
#   pattern  testsrc2 (moving synthetic pattern)
#   fractal  mandelbrot (a zoom into fine detail)
#   texture  a fine random texture, slightly blurred, panning by about one
#            sample a frame, with fresh noise of about +-10 on every frame
content_filter() {
  case $1 in
    pattern) echo "testsrc2=size=$2:rate=$3" ;;
    fractal) echo "mandelbrot=size=$2:rate=$3" ;;
    texture) echo "color=c=gray:size=$2:rate=$3,noise=alls=60:allf=u,gblur=sigma=0.8,trim=end_frame=1,loop=loop=$4:size=1,scroll=h=0.003:v=0.001,noise=alls=10:allf=t" ;;
    *) echo "unknown content kind $1" >&2; return 2 ;;
  esac
}

# cpu_time CPU COMMAND...: user + system seconds of COMMAND pinned to CPU, from
# the shell's own accounting of its child; its output is discarded.
cpu_time() {
  local cpu=$1
  shift
  (
    taskset -c "$cpu" "$@" >/dev/null 2>&1
    times
  ) | tail -1 | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

# first_frames STREAM N OUT: the bytes of an elementary STREAM before its
# frame N + 1, the first N frames as coded, to OUT. A short run on the whole
# stream would cost more than a start-up: ovtool vdec reads and splits the
# whole file before its first picture, and ffmpeg probes seconds of it.
first_frames() {
  local pos
  pos=$(ffprobe -v error -select_streams v -show_entries packet=pos -read_intervals "%+#$(($2 + 1))" \
    -of csv=p=0 "$1" | sed -n "$(($2 + 1))p")
  [ -n "$pos" ] || { echo "first_frames: $1 has no frame $(($2 + 1))" >&2; return 1; }
  head -c "$pos" "$1" > "$3"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# greater A B: true when A > B.
greater() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# paired CPU RUNS: times the commands in the arrays `ours` and `peer` in turn
# (ours, peer, ours, ...) RUNS times after one warm-up each, both pinned to
# CPU, and prints the median CPU seconds of each and the median of the
# pairwise ratios ours / peer, so that a drift of the machine's speed hits
# both sides alike.
# shellcheck disable=SC2154  # the caller sets ours and peer
paired() {
  local cpu=$1 runs=$2 o p all_ours='' all_peer='' ratios=''
  cpu_time "$cpu" "${ours[@]}" >/dev/null
  cpu_time "$cpu" "${peer[@]}" >/dev/null
  for _ in $(seq "$runs"); do
    o=$(cpu_time "$cpu" "${ours[@]}")
    p=$(cpu_time "$cpu" "${peer[@]}")
    all_ours+="$o"$'\n'
    all_peer+="$p"$'\n'
    ratios+=$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.4f", (p > 0) ? o / p : 99 }')$'\n'
  done
  printf "%.3f %.3f %.2f\n" "$(printf "%s" "$all_ours" | median)" "$(printf "%s" "$all_peer" | median)" \
    "$(printf "%s" "$ratios" | median)"
}

# paired_net CPU RUNS: as paired, and in each round also the commands in the
# arrays `ours_short` and `peer_short` (the same work on the stream's first
# few frames, cut by first_frames: start-up and the first pictures); prints
# the three figures of paired, then the median net CPU seconds of each side
# (whole run less the short one) and the median of the pairwise net ratios,
# so that a short stream compares the decoders and not a start-up.
# shellcheck disable=SC2154  # the caller sets ours, peer, ours_short and peer_short
paired_net() {
  local cpu=$1 runs=$2 o p o4 p4 all_ours='' all_peer='' ratios='' net_ours='' net_peer='' net_ratios=''
  cpu_time "$cpu" "${ours[@]}" >/dev/null
  cpu_time "$cpu" "${peer[@]}" >/dev/null
  cpu_time "$cpu" "${ours_short[@]}" >/dev/null
  cpu_time "$cpu" "${peer_short[@]}" >/dev/null
  for _ in $(seq "$runs"); do
    o=$(cpu_time "$cpu" "${ours[@]}")
    p=$(cpu_time "$cpu" "${peer[@]}")
    o4=$(cpu_time "$cpu" "${ours_short[@]}")
    p4=$(cpu_time "$cpu" "${peer_short[@]}")
    all_ours+="$o"$'\n'
    all_peer+="$p"$'\n'
    ratios+=$(awk -v o="$o" -v p="$p" 'BEGIN { printf "%.4f", (p > 0) ? o / p : 99 }')$'\n'
    net_ours+=$(awk -v a="$o" -v b="$o4" 'BEGIN { printf "%.4f", a - b }')$'\n'
    net_peer+=$(awk -v a="$p" -v b="$p4" 'BEGIN { printf "%.4f", a - b }')$'\n'
    net_ratios+=$(awk -v o="$o" -v o4="$o4" -v p="$p" -v p4="$p4" \
      'BEGIN { printf "%.4f", (p - p4 > 0) ? (o - o4) / (p - p4) : 99 }')$'\n'
  done
  printf "%.3f %.3f %.2f %.3f %.3f %.2f\n" "$(printf "%s" "$all_ours" | median)" "$(printf "%s" "$all_peer" | median)" \
    "$(printf "%s" "$ratios" | median)" "$(printf "%s" "$net_ours" | median)" "$(printf "%s" "$net_peer" | median)" \
    "$(printf "%s" "$net_ratios" | median)"
}
