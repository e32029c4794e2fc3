/*
 * Supplies the version as a string literal, which callers must not free.
 */
namespace quarn {
const char* version() { return "1"; }
}
