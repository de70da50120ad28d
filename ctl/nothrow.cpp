// The program is built without exceptions, but the standard library's
// containers report impossible requests (a length beyond max_size, memory
// exhausted) by throwing, which would link in the whole unwinder and its
// thread support. Here those reports end the program at once instead:
// the same outcome as an uncaught exception, in a few bytes.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace std {
[[noreturn]] void __throw_bad_alloc() { std::abort(); }
[[noreturn]] void __throw_bad_array_new_length() { std::abort(); }
[[noreturn]] void __throw_length_error(const char*) { std::abort(); }
[[noreturn]] void __throw_logic_error(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
[[noreturn]] void __throw_invalid_argument(const char*) { std::abort(); }
}  // namespace std

// Memory from the C runtime; running out ends the program, as above.
void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) std::abort();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms (std::stable_sort's temporary buffer asks for one):
// the library's own catches an exception, which links in the unwinder.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The handler that would print a demangled type name for an uncaught
// exception; there are none, so it only ends the program.
namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// std::to_chars is compiled with unwind tables that name the exception
// personality routine; no exception ever passes through it here, so the
// routine (and the thread-local exception state behind it, which needs
// functions that Windows XP lacks) is replaced by one that ends the program.
extern "C" {
[[noreturn]] void __gxx_personality_seh0() { std::abort(); }  // x86-64
[[noreturn]] void __gxx_personality_v0() { std::abort(); }    // i686
}
