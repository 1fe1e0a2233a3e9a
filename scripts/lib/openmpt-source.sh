# Sourced by scripts/fuzz and scripts/web-openmpt: fetches Debian's source
# package of libopenmpt through an apt setup of its own (the machine's
# sources and lists stay as they are).
#
#   openmpt_fetch_source APT_DIR SRC_DIR LOG
#
# Makes APT_DIR (the private apt setup) and SRC_DIR (where the package is
# unpacked) afresh, writes apt's output to LOG and prints the source
# tree's path.
# Returns 1 (with the reason in LOG) when there is no Debian archive in the
# machine's apt setup or the fetch fails.
openmpt_fetch_source() {
  local apt=$1 src=$2 log=$3 release uri tree
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
        awk -v r="$release" '$2 == r {print $1; exit}')
  [ -n "$uri" ] || { echo "no Debian archive for $release in the apt setup" >"$log"; return 1; }
  rm -rf "$apt" "$src" && mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
  echo "deb-src $uri $release main" >"$apt/sources.list"
  local options=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
                 -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -qq)
  apt-get "${options[@]}" update >"$log" 2>&1 &&
    (cd "$src" && apt-get "${options[@]}" source libopenmpt) >>"$log" 2>&1 || return 1
  tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -1)
  [ -n "$tree" ] || { echo "apt-get source gave no libopenmpt tree" >>"$log"; return 1; }
  echo "$tree"
}

# The configure options that leave out what the kit does not use: the
# optional decoders and outputs, the player program, examples, tests and
# documentation.
openmpt_configure_options=(--disable-shared --enable-static --without-zlib --without-mpg123
  --without-ogg --without-vorbis --without-vorbisfile --without-portaudio --without-portaudiocpp
  --without-pulseaudio --without-sndfile --without-flac --disable-openmpt123 --disable-examples
  --disable-tests --disable-doxygen-doc)
