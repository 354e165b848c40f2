// The system font library keeps its pattern caches for the life of the process; the leak
// checker would report them at exit of every test that draws text.
#ifdef BREVANT_SANITIZED
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
