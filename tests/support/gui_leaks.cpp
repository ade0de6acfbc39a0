// What the leak checker passes over in the gui tests: memory that is not
// ours and is kept on purpose until the process ends (the font
// configuration library's configuration).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
