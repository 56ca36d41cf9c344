// Functions that code outside the engine calls: the host's entry points and the operations of
// its table, the worker thread's start, and what runs when the library is loaded.
//
// In the 32-bit Windows DLL the engine keeps its stack aligned to 32 bytes (see CMakeLists.txt),
// but a Windows caller promises only 4: each of these functions realigns its frame on the way
// in, and everything it calls then finds the stack as the engine keeps it. Such a function stays
// a function of its own: inlined into the code the compiler generates to run the library's
// initialisers, called by the loader, it would not realign. Elsewhere the system's own alignment
// holds and the mark is empty.
//
// Each of them that computes also holds a FloatStateScope (platform/float_state.h), so that it
// runs in the engine's floating-point state and not in the one its caller left.
#pragma once

#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define VORN_ENTRY_POINT __attribute__((force_align_arg_pointer, noinline))
#else
#define VORN_ENTRY_POINT
#endif
