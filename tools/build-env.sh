# Sourced by the build scripts before they compile (never by anything that runs the tests).
#
# The compilers ask glibc's allocator for memory a little at a time and hand much of it back, so a
# large batch spends a good part of its time faulting in fresh pages. With a larger top pad, no
# early trimming and transparent huge pages where the kernel offers them on request, the same
# compile takes a quarter to a third less time at the same peak memory. A GLIBC_TUNABLES already
# set is kept.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967296}"
