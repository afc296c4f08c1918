// How the standard library reports a broken precondition in the installer.
// libstdc++'s own reporting functions build their exceptions around
// reference-counted strings, and with them comes a second complete string
// implementation: some 45 KiB of a stub that must stay small. These take their
// place in the stub's link. Out-of-memory stays an exception the installer
// catches (a cover picture too large to decode is shown as no picture);
// every other report is a fault of the program, which ends it as an uncaught
// exception would (see terminate_handler.cpp).
#include <cstdlib>
#include <new>
#include <typeinfo>

#if defined(__GLIBCXX__)
namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_bad_exception() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
}  // namespace std
#endif
