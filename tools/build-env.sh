# Sourced by the build scripts before they compile (never by anything that runs the tests).
#
# The compilers ask glibc's allocator for memory a little at a time and hand much of it back, so a
# large batch spends a good part of its time faulting in fresh pages. With a larger top pad, no
# early trimming and transparent huge pages where the kernel offers them on request, the same
# compile takes a quarter to a third less time at the same peak memory. A GLIBC_TUNABLES already
# set is kept.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967296}"

# miravet_other_compiler <tree>: whether the tree was configured by a compiler other than $CXX. A
# tree keeps the compiler it was first configured with, so the build scripts configure such a tree
# again from scratch.
miravet_other_compiler() {
  local cache="$1/CMakeCache.txt" configured
  [[ -f "$cache" ]] || return 1
  configured="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")"
  [[ "$(realpath "$configured" 2>/dev/null)" != "$(realpath "$(command -v "$CXX")" 2>/dev/null)" ]]
}
