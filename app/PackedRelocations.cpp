// Optimised builds pack the program's relative relocations (DT_RELR; see
// vk_packed_relocations in the top CMakeLists.txt). glibc's loader takes them
// only from a program that needs its GLIBC_ABI_DT_RELR version, which lld 14
// does not add by itself: a reference to that version's own symbol does.
extern "C" {
extern const char vk_glibc_abi_dt_relr __attribute__((weak));
__asm__(".symver vk_glibc_abi_dt_relr, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern const void *const volatile vk_packed_relocations_marker;
const void *const volatile vk_packed_relocations_marker = &vk_glibc_abi_dt_relr;
}
