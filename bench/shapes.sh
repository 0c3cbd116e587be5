# The shapes of object that the benchmarks build, sourced by bench_shapes.sh and
# compare_outputs.sh. Needs `work` (the data folder) holding the makeimages program.
all_shapes=(big16 frames2 small cut8 one sparse dense)

# Generates shape $1 into $work/$1 and warms the page cache with its images.
make_shape() {
  local dir=$work/$1
  mkdir -p "$dir"
  case $1 in
    big16) "$work/makeimages" big "$dir" 16 1 ;;
    frames2) "$work/makeimages" big "$dir" 32 2 ;;
    small) "$work/makeimages" sprites "$dir" 400 && mv "$dir/sprites.omk" "$dir/bench.omk" ;;
    cut8) "$work/makeimages" bench "$dir" 8 256 0 4 ;;
    one) "$work/makeimages" bench "$dir" 1 256 0 4 ;;
    sparse) "$work/makeimages" bench "$dir" 32 256 0 4 0.36 ;;
    dense) "$work/makeimages" bench "$dir" 32 256 0 4 0.5 ;;
    *) echo "unknown shape $1 (shapes: ${all_shapes[*]})" >&2; exit 1 ;;
  esac
  cat "$dir"/*.tga "$dir"/*.bmp > /dev/null
}
