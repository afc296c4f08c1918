// The installer stub's std::string and std::wstring functions, instantiated
// here rather than taken from GCC's library, which holds each in one object
// that would put 33 KB (std::wstring: 35 KB) into the stub, most of it never
// called.
//
// Every function is a section of its own, but on 32-bit Windows GNU ld keeps
// every function that an object's unwind table names, whatever --gc-sections
// finds unused. This file is therefore compiled without exceptions and unwind
// tables (app/CMakeLists.txt), and the stub keeps only the functions it calls.
// No exception can pass through them: a failed allocation in one ends the
// stub, as any exception nobody catches does. The one exception the stub
// catches, a failed allocation while decoding a picture, never arises in them
// (the picture decoders use neither string). Other programs, such as the
// Windows packer, which catches what its commands throw, keep the library's.
#include <string>  // first: it defines __GLIBCXX__

#if defined(_WIN32) && defined(__GLIBCXX__)
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;
#endif
