#pragma once
// The journal's part in a run of the parameter window: each export the user
// starts with "Aceptar" is journaled as plema export journals its own run.
// When it starts, an earlier completed export of the same voucher is named
// on standard error and the run's row is written; when it is over, what the
// run wrote (counted as it was written) and how it ended are taken, its
// reading of the movements is ended (an SQLite database would make the
// journal's write wait on it) and its row completed, while the window is
// still open. Everything plema export warns of is then shown in the window:
// the earlier export, a journal that could not be written, and of a run
// that ended well, that it wrote no line, each line the ERP refuses, and
// how it compares with the earlier export (an appended file that now holds
// the voucher twice). A window left without an export leaves no row. A
// journal that cannot be written is a warning only.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapp/run/export_journal.h"
#include "hostapp/gui/gui_plugin.h"
#include "hostapp/verify/write_summary.h"

namespace hostapp::run {

class WindowJournal {
 public:
  // The journal of `db`; warnings and remarks go to `tell`, one line each.
  WindowJournal(std::string db, TellLine tell);
  // Calls finish().
  ~WindowJournal();
  WindowJournal(const WindowJournal&) = delete;
  WindowJournal& operator=(const WindowJournal&) = delete;

  // The window's hooks, bound to this journal, which must outlive the window.
  gui::ExportHooks hooks();

  // Called on the window's thread, which writes the file.
  void starts(const gui::WindowExport& entries);
  // Completes the run's row and answers the warnings for the window, one a
  // line: that the voucher was exported before, the journal's, and of a
  // run that ended well, that it wrote no line, each line it wrote that the
  // ERP refuses (a part that does not balance) and how it compares with
  // the earlier export.
  std::string ended(const std::string& last_message);

  // The window is gone: completes the row of an export that never ended (as
  // a failure: the window torn down by an error), and says on `err` what
  // each that ended well warns of and how it compares with the earlier
  // export.
  void finish();

 private:
  struct Export {
    std::unique_ptr<ExportJournal> journal;
    std::unique_ptr<WriteSummary> summary;   // what it wrote, counted as it was written
    std::optional<journal::Entry> end;       // how it ended; none while it is in hand
    std::string out;
    bool erase = false;
    std::vector<std::string> warnings;       // what a run that ended well warns of
    std::string compared;                    // how it compares with the earlier export
  };

  std::string db_;
  TellLine tell_;
  std::vector<Export> exports_;   // in the order the user started them
};

}  // namespace hostapp::run
