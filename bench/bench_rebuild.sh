#!/usr/bin/env bash
# What a rebuild of a large existing object costs, in time and in reads of the object file:
#
#   bash bench/bench_rebuild.sh [rounds] [counts...]     (default 5 rounds; 2000 6000)
#   BASELINE=/path/to/morvik bash bench/bench_rebuild.sh ...   (pairs another build with it)
#   FORMATS="1.0" bash bench/bench_rebuild.sh ...   (the formats of the object file; default
#                                                    "2.5 1.0")
#
# For each count n it generates an object of n sprites, each on a sheet of its own (a 112 x 64
# 32-bit TGA with depth and its 8-bit palette BMP, as bench_sprites.sh makes them), builds it
# once into an empty object file of each format, and keeps that file. Each timed run starts
# from a copy of it, made before the clock starts, and rebuilds it in one of two shapes:
# - same: the art that built it, so that every sprite is read back, found unchanged and kept;
# - few: the same art with 5 sheets, spread over the object, swapped for others, so that 5
#   sprites are written anew and their old blocks freed.
# Every rebuild must leave the same object file in every run of a shape (its SHA-256 is
# compared) and "few" must change it.
# Rounds are interleaved. Without BASELINE a round runs this build twice per count, format and
# shape; with it, this build, the baseline and this build again, the order reversed every other
# round. Printed per count, format and shape: the medians of this build's and the baseline's
# seconds, the median over the rounds of this / baseline, and of this / this again (/itself):
# a ratio within that one's distance from 1.00 shows nothing. Then, from one run of each under
# strace (when it is there): the read calls on the object file and the bytes they read, which
# do not vary from run to run and so show work that the time's noise hides.
# Builds release programs into build-bench/, data into build-bench/rebuild/. Not run by the
# test command. The machine should be otherwise idle for figures that mean anything.
set -euo pipefail
export LC_ALL=C  # the clock and bc both write and read a decimal point
cd "$(dirname "$0")/.."

rounds=${1:-5}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(2000 6000)
jobs=${JOBS:-3}
baseline=${BASELINE:-}
read -r -a formats <<< "${FORMATS:-2.5 1.0}"
shapes=(same few)
[[ -n ${EPOCHREALTIME:-} ]] || { echo "bench_rebuild.sh needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }
source bench/objects.sh
bench_work rebuild

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Art folder of shape `$2` for count `$1`.
art() { echo "$work/$1/art-$2/"; }

for n in "${counts[@]}"; do
  mkdir -p "$work/$n/art-same" "$work/$n/art-few"
  "$work/makeimages" sprites "$work/$n/art-same" "$n"
  cp "$work/$n/art-same"/* "$work/$n/art-few/"
  # Sheet s takes the images of sheet s + 1, which makes its sprite another of the six looks.
  for ((k = 0; k < 5; k++)); do
    s=$(printf '%05d' $((k * (n / 5))))
    t=$(printf '%05d' $((k * (n / 5) + 1)))
    cp "$work/$n/art-same/sprite$t.tga" "$work/$n/art-few/sprite$s.tga"
    cp "$work/$n/art-same/sprite$t.bmp" "$work/$n/art-few/sprite$s.bmp"
  done
  for f in "${formats[@]}"; do
    cp "$work/empty-$f.iff" "$work/$n/base-$f.iff"
    "$bin/morvik" "$work/$n/base-$f.iff" -spec "$work/$n/art-same/sprites.omk" -graphics "$(art "$n" same)" \
      2> "$work/$n/base-$f.log"
    for s in "${shapes[@]}"; do
      for who in self base again; do : > "$work/$n/$f-$s-$who.txt"; done
      : > "$work/$n/$f-$s-digests.txt"
    done
  done
  cat "$work/$n"/art-*/* > /dev/null  # warm the page cache
done

# One rebuild by program `$1` of count `$2`, format `$3`, shape `$4`; its seconds are appended
# to file `$5`, and its object file's digest to the shape's digests.
rebuild_once() {
  local out="$work/$2/out.iff"
  rm -f "$out"
  cp "$work/$2/base-$3.iff" "$out"
  local t0=$EPOCHREALTIME
  if ! "$1" "$out" -spec "$(art "$2" "$4")sprites.omk" -graphics "$(art "$2" "$4")" 2> "$work/$2/rebuild.log"; then
    echo "bench_rebuild.sh: the rebuild by $1 ($2 sprites, IFF $3, $4) failed:" >&2
    tail -3 "$work/$2/rebuild.log" >&2
    exit 1
  fi
  local t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l >> "$5"
  sha256sum < "$out" | cut -c1-16 >> "$work/$2/$3-$4-digests.txt"
}

for ((r = 0; r < rounds; r++)); do
  for n in "${counts[@]}"; do
    for f in "${formats[@]}"; do
      for s in "${shapes[@]}"; do
        p="$work/$n/$f-$s"
        if [[ -z $baseline ]]; then
          rebuild_once "$bin/morvik" "$n" "$f" "$s" "$p-self.txt"
          rebuild_once "$bin/morvik" "$n" "$f" "$s" "$p-again.txt"
        elif ((r % 2)); then
          rebuild_once "$baseline" "$n" "$f" "$s" "$p-base.txt"
          rebuild_once "$bin/morvik" "$n" "$f" "$s" "$p-self.txt"
          rebuild_once "$bin/morvik" "$n" "$f" "$s" "$p-again.txt"
        else
          rebuild_once "$bin/morvik" "$n" "$f" "$s" "$p-self.txt"
          rebuild_once "$baseline" "$n" "$f" "$s" "$p-base.txt"
          rebuild_once "$bin/morvik" "$n" "$f" "$s" "$p-again.txt"
        fi
      done
    done
  done
done

# The read calls on the object file of one rebuild by `$1` of count `$2`, format `$3`, shape
# `$4`, and the bytes they read: "calls bytes".
reads_of() {
  local out="$work/$2/out.iff"
  rm -f "$out"
  cp "$work/$2/base-$3.iff" "$out"
  strace -f -y -e trace=read,pread64,readv,preadv,preadv2 -o "$work/strace.txt" \
    "$1" "$out" -spec "$(art "$2" "$4")sprites.omk" -graphics "$(art "$2" "$4")" 2> /dev/null > /dev/null
  grep -F "<$(realpath "$out")>" "$work/strace.txt" | awk '{n++; b += $NF} END {print n + 0, b + 0}'
}
ratio() { paste "$1" "$2" | awk '{print $1 / $2}' | median; }

printf '\nrebuilds of an object of n sprites on 112 x 64 sheets, one sheet each; medians of %d rounds\n' "$rounds"
printf '%7s %6s %5s %9s %9s %10s %8s %14s %14s %16s %16s\n' sprites format shape seconds baseline \
  /baseline /itself "read calls" "baseline" "bytes read" "baseline"
for n in "${counts[@]}"; do
  for f in "${formats[@]}"; do
    for s in "${shapes[@]}"; do
      p="$work/$n/$f-$s"
      self=$(median < "$p-self.txt")
      base=- vs_base=-
      if [[ -n $baseline ]]; then
        base=$(printf '%.3f' "$(median < "$p-base.txt")")
        vs_base=$(printf '%.2f' "$(ratio "$p-self.txt" "$p-base.txt")")
      fi
      vs_self=$(ratio "$p-self.txt" "$p-again.txt")
      calls=- bytes=- base_calls=- base_bytes=-
      if command -v strace > /dev/null; then
        read -r calls bytes < <(reads_of "$bin/morvik" "$n" "$f" "$s")
        [[ -z $baseline ]] || read -r base_calls base_bytes < <(reads_of "$baseline" "$n" "$f" "$s")
      fi
      printf '%7d %6s %5s %9.3f %9s %10s %8.2f %14s %14s %16s %16s\n' "$n" "$f" "$s" "$self" "$base" "$vs_base" \
        "$vs_self" "$calls" "$base_calls" "$bytes" "$base_bytes"
      if [[ $(sort -u "$p-digests.txt" | wc -l) -ne 1 ]]; then
        echo "  the rebuilds of this shape left different object files" >&2
        exit 1
      fi
    done
    if cmp -s <(head -1 "$work/$n/$f-same-digests.txt") <(head -1 "$work/$n/$f-few-digests.txt"); then
      echo "  the rebuild with 5 sheets changed left the file as the unchanged rebuild did" >&2
      exit 1
    fi
  done
done
