# Shared by scripts/test.sh and scripts/fuzz.sh (sourced): the sanitizer builds' flags and how
# they are configured.

# ASan + UBSan, with every source ready for libFuzzer; vptr checks need RTTI GTK's types lack.
address_flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=vptr -fno-sanitize-recover=undefined"
thread_flags="-fsanitize=thread"

# configure_sanitizer_build BUILD FLAGS [CMAKE ARGS...]: a clang debug build with FLAGS.
configure_sanitizer_build() {
  local build="$1" flags="$2"
  shift 2
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer -O1 -g" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DTREVOLIN_BUILD_BENCH=OFF "$@"
}
