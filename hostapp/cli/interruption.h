#pragma once
// How a command that runs an export ends on SIGINT, SIGTERM or SIGHUP: as a
// failure, at once, with one line on standard error that names the signal
// and says what became of the output file (its temporary file removed, the
// name keeping its earlier content), exit status 128 + the signal number.
// A file-size limit (SIGXFSZ) and a reader that went away (SIGPIPE) are left
// to the write that meets them, which fails with its message.

namespace hostapp::cli {

// Takes over the three signals for the rest of the process. Call it before
// the process starts any thread of its own; calling it again does nothing.
void end_exports_on_signals();

}  // namespace hostapp::cli
