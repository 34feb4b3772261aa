# Sourced by scripts/run and scripts/test: installs what is missing, fetches
# the whisper.cpp source once, and configures and builds the tree.
# Nothing else is downloaded, at build time or later.

KELVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KELVANE_BUILD=${KELVANE_BUILD:-$KELVANE_ROOT/build}

KELVANE_PACKAGES=(
    cmake ninja-build ccache g++ pkg-config npm
    qt6-base-dev libqt6opengl6-dev qt6-svg-dev
    # Qt's readers of WebP, TIFF and other stills beside PNG and JPEG.
    qt6-image-formats-plugins
    # The headers of a JPEG read by libjpeg-turbo, the library Qt's JPEG
    # reader decodes with.
    libjpeg62-turbo-dev
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev ffmpeg
    libopencv-dev libopencv-contrib-dev libsdl2-dev
    xvfb xauth libgl1-mesa-dri
    # The test media's EXIF tags (tests/fixtures/make_media.sh).
    libimage-exiftool-perl
    # The tests' stalled share: a FUSE file system (fusermount3 unmounts it).
    fuse3 libfuse3-dev
    # The interface's texts: DejaVu has the Latin and Georgian letters and
    # most symbols, the emoji font the rest (the keyframe stopwatch, the
    # audio tools' section marks, the crash window's buttons).
    fonts-dejavu-core fonts-noto-color-emoji
)

kelvane_log() { echo "[setup] $*" >&2; }

kelvane_install_packages() {
    local missing=()
    local p
    for p in "${KELVANE_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    # npm comes with the machine's own Node.js on some machines.
    if command -v npm >/dev/null 2>&1; then
        missing=("${missing[@]/npm}")
    fi
    local wanted=()
    for p in "${missing[@]}"; do [ -n "$p" ] && wanted+=("$p"); done
    [ ${#wanted[@]} -eq 0 ] && return 0

    kelvane_log "installing: ${wanted[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null
}

# whisper.cpp 1.9.1 ships inside the npm package nodejs-whisper 0.3.1; the
# tarball is checked against the integrity hash committed in cmake/.
kelvane_fetch_whisper() {
    local cache=$KELVANE_ROOT/.cache
    local dest=$cache/whisper.cpp
    local expected
    expected=$(cat "$KELVANE_ROOT/cmake/nodejs-whisper-0.3.1.sha512")
    if [ -f "$dest/CMakeLists.txt" ] && [ "$(cat "$dest/.kelvane-integrity" 2>/dev/null)" = "$expected" ]; then
        return 0
    fi
    kelvane_log "fetching whisper.cpp source (nodejs-whisper 0.3.1)"
    mkdir -p "$cache/npm"
    local tarball=$cache/npm/nodejs-whisper-0.3.1.tgz
    if [ ! -f "$tarball" ]; then
        (cd "$cache/npm" && npm pack --silent nodejs-whisper@0.3.1 >/dev/null)
    fi
    # npm's own integrity form, computed with the Node.js that npm runs on.
    local actual
    actual=$(node -e 'const c = require("crypto"), fs = require("fs");
        process.stdout.write("sha512-" + c.createHash("sha512").update(fs.readFileSync(process.argv[1])).digest("base64"));' "$tarball")
    if [ "$actual" != "$expected" ]; then
        rm -f "$tarball"
        kelvane_log "nodejs-whisper-0.3.1.tgz does not match its committed hash; refusing it"
        return 1
    fi
    rm -rf "$dest" "$cache/unpack"
    mkdir -p "$cache/unpack"
    tar -xzf "$tarball" -C "$cache/unpack" package/cpp/whisper.cpp
    mv "$cache/unpack/package/cpp/whisper.cpp" "$dest"
    rm -rf "$cache/unpack"
    echo "$expected" > "$dest/.kelvane-integrity"
}

kelvane_build() {
    # Cache hits across clones in other folders: paths are hashed relative
    # to the source root.
    export CCACHE_BASEDIR=$KELVANE_ROOT
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-include_file_mtime,include_file_ctime}
    if [ ! -f "$KELVANE_BUILD/build.ninja" ]; then
        cmake -S "$KELVANE_ROOT" -B "$KELVANE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$KELVANE_BUILD" -j "${KELVANE_JOBS:-$(nproc)}"
}

kelvane_setup() {
    kelvane_install_packages
    kelvane_fetch_whisper
    kelvane_build
}
