// A shared library that loads but is not the one asked for: it has none of
// its functions. Tests put it where a library loaded on first use is looked for.
extern "C" int not_the_library() {
    return 0;
}
