// The installer's handler for an exception nobody catches. libstdc++'s own
// prints the exception's demangled type name to stderr, which a GUI program
// does not have; its name demangler alone is a tenth of the stub. Defining
// the handler here keeps libstdc++'s out of the link: the program ends just
// the same, by abort().
#include <cstdlib>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
