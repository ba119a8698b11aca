# The hardening Debian asks of every program it ships (what dpkg-buildflags gives with
# hardening=+all): a stack protector, format strings checked, libc calls checked against the
# sizes the optimiser knows, and relocations resolved at start and then read-only.
# The sanitizer and fuzzing builds bring their own instrumentation and stay without it.
if(NOT KALMAR1_SANITIZE AND NOT KALMAR1_FUZZ)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
