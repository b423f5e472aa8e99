// Programming errors of a host (a null handle, reading an empty navigation
// string, an unknown frame selector) stop the process through the C
// library's assertion-failure routine, in every build type.
#pragma once

namespace qel {

// Reports the expression "false" with the given source file, line and
// function signature text, then aborts.  Never returns; NDEBUG has no effect.
[[noreturn]] void assertFail(const char* signature, const char* file, unsigned line) noexcept;

// Compile-time string equality, used to hold a signature literal equal to
// the compiler's own spelling of the function.
constexpr bool sameText(const char* a, const char* b) noexcept {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The same, reading the compiler's text without the library's namespace
// prefix ("qel::"), for member functions of the library's classes.
constexpr bool sameTextOutsideNamespace(const char* pretty, const char* text) noexcept {
    constexpr char prefix[] = "qel::";
    while (*pretty != '\0') {
        bool atPrefix = true;
        for (int k = 0; k < 5; ++k)
            if (pretty[k] != prefix[k]) {
                atPrefix = false;
                break;
            }
        if (atPrefix) {
            pretty += 5;
            continue;
        }
        if (*pretty != *text) return false;
        ++pretty;
        ++text;
    }
    return *text == '\0';
}

}  // namespace qel

// Checks a handle for null and yields it as a typed object pointer.
#define QEL_HANDLE(Type, handle, signature) \
    (((handle) == nullptr) ? ::qel::assertFail((signature), __FILE__, __LINE__) : (void)0, \
     reinterpret_cast<Type*>(handle))

// g++ spells __PRETTY_FUNCTION__ of an extern "C" function exactly as the
// interface's signature texts; hold each literal to it so that a literal
// cannot drift from its declaration.  Other compilers spell it differently.
#if defined(__GNUC__) && !defined(__clang__)
#define QEL_SIGNATURE_IS(signature) \
    static_assert(::qel::sameText(__PRETTY_FUNCTION__, signature), "signature text differs")
#define QEL_MEMBER_SIGNATURE_IS(signature) \
    static_assert(::qel::sameTextOutsideNamespace(__PRETTY_FUNCTION__, signature), "signature text differs")
#else
#define QEL_SIGNATURE_IS(signature) static_assert(true)
#define QEL_MEMBER_SIGNATURE_IS(signature) static_assert(true)
#endif
