#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, skipping those
# already present so that repeated runs cost nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  qt6-charts-dev libqt6opengl6-dev libqt6charts6
  libgtest-dev libgmock-dev libbenchmark-dev libomp-dev
  libnanoflann-dev clang-format git
  zlib1g-dev libzstd-dev
  openmpi-bin libopenmpi-dev
  libopenblas-openmp-dev libopenblas-dev
  xvfb xauth fonts-dejavu-core
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-pytest python3-tqdm
)
# `install-deps.sh clang`: also what the fuzz and ThreadSanitizer builds need (clang, its
# sanitizer and libFuzzer runtimes; libomp-dev brings the OpenMP race checker Archer), and
# clang-tidy for `make tidy`.
if [ "${1:-}" = clang ]; then
  packages+=(clang libclang-rt-dev clang-tidy)
fi
# `install-deps.sh bench`: also the peers the benchmarks compare with (the module never uses them):
# the assignment benchmark's exact solvers (cbc and LEMON's network simplex), the reduction
# benchmark's k-means peer (scikit-learn, on OpenBLAS), pandas and scipy for the CSV
# benchmark's scripts, and the KNN benchmarks' exact and approximate neighbour peers (scipy,
# faiss, scikit-learn, hnswlib, pynndescent; all run with /usr/bin/python3).
if [ "${1:-}" = bench ]; then
  packages+=(coinor-cbc liblemon-dev python3-sklearn python3-numpy python3-threadpoolctl
    libopenblas0-openmp python3-pandas python3-scipy
    python3-faiss python3-hnswlib python3-pynndescent)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
