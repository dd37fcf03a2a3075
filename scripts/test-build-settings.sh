# Settings of the test build, sourced by scripts/test.sh and
# scripts/build-times.sh so both build the same objects and share the
# compiler cache.

TALMEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ccache rewrites paths below the repository root as relative ones and leaves
# the working folder out of the hash, so a clone in another folder of the
# same machine reuses what this one compiled.
export CCACHE_BASEDIR=$TALMEX_ROOT
export CCACHE_NOHASHDIR=1

# Debug with AddressSanitizer and UndefinedBehaviorSanitizer. -g1 keeps the
# line tables (sanitizer reports and crash stacks name file and line) without
# the full type and variable information, which costs a third of the build.
TEST_BUILD_CMAKE_ARGS=(
  -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALMEX_SANITIZE=ON -DTALMEX_BUILD_TESTS=ON
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
)
