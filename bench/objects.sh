# The setup that the object-building benchmarks share, sourced by bench_sprites.sh and
# bench_rebuild.sh: bench_work <folder> builds the release morvik into build-bench/bin ($bin),
# makes the work folder build-bench/<folder> afresh ($work), compiles the image maker into it,
# and writes an empty object file of each format there (empty-2.5.iff, empty-1.0.iff). It
# checks BASELINE and every format of $formats. Needs $jobs, $baseline and $formats.
bench_work() {
  [[ -z $baseline || -x $baseline ]] || { echo "BASELINE is not a program: $baseline" >&2; exit 1; }
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOBJTOOLS_BENCH=ON > /dev/null
  cmake --build build-bench -j "$jobs" --target morvik > /dev/null
  bin=build-bench/bin
  work=build-bench/$1
  rm -rf "$work"
  mkdir -p "$work"
  "${CXX:-c++}" -std=c++17 -O2 -o "$work/makeimages" examples/makeimages.cpp
  printf 'IFF FILE 2.5:TYPE FOLLOWED BY SIZE\0 PELOR VANTRICK & KOBRU 1\0\0\0\0' > "$work/empty-2.5.iff"
  # IFF 1.0: the file header, then the name list (NAME 1, internal and native, 32 bytes): its
  # record header (byte order, version 0, type) and a count of 0.
  printf 'IFF FILE 1.0:TYPE FOLLOWED BY SIZE\0 PELOR VANTRICK & KOBRU 1996\0NAME\0\0\0\040\0\001\0\030\377\377\377\377\0\0\0\0\0\0\0\0EMAN\0\0\0\0' \
    > "$work/empty-1.0.iff"
  local f
  for f in "${formats[@]}"; do
    [[ -f $work/empty-$f.iff ]] || { echo "unknown format $f (formats: 2.5 1.0)" >&2; exit 1; }
  done
}
